// Global hotkeys on Wayland through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts): the program asks for a session, binds its two
// shortcuts with the preferred keys, and the desktop (which may let the user change or
// refuse them) reports each press as an Activated signal. Used where no X display takes
// a key grab and the session bus offers the portal.
//
// Thread contract: the user interface thread (signals arrive through its event loop).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

#include "platform/hotkeys.h"

class QDBusObjectPath;

class TPortalHotkeys final : public QObject, public TGlobalHotkeys {
  Q_OBJECT
public:
  // The portal's hotkeys, or nullptr when the session bus does not offer them.
  // OnHotkey(Id) runs for every press of a bound shortcut.
  static std::unique_ptr<TPortalHotkeys> Open(std::function<void(int Id)> OnHotkey);

  // Remembers the key and binds all shortcuts again once the session exists (the desktop
  // decides; a refusal is logged). False for a key without a name.
  bool Register(int Id, int VirtualKey) override;
  void Unregister(int Id) override;
  int EventFd() const override { return -1; }
  void Dispatch(const std::function<void(int)>&) override {}

  // The portal's name of Ctrl+Shift+key ("CTRL+SHIFT+F11"), empty when the key has none.
  static QString TriggerText(int VirtualKey);

private slots:
  void OnSessionResponse(uint Response, const QVariantMap& Results);
  void OnBindResponse(uint Response, const QVariantMap& Results);
  void OnActivated(const QDBusObjectPath& Session, const QString& Shortcut, qulonglong Timestamp,
                   const QVariantMap& Options);

private:
  explicit TPortalHotkeys(std::function<void(int)> OnHotkey);
  bool CreateSession();
  void Bind();
  QString RequestPath(const QString& Token) const;

  std::function<void(int)> FOnHotkey;
  QString FSession;
  std::map<int, int> FKeys;  // identifier -> virtual-key code
  int FToken = 0;
};
