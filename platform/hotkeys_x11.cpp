/*
 * Grabs Ctrl+Shift keys on the X root window over its own xcb connection and turns their presses
 * into calls with the caller's identifiers. Open connects and passes the connection to a
 * TX11Hotkeys, which disconnects it when destroyed. Register turns a virtual key into a keysym and
 * then a keycode, and FKeys keeps that keycode per identifier for Dispatch and Unregister.
 * Keycodes are looked up only in Register, so a later keymap change does not move existing grabs.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "platform/hotkeys.h"
#include "platform/log.h"

unsigned VirtualKeyToKeysym(int VirtualKey) noexcept {
  // The function keysyms are consecutive: F1 (112) gives 0xffbe and F12 (123) gives 0xffc9.
  if (VirtualKey >= 112 && VirtualKey <= 135) return 0xffbeu + static_cast<unsigned>(VirtualKey - 112);  // XK_F1..
  // Latin letters and digits have keysyms equal to their character codes, so "A" (65) becomes 97,
  // the code of "a", and digits pass unchanged.
  if (VirtualKey >= 'A' && VirtualKey <= 'Z') return static_cast<unsigned>(VirtualKey - 'A' + 'a');
  if (VirtualKey >= '0' && VirtualKey <= '9') return static_cast<unsigned>(VirtualKey);
  return 0;
}

namespace {

// A passive grab matches the modifier state exactly, so Caps Lock and Num Lock (Mod2 on
// every common keymap) would hide the key: each hotkey is grabbed with all four states.
constexpr uint16_t LockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr uint16_t HotkeyModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

class TX11Hotkeys final : public TGlobalHotkeys {
public:
  TX11Hotkeys(xcb_connection_t* Connection, xcb_window_t Root) : FConnection(Connection), FRoot(Root) {}
  ~TX11Hotkeys() override {
    for (const auto& [Id, Key] : FKeys) Ungrab(Key);
    xcb_disconnect(FConnection);
  }

  bool Register(int Id, int VirtualKey) override {
    // The old key is given up before the new one is tried, so after a failure Id holds no key at
    // all.
    Unregister(Id);
    const xcb_keycode_t Key = KeycodeOf(VirtualKeyToKeysym(VirtualKey));
    if (Key == 0) return false;
    bool Ok = true;
    for (const uint16_t Lock : LockMasks) {
      // The checked form lets xcb_request_check wait for this request's own error; otherwise a
      // refusal would arrive later as an event in Dispatch.
      xcb_void_cookie_t Cookie = xcb_grab_key_checked(FConnection, 1, FRoot, HotkeyModifiers | Lock, Key,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* Error = xcb_request_check(FConnection, Cookie)) {
        std::free(Error);
        Ok = false;
      }
    }
    if (!Ok) {
      // Another program holds the combination: leave nothing half grabbed.
      Ungrab(Key);
      return false;
    }
    FKeys[Id] = Key;
    return true;
  }

  void Unregister(int Id) override {
    const auto It = FKeys.find(Id);
    if (It == FKeys.end()) return;
    const xcb_keycode_t Key = It->second;
    // Id is erased before the search, or it would find itself and the grab would never be
    // released.
    FKeys.erase(It);
    // Two identifiers on one key share the grab: keep it while the other remains.
    for (const auto& [Other, OtherKey] : FKeys)
      if (OtherKey == Key) return;
    Ungrab(Key);
  }

  int EventFd() const override { return xcb_get_file_descriptor(FConnection); }

  void Dispatch(const std::function<void(int)>& OnHotkey) override {
    while (xcb_generic_event_t* Event = xcb_poll_for_event(FConnection)) {
      // The top bit only marks events sent by another client, so it is masked off before the type
      // is compared.
      if ((Event->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto* Press = reinterpret_cast<const xcb_key_press_event_t*>(Event);
        // The state also carries lock and mouse button bits, so only the two required modifiers
        // are tested. OnHotkey runs while FKeys is being walked and therefore must not call
        // Register or Unregister.
        if ((Press->state & HotkeyModifiers) == HotkeyModifiers)
          for (const auto& [Id, Key] : FKeys)
            if (Key == Press->detail) OnHotkey(Id);
      }
      std::free(Event);
    }
  }

private:
  void Ungrab(xcb_keycode_t Key) {
    for (const uint16_t Lock : LockMasks) xcb_ungrab_key(FConnection, Key, FRoot, HotkeyModifiers | Lock);
    // xcb buffers requests, and without the flush the key could stay grabbed until something else
    // is sent.
    xcb_flush(FConnection);
  }

  xcb_keycode_t KeycodeOf(unsigned Keysym) {
    if (Keysym == 0) return 0;
    const xcb_setup_t* Setup = xcb_get_setup(FConnection);
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the byte.
    const uint8_t Count = static_cast<uint8_t>(Setup->max_keycode - Setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* Map = xcb_get_keyboard_mapping_reply(
        FConnection, xcb_get_keyboard_mapping(FConnection, Setup->min_keycode, Count), nullptr);
    if (Map == nullptr) return 0;
    const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(Map);
    // The reply is one flat table with PerCode keysyms for each keycode. With PerCode 7 and a
    // lowest keycode of 8, a match at index 15 lies in row 2 and means keycode 10. The lowest
    // matching keycode wins, and 0 stands for none.
    const int PerCode = Map->keysyms_per_keycode;
    xcb_keycode_t Found = 0;
    for (int c = 0; c < Count && Found == 0; ++c)
      for (int k = 0; k < PerCode; ++k)
        if (Syms[c * PerCode + k] == Keysym) {
          Found = static_cast<xcb_keycode_t>(Setup->min_keycode + c);
          break;
        }
    std::free(Map);
    return Found;
  }

  xcb_connection_t* FConnection;
  xcb_window_t FRoot;
  std::map<int, xcb_keycode_t> FKeys;
};

}  // namespace

std::unique_ptr<TGlobalHotkeys> TGlobalHotkeys::Open() {
  const char* Display = std::getenv("DISPLAY");
  if (Display == nullptr || *Display == '\0') {
    LogLine("global hotkeys: none (no X display, and no desktop portal offering them)");
    return nullptr;
  }
  int ScreenNumber = 0;
  xcb_connection_t* Connection = xcb_connect(Display, &ScreenNumber);
  if (xcb_connection_has_error(Connection)) {
    // xcb_connect returns an object even on failure, and it must still be released.
    xcb_disconnect(Connection);
    LogLine("global hotkeys: cannot reach the X display");
    return nullptr;
  }
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(Connection));
  // The display string selects the screen: ":0.1" gives 1, so the iterator takes one step.
  for (int i = 0; i < ScreenNumber && It.rem > 0; ++i) xcb_screen_next(&It);
  return std::make_unique<TX11Hotkeys>(Connection, It.data->root);
}
