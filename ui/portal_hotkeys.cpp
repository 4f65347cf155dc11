/*
 * Talks to the desktop portal over D-Bus to get global hotkeys, mostly without waiting for
 * results. Open checks that the portal is there, subscribes to Activated and asks for a session;
 * the session's path arrives later in OnSessionResponse. Register stores keys in FKeys, and Bind
 * sends them once both a session and a key exist, so the two may come in either order. OnActivated
 * turns a reported shortcut name back into its identifier and calls FOnHotkey.
 */
#include "ui/portal_hotkeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include "platform/log.h"
#include "ui/shell_logic.h"

namespace {

constexpr const char* PortalService = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* ShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";

// One entry of BindShortcuts' a(sa{sv}).
struct TPortalShortcut {
  QString Id;
  QVariantMap Properties;
};

// Qt takes the D-Bus signature (sa{sv}) from what is written here, so the order and types of the
// fields are part of the protocol. The reading operator below must mirror them.
QDBusArgument& operator<<(QDBusArgument& Arg, const TPortalShortcut& S) {
  Arg.beginStructure();
  Arg << S.Id << S.Properties;
  Arg.endStructure();
  return Arg;
}

const QDBusArgument& operator>>(const QDBusArgument& Arg, TPortalShortcut& S) {
  Arg.beginStructure();
  Arg >> S.Id >> S.Properties;
  Arg.endStructure();
  return Arg;
}

}  // namespace

// The macro specializes a Qt template and has to stand at global scope, so the unnamed namespace
// is closed around it.
Q_DECLARE_METATYPE(TPortalShortcut)

namespace {

// The shortcut names the desktop shows and reports back.
QString ShortcutId(int Id) {
  return Id == HotkeyShowWindow ? "show-window" : Id == HotkeyResetControllers ? "reset-controllers"
                                                                                : QString("hotkey-%1").arg(Id);
}

// A connection of our own to the session bus: the shared one holds back signals until the
// application's event loop has started, and the hotkeys need none of its other users.
QDBusConnection PortalBus() { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zorimvel-portal"); }

}  // namespace

TPortalHotkeys::TPortalHotkeys(std::function<void(int)> OnHotkey) : FOnHotkey(std::move(OnHotkey)) {
  // The Activated slot's types are looked up by name when it is connected.
  qRegisterMetaType<QDBusObjectPath>("QDBusObjectPath");
  qDBusRegisterMetaType<TPortalShortcut>();
  qDBusRegisterMetaType<QList<TPortalShortcut>>();
}

std::unique_ptr<TPortalHotkeys> TPortalHotkeys::Open(std::function<void(int)> OnHotkey) {
  QDBusConnection Bus = PortalBus();
  if (!Bus.isConnected() || Bus.interface() == nullptr || !Bus.interface()->isServiceRegistered(PortalService)) {
    LogLine("global hotkeys: no desktop portal on the session bus");
    return nullptr;
  }
  // Reading the version is a test for the interface: only whether a reply comes matters, not its
  // value. The wait is limited to three seconds, as the call blocks.
  QDBusMessage Get = QDBusMessage::createMethodCall(PortalService, PortalPath, "org.freedesktop.DBus.Properties", "Get");
  Get << QString(ShortcutsInterface) << QString("version");
  const QDBusMessage Version = Bus.call(Get, QDBus::Block, 3000);
  if (Version.type() != QDBusMessage::ReplyMessage) {
    LogLine("global hotkeys: the desktop portal offers no global shortcuts");
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<TPortalHotkeys> Hotkeys(new TPortalHotkeys(std::move(OnHotkey)));
  if (!Bus.connect(PortalService, PortalPath, ShortcutsInterface, "Activated", Hotkeys.get(),
                   SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))))
    LogLine("global hotkeys: cannot follow the portal's Activated signal");
  if (!Hotkeys->CreateSession()) return nullptr;
  return Hotkeys;
}

// For the bus name ":1.42" and the token "zorimvel1" the path ends in "/request/1_42/zorimvel1":
// the colon is dropped and dots become underscores. The calls must go out on the same PortalBus
// connection, or the name would not fit.
QString TPortalHotkeys::RequestPath(const QString& Token) const {
  // The portal answers at a path made of our unique bus name and the token we chose.
  QString Sender = PortalBus().baseService().mid(1);
  Sender.replace('.', '_');
  return QString("%1/request/%2/%3").arg(PortalPath, Sender, Token);
}

