// Global hotkeys: a key with Ctrl+Shift that reaches the program whichever window has the
// focus. Keys are named by the configuration's virtual-key codes (F1..F24 = 112..135,
// "0".."9" = 48..57, "A".."Z" = 65..90).
//
// Back ends: X11 here (a passive grab on the root window through xcb, on a connection of
// our own whose file descriptor the caller watches). Wayland gives no client a global
// grab: the desktop program asks the desktop portal there (ui/portal_hotkeys), and Open
// logs one line and returns nullptr when no X display is left to grab on either.
//
// Thread contract: the user interface thread.
#pragma once

#include <functional>
#include <memory>

class TGlobalHotkeys {
public:
  virtual ~TGlobalHotkeys() = default;
  // Grabs Ctrl+Shift+VirtualKey under Id (replacing what Id held); false when the key is
  // unknown or another program holds it.
  virtual bool Register(int Id, int VirtualKey) = 0;
  virtual void Unregister(int Id) = 0;
  // A descriptor that becomes readable when events wait (-1: none to watch).
  virtual int EventFd() const = 0;
  // Reads the waiting events; calls OnHotkey(Id) for each press of a registered key.
  virtual void Dispatch(const std::function<void(int Id)>& OnHotkey) = 0;

  // The back end of this session, or nullptr (logged) when none is offered.
  static std::unique_ptr<TGlobalHotkeys> Open();
};

// The X keysym of a virtual-key code, 0 when it has none.
unsigned VirtualKeyToKeysym(int VirtualKey) noexcept;
