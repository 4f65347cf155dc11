// The main window's rules that do not need a window: the version text, the playback
// volume pair, the hotkey bookkeeping, the start-up sequence and the options round trip.
// The windows call these, and the tests drive them with recording doubles.
//
// Thread contract: the user interface thread.
#pragma once

#include <QString>

#include <functional>

class TGlobalHotkeys;

// The five-character version text: major, ".", then minor, patch and tweak, one digit each
// as the version's own characters give them (1.1.1.0 gives "1.110").
QString ProgramVersionText(int Major, int Minor, int Patch, int Tweak);
// This build's version, from the project version.
QString ProgramVersion();

// The "Playback volume" pair (percent, 0..300) and its "Sync Left/Right" box.
struct TVolumePair {
  int Left = 100;
  int Right = 100;
  bool Sync = true;
  // A slider moved: with Sync the other follows.
  void MoveLeft(int Position);
  void MoveRight(int Position);
  // The box was checked: both take the integer mean.
  void SetSync(bool On);
};

// Hotkey identifiers: show the window, reset the controllers.
inline constexpr int HotkeyShowWindow = 168921;
inline constexpr int HotkeyResetControllers = 168922;

// The two hotkeys' keys (virtual-key codes) and their registration.
class THotkeyBook {
public:
  // Backend may be nullptr (no hotkeys in this session): every registration then fails.
  // Save is called with (1 or 2, key) when a saving registration succeeds.
  THotkeyBook(TGlobalHotkeys* Backend, std::function<void(int Which, int Key)> Save);
  // Registers Which with Ctrl+Shift+Key; logs "RegisterHotkey %d OK" on success, and with
  // SaveIt remembers and saves the key as hotkey 1 (HotkeyShowWindow) or 2 (any other).
  // A failed registration changes and saves nothing.
  bool CreateHotkey(int Which, int Key, bool SaveIt);
  void UnregisterAll();
  int Key1 = 122;  // F11
  int Key2 = 123;  // F12

private:
  TGlobalHotkeys* FBackend;
  std::function<void(int, int)> FSave;
};

// What the start-up sequence asks of the program, in the order it asks.
class TStartHost {
public:
  virtual ~TStartHost() = default;
  virtual bool AnotherInstanceRuns() = 0;
  virtual void ShowAlreadyRunning() = 0;
  virtual bool MidiInputDeviceExists() = 0;
  virtual void ShowNoMidiDevice() = 0;
  virtual bool DefaultBankExists() = 0;
  // The default-bank change of the setup dialog: lets the user choose a bank.
  virtual void ChooseDefaultBank() = 0;
  // "Please select a default SoundFont now or Abort the program!": true for Retry.
  virtual bool AskRetryDefaultBank() = 0;
  virtual bool FirstRun() = 0;
  virtual void ShowHints() = 0;
  // "Last version check 2" (days since 30 December 1899, 0 = never) and today.
  virtual double LastVersionCheck() = 0;
  virtual double Today() = 0;
  virtual QString StoredCurrentVersion() = 0;
  virtual void StoreCurrentVersion(const QString& Version) = 0;
  virtual void ShowWhatsNew() = 0;
  // The quiet update check; true when the program is ending for the download.
  virtual bool RunQuietUpdateCheck() = 0;
  virtual bool Autostart() = 0;
  // "Do you want to start the engine now and switch on autostart?": true for Yes.
  virtual bool AskAutostart() = 0;
  virtual void SwitchOnAutostart() = 0;
  virtual void StartEngine() = 0;
  virtual void ShowSleeping() = 0;
  virtual void StartDone() = 0;
};

enum class TStartResult { Running, EndProgram };

// The start message's steps, from the single-instance test to the hotkeys.
TStartResult RunStartSequence(TStartHost& Host, const QString& Version);

// Opening the setup dialog: a playing engine is stopped while it is open and started
// again after it closed.
class TEngineControl {
public:
  virtual ~TEngineControl() = default;
  virtual bool Playing() const = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
};
void RunWithEngineStopped(TEngineControl& Engine, const std::function<void()>& ShowDialog);
