/*
 * Holds the main window's decisions and leaves their effects to interfaces passed in: the start
 * host, the engine control, the hotkey backend and the save callback. The start sequence is a
 * chain of gates, and a failed one ends the program before the later steps run. Its version and
 * autostart steps depend on values read or changed earlier in the same run, so their order
 * matters.
 */
#include "ui/shell_logic.h"

#include "platform/hotkeys.h"
#include "platform/log.h"

QString ProgramVersionText(int Major, int Minor, int Patch, int Tweak) {
  // The version resource's text "M.m.p.t" read at its characters 1, 2, 3, 5 and 7.
  const QString Full = QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Patch).arg(Tweak);
  if (Full.size() < 7) return QStringLiteral("1.050");
  return QString(Full[0]) + Full[1] + Full[2] + Full[4] + Full[6];
}

QString ProgramVersion() {
  return ProgramVersionText(ZORIMVEL_VERSION_MAJOR, ZORIMVEL_VERSION_MINOR, ZORIMVEL_VERSION_PATCH,
                            ZORIMVEL_VERSION_TWEAK);
}

void TVolumePair::MoveLeft(int Position) {
  Left = Position;
  // The two methods call each other, and the inequality test ends it: from 100/100, MoveLeft(150)
  // calls MoveRight(150), which finds Left already at 150.
  if (Sync && Right != Position) MoveRight(Position);
}

void TVolumePair::MoveRight(int Position) {
  Right = Position;
  if (Sync && Left != Position) MoveLeft(Position);
}

void TVolumePair::SetSync(bool On) {
  Sync = On;
  if (On) {
    const int Mean = (Left + Right) / 2;
    Left = Mean;
    Right = Mean;
  }
}

THotkeyBook::THotkeyBook(TGlobalHotkeys* Backend, std::function<void(int, int)> Save)
    : FBackend(Backend), FSave(std::move(Save)) {}

bool THotkeyBook::CreateHotkey(int Which, int Key, bool SaveIt) {
  if (FBackend == nullptr) return false;
  FBackend->Unregister(Which);
  if (!FBackend->Register(Which, Key)) return false;
  LogInfo("RegisterHotkey %d OK", Which);
  if (SaveIt) {
    const int Number = Which == HotkeyShowWindow ? 1 : 2;
    (Number == 1 ? Key1 : Key2) = Key;
    if (FSave) FSave(Number, Key);
  }
  return true;
}

void THotkeyBook::UnregisterAll() {
  if (FBackend == nullptr) return;
  FBackend->Unregister(HotkeyShowWindow);
  FBackend->Unregister(HotkeyResetControllers);
}

TStartResult RunStartSequence(TStartHost& Host, const QString& Version) {
  TLogScope Scope("MsgStart");
  if (Host.AnotherInstanceRuns()) {
    Host.ShowAlreadyRunning();
    return TStartResult::EndProgram;
  }
  if (!Host.MidiInputDeviceExists()) {
    Host.ShowNoMidiDevice();
    return TStartResult::EndProgram;
  }
  while (!Host.DefaultBankExists()) {
    Host.ChooseDefaultBank();
    if (Host.DefaultBankExists()) break;
    if (!Host.AskRetryDefaultBank()) return TStartResult::EndProgram;
  }
  if (Host.FirstRun()) Host.ShowHints();

  const double LastCheck = Host.LastVersionCheck();
  // A check made on day 45000 is due again from day 45007.
  bool CheckDue = LastCheck == 0 || Host.Today() >= LastCheck + 7.0;
  const QString Stored = Host.StoredCurrentVersion();
  // This compares text, so an empty stored version sorts before the current one and also counts as
  // new.
  if (Stored < Version) {
    Host.StoreCurrentVersion(Version);
    Host.ShowWhatsNew();
    CheckDue = false;
  }
  if (CheckDue && Host.RunQuietUpdateCheck()) return TStartResult::EndProgram;
  // Stored still holds the value read before StoreCurrentVersion, so empty means that no version
  // had been stored.
  if (!Host.Autostart() && Stored.isEmpty() && Host.AskAutostart()) Host.SwitchOnAutostart();
  // Autostart is asked again because the step above may just have switched it on.
  if (Host.Autostart())
    Host.StartEngine();
  else
    Host.ShowSleeping();
  Host.StartDone();
  return TStartResult::Running;
}

void RunWithEngineStopped(TEngineControl& Engine, const std::function<void()>& ShowDialog) {
  const bool WasPlaying = Engine.Playing();
  if (WasPlaying) Engine.Stop();
  ShowDialog();
  // The second Playing test avoids a second start if the dialog left the engine running.
  if (WasPlaying && !Engine.Playing()) Engine.Play();
}