bool TPortalHotkeys::CreateSession() {
  const QString Token = QString("zorimvel%1").arg(++FToken);
  QDBusConnection Bus = PortalBus();
  // Subscribed before the call goes out, since the answer could otherwise arrive with nobody
  // listening. The method's direct reply only shows that the request was taken.
  Bus.connect(PortalService, RequestPath(Token), RequestInterface, "Response", this,
              SLOT(OnSessionResponse(uint, QVariantMap)));
  QDBusMessage Call = QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, "CreateSession");
  Call << QVariantMap{{"handle_token", Token}, {"session_handle_token", QString("zorimvel")}};
  const QDBusMessage Reply = Bus.call(Call, QDBus::Block, 3000);
  if (Reply.type() != QDBusMessage::ReplyMessage) {
    LogInfo("global hotkeys: the portal refused a session (%s)", qPrintable(Reply.errorMessage()));
    return false;
  }
  return true;
}

void TPortalHotkeys::OnSessionResponse(uint Response, const QVariantMap& Results) {
  if (Response != 0) {
    LogInfo("global hotkeys: no portal session (response %u)", Response);
    return;
  }
  const QVariant Handle = Results.value("session_handle");
  // Accepts the handle as an object path or as a plain string.
  FSession = Handle.canConvert<QDBusObjectPath>() ? Handle.value<QDBusObjectPath>().path() : Handle.toString();
  Bind();
}

QString TPortalHotkeys::TriggerText(int VirtualKey) {
  const unsigned Keysym = VirtualKeyToKeysym(VirtualKey);
  if (Keysym == 0) return {};
  QString Key;
  // This range holds the keysyms of F1 to F24: 0xffc8 - 0xffbe + 1 is 11, giving "CTRL+SHIFT+F11".
  // Other keysyms are taken as character codes, so 0x61 gives "CTRL+SHIFT+A".
  if (Keysym >= 0xffbe && Keysym <= 0xffd5)
    Key = QString("F%1").arg(Keysym - 0xffbe + 1);
  else
    Key = QChar(static_cast<char16_t>(Keysym)).toUpper();
  return "CTRL+SHIFT+" + Key;
}

// True means that the key has a name and was stored, not that the desktop granted it. Registering
// an identifier again replaces its key.
bool TPortalHotkeys::Register(int Id, int VirtualKey) {
  if (TriggerText(VirtualKey).isEmpty()) return false;
  FKeys[Id] = VirtualKey;
  Bind();
  return true;
}

// Nothing is sent to the portal; a later press is ignored because OnActivated no longer finds the
// identifier in FKeys.
void TPortalHotkeys::Unregister(int Id) { FKeys.erase(Id); }

void TPortalHotkeys::Bind() {
  if (FSession.isEmpty() || FKeys.empty()) return;
  QList<TPortalShortcut> Shortcuts;
  for (const auto& [Id, Key] : FKeys) {
    const QString Description = Id == HotkeyShowWindow ? "Show the Zorimvel window" : "Reset all controllers";
    Shortcuts << TPortalShortcut{ShortcutId(Id), {{"description", Description}, {"preferred_trigger", TriggerText(Key)}}};
  }
  // A fresh token gives each request its own answer path.
  const QString Token = QString("zorimvel%1").arg(++FToken);
  QDBusConnection Bus = PortalBus();
  Bus.connect(PortalService, RequestPath(Token), RequestInterface, "Response", this,
              SLOT(OnBindResponse(uint, QVariantMap)));
  QDBusMessage Call = QDBusMessage::createMethodCall(PortalService, PortalPath, ShortcutsInterface, "BindShortcuts");
  Call << QVariant::fromValue(QDBusObjectPath(FSession)) << QVariant::fromValue(Shortcuts) << QString()
       << QVariantMap{{"handle_token", Token}};
  // Not waited for, so the interface stays responsive while the desktop decides; the outcome comes
  // to OnBindResponse.
  Bus.asyncCall(Call);
}

void TPortalHotkeys::OnBindResponse(uint Response, const QVariantMap&) {
  if (Response == 0)
    LogLine("global hotkeys: bound through the desktop portal");
  else
    LogInfo("global hotkeys: the desktop did not bind them (response %u)", Response);
}

// FOnHotkey runs inside the loop over FKeys, so it must not unregister the hotkey it is called
// for.
void TPortalHotkeys::OnActivated(const QDBusObjectPath& Session, const QString& Shortcut, qulonglong, const QVariantMap&) {
  if (Session.path() != FSession) return;
  for (const auto& [Id, Key] : FKeys)
    if (ShortcutId(Id) == Shortcut && FOnHotkey) FOnHotkey(Id);
}
