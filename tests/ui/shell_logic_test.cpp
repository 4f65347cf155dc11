// The main window's rules without a window: version text, the volume pair, hotkey
// bookkeeping, the order of the start-up steps and the options round trip.
#include <QtTest>

#include <map>
#include <vector>

#include "platform/hotkeys.h"
#include "ui/shell_logic.h"

namespace {

// Records registrations; keys in Taken are held by "another program".
class TFakeHotkeys final : public TGlobalHotkeys {
public:
  // A key in Taken is refused before Keys is touched, so a failed call leaves an earlier
  // registration of the same Id standing. Presence in Taken is what counts; the stored bool is not
  // read. A successful call overwrites by Id, which gives one key per Id.
  bool Register(int Id, int VirtualKey) override {
    if (Taken.count(VirtualKey) != 0) return false;
    Keys[Id] = VirtualKey;
    return true;
  }
  void Unregister(int Id) override { Keys.erase(Id); }
  // With no descriptor to wait on and an empty Dispatch below, no key press arrives through this
  // fake; the tests look at registrations alone.
  int EventFd() const override { return -1; }
  void Dispatch(const std::function<void(int)>&) override {}
  std::map<int, int> Keys;
  std::map<int, bool> Taken;
};

// Answers the start-up questions from its fields and records every step it is asked.
class TRecordingStart final : public TStartHost {
public:
  // The defaults describe an uneventful start: one instance, a MIDI device, a bank, the stored
  // version equal to the running one and a check made today. With them the sequence records just
  // "sleeping" and "done", so a case sets only the fields in which it differs.
  bool Another = false, Midi = true, Bank = true, BankAfterChoice = false, Retry = false, First = false;
  bool Auto = false, AnswerYes = false, QuietEnds = false;
  double LastCheck = 100, Now = 100;
  QString Stored = "1.110";
  // Filled by the calls that would show or change something. The plain questions, such as
  // MidiInputDeviceExists(), leave no trace, so the tests do not fix how often they are asked.
  QStringList Steps;

  bool AnotherInstanceRuns() override { return Another; }
  void ShowAlreadyRunning() override { Steps << "running"; }
  bool MidiInputDeviceExists() override { return Midi; }
  void ShowNoMidiDevice() override { Steps << "no midi"; }
  bool DefaultBankExists() override { return Bank; }
  // The outcome is written to Bank, so the next DefaultBankExists() answers as if the dialog had
  // saved the choice.
  void ChooseDefaultBank() override {
    Steps << "choose bank";
    Bank = BankAfterChoice;
  }
  // The answer is copied before Retry is cleared. Were Retry left true, each further question
  // would also be answered yes and a bank that stays absent would be asked for again and again.
  bool AskRetryDefaultBank() override {
    Steps << "retry?";
    const bool Answer = Retry;
    Retry = false;  // the second time the user gives up
    return Answer;
  }
  bool FirstRun() override { return First; }
  void ShowHints() override { Steps << "hints"; }
  double LastVersionCheck() override { return LastCheck; }
  double Today() override { return Now; }
  QString StoredCurrentVersion() override { return Stored; }
  void StoreCurrentVersion(const QString& V) override { Steps << "store " + V; }
  void ShowWhatsNew() override { Steps << "whats new"; }
  // True means that the check ends the program; the sequence must then stop without a further
  // step.
  bool RunQuietUpdateCheck() override {
    Steps << "update check";
    return QuietEnds;
  }
  bool Autostart() override { return Auto; }
  bool AskAutostart() override {
    Steps << "autostart?";
    return AnswerYes;
  }
  // Sets Auto as a stored setting would, so an Autostart() call made afterwards agrees with the
  // answer just given.
  void SwitchOnAutostart() override {
    Steps << "autostart on";
    Auto = true;
  }
  void StartEngine() override { Steps << "play"; }
  void ShowSleeping() override { Steps << "sleeping"; }
  void StartDone() override { Steps << "done"; }
};

// Play and Stop change IsPlaying as well as logging, so code that asks Playing() between two calls
// gets a consistent answer. Setting IsPlaying directly prepares a state without leaving an entry
// in Calls.
class TRecordingEngine final : public TEngineControl {
public:
  bool IsPlaying = false;
  QStringList Calls;
  bool Playing() const override { return IsPlaying; }
  void Play() override {
    Calls << "play";
    IsPlaying = true;
  }
  void Stop() override {
    Calls << "stop";
    IsPlaying = false;
  }
};

}  // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. A failed check ends
// that row, and the next row starts with fresh local fakes.
class TShellLogicTest : public QObject {
  Q_OBJECT
private slots:
  void VersionText_data() {
    QTest::addColumn<QList<int>>("Parts");
    QTest::addColumn<QString>("Text");
    QTest::newRow("1.1.1.0") << QList<int>{1, 1, 1, 0} << "1.110";
    QTest::newRow("1.0.0.0") << QList<int>{1, 0, 0, 0} << "1.000";
    QTest::newRow("2.3.4.5") << QList<int>{2, 3, 4, 5} << "2.345";
    QTest::newRow("1.0.5.0") << QList<int>{1, 0, 5, 0} << "1.050";
  }
  void VersionText() {
    QFETCH(QList<int>, Parts);
    QFETCH(QString, Text);
    QCOMPARE(ProgramVersionText(Parts[0], Parts[1], Parts[2], Parts[3]), Text);
  }
  // One digit, the point and three digits, as in "1.110". This holds as long as each part of the
  // version number is a single digit.
  void ThisBuildsVersionHasFiveCharacters() {
    QCOMPARE(ProgramVersion().size(), 5);
    QCOMPARE(ProgramVersion()[1], QChar('.'));
  }

  void VolumeSync_data() {
    QTest::addColumn<int>("Left");
    QTest::addColumn<int>("Right");
    QTest::addColumn<bool>("Sync");
    QTest::addColumn<QString>("Action");  // "left N", "right N" or "sync"
    QTest::addColumn<int>("WantLeft");
    QTest::addColumn<int>("WantRight");
    QTest::newRow("left to 250 with sync") << 100 << 100 << true << "left 250" << 250 << 250;
    QTest::newRow("right to 40 with sync") << 100 << 100 << true << "right 40" << 40 << 40;
    QTest::newRow("left to 250 without sync") << 100 << 100 << false << "left 250" << 250 << 100;
    // Switching sync on gives both sides the mean in whole numbers: (100 + 201) / 2 = 150 with the
    // half dropped. The next row has (0 + 1) / 2 = 0.
    QTest::newRow("checking sync with 100 and 201") << 100 << 201 << false << "sync" << 150 << 150;
    QTest::newRow("checking sync with 0 and 1") << 0 << 1 << false << "sync" << 0 << 0;
  }
  void VolumeSync() {
    QFETCH(int, Left);
    QFETCH(int, Right);
    QFETCH(bool, Sync);
    QFETCH(QString, Action);
    QFETCH(int, WantLeft);
    QFETCH(int, WantRight);
    TVolumePair Pair{Left, Right, Sync};
    // "left 250" splits into two words, "sync" into one, so Words[1] may be read only in the two
    // move branches.
    const QStringList Words = Action.split(' ');
    if (Words[0] == "left") Pair.MoveLeft(Words[1].toInt());
    if (Words[0] == "right") Pair.MoveRight(Words[1].toInt());
    if (Words[0] == "sync") Pair.SetSync(true);
    QCOMPARE(Pair.Left, WantLeft);
    QCOMPARE(Pair.Right, WantRight);
  }

  // The book starts with keys 122 and 123, so a row that wants these two values expects that
  // nothing was remembered.
  void HotkeyBookkeeping_data() {
    QTest::addColumn<int>("Which");
    QTest::addColumn<int>("Key");
    QTest::addColumn<bool>("Save");
    QTest::addColumn<bool>("KeyTaken");
    QTest::addColumn<bool>("WantOk");
    QTest::addColumn<int>("WantKey1");
    QTest::addColumn<int>("WantKey2");
    QTest::addColumn<QString>("WantSaved");
    QTest::newRow("show window, saved") << HotkeyShowWindow << 120 << true << false << true << 120 << 123 << "1=120";
    QTest::newRow("reset, saved") << HotkeyResetControllers << 65 << true << false << true << 122 << 65 << "2=65";
    // The back end gets the registration under id 5 itself, while the key is remembered in Key2
    // and saved under number 2.
    QTest::newRow("any other id counts as 2") << 5 << 66 << true << false << true << 122 << 66 << "2=66";
    // The registration succeeds and the back end holds 120, but without Save neither Key1 nor the
    // stored setting follows.
    QTest::newRow("without saving") << HotkeyShowWindow << 120 << false << false << true << 122 << 123 << "";
    QTest::newRow("key held elsewhere") << HotkeyShowWindow << 120 << true << true << false << 122 << 123 << "";
    QTest::newRow("unknown key") << HotkeyShowWindow << 0 << true << false << false << 122 << 123 << "";
  }
  void HotkeyBookkeeping() {
    QFETCH(int, Which);
    QFETCH(int, Key);
    QFETCH(bool, Save);
    QFETCH(bool, KeyTaken);
    QFETCH(bool, WantOk);
    QFETCH(int, WantKey1);
    QFETCH(int, WantKey2);
    QFETCH(QString, WantSaved);
    TFakeHotkeys Backend;
    if (KeyTaken) Backend.Taken[Key] = true;
    if (Key == 0) Backend.Taken[0] = true;  // no keysym: the X back end refuses it
    QString Saved;
    // Writes number and key as "1=120". Saved stays empty if the callback is not called, which is
    // what the unsaved and refused rows compare with.
    THotkeyBook Book(&Backend, [&](int N, int K) { Saved = QStringLiteral("%1=%2").arg(N).arg(K); });
    QCOMPARE(Book.CreateHotkey(Which, Key, Save), WantOk);
    QCOMPARE(Book.Key1, WantKey1);
    QCOMPARE(Book.Key2, WantKey2);
    QCOMPARE(Saved, WantSaved);
    // The back end must hold the id exactly when CreateHotkey reported success.
    QCOMPARE(Backend.Keys.count(Which) == 1, WantOk);
  }
  // The save callback is null here, which goes with passing false for Save. Two registrations of
  // one id must leave the second key, 120, and UnregisterAll must leave the back end empty.
  void HotkeyReRegistrationReplacesTheOldKey() {
    TFakeHotkeys Backend;
    THotkeyBook Book(&Backend, nullptr);
    QVERIFY(Book.CreateHotkey(HotkeyShowWindow, 122, false));
    QVERIFY(Book.CreateHotkey(HotkeyShowWindow, 120, false));
    QCOMPARE(Backend.Keys.at(HotkeyShowWindow), 120);
    Book.UnregisterAll();
    QVERIFY(Backend.Keys.empty());
  }
  // Without a back end the call has to fail before anything is saved or remembered, even with Save
  // set: Key1 keeps its starting value.
  void NoHotkeyBackendRegistersNothing() {
    THotkeyBook Book(nullptr, nullptr);
    QVERIFY(!Book.CreateHotkey(HotkeyShowWindow, 122, true));
    QCOMPARE(Book.Key1, 122);
  }
  // Letters map to the lower-case keysym, so 'A' (65) gives 'a' (97), while digits keep their
  // code. The result 0 means that there is no keysym.
  void VirtualKeysMapToKeysyms() {
    QCOMPARE(VirtualKeyToKeysym(122), 0xffc8u);  // F11
    QCOMPARE(VirtualKeyToKeysym(123), 0xffc9u);  // F12
    QCOMPARE(VirtualKeyToKeysym('A'), unsigned('a'));
    QCOMPARE(VirtualKeyToKeysym('7'), unsigned('7'));
    QCOMPARE(VirtualKeyToKeysym(0), 0u);
  }

  // The Case column is the key that StartSequence() compares to set up the host; the row name is
  // just a label. A Case that matches no branch there would quietly test the default start.
  void StartSequence_data() {
    QTest::addColumn<QString>("Case");
    QTest::addColumn<bool>("WantRunning");
    QTest::addColumn<QStringList>("WantSteps");
    QTest::newRow("another copy runs") << "another" << false << QStringList{"running"};
    QTest::newRow("no MIDI device") << "no midi" << false << QStringList{"no midi"};
    // LastCheck is 0 here as in "never checked", yet no "update check" is wanted: a first run
    // skips it.
    QTest::newRow("first run: hints, what's new, autostart question, no check")
        << "first" << true << QStringList{"hints", "store 1.110", "whats new", "autostart?", "sleeping", "done"};
    QTest::newRow("first run, yes to autostart")
        << "first yes" << true
        << QStringList{"hints", "store 1.110", "whats new", "autostart?", "autostart on", "play", "done"};
    QTest::newRow("newer version: what's new, no question") << "upgrade" << true
                                                           << QStringList{"store 1.110", "whats new", "sleeping", "done"};
    QTest::newRow("check older than seven days") << "due" << true << QStringList{"update check", "sleeping", "done"};
    QTest::newRow("check six days ago") << "not due" << true << QStringList{"sleeping", "done"};
    QTest::newRow("never checked") << "never" << true << QStringList{"update check", "sleeping", "done"};
    QTest::newRow("update check ends the program") << "update ends" << false << QStringList{"update check"};
    QTest::newRow("autostart plays") << "auto" << true << QStringList{"play", "done"};
    QTest::newRow("missing bank chosen") << "bank chosen" << true << QStringList{"choose bank", "sleeping", "done"};
    // The first retry is granted and leads to a second choice; the second is declined, which ends
    // the start without "done".
    QTest::newRow("missing bank, retry, abort")
        << "bank abort" << false << QStringList{"choose bank", "retry?", "choose bank", "retry?"};
  }
  void StartSequence() {
    QFETCH(QString, Case);
    QFETCH(bool, WantRunning);
    QFETCH(QStringList, WantSteps);
    TRecordingStart Host;
    if (Case == "another") Host.Another = true;
    if (Case == "no midi") Host.Midi = false;
    if (Case.startsWith("first")) {
      Host.First = true;
      Host.Stored = "";
      Host.LastCheck = 0;
      Host.AnswerYes = Case == "first yes";
    }
    if (Case == "upgrade") Host.Stored = "1.100";
    // 100 + 7.5 = 107.5 lies past the seven days, while 100 + 6 in the next case does not. Exactly
    // seven days is not covered.
    if (Case == "due" || Case == "update ends") Host.Now = Host.LastCheck + 7.5;
    if (Case == "not due") Host.Now = Host.LastCheck + 6;
    if (Case == "never") Host.LastCheck = 0;
    if (Case == "update ends") Host.QuietEnds = true;
    if (Case == "auto") Host.Auto = true;
    if (Case == "bank chosen") {
      Host.Bank = false;
      Host.BankAfterChoice = true;
    }
    if (Case == "bank abort") {
      Host.Bank = false;
      Host.Retry = true;
    }
    const TStartResult Result = RunStartSequence(Host, "1.110");
    // Reduces the result to running or not; Steps tells the different reasons for stopping apart.
    QCOMPARE(Result == TStartResult::Running, WantRunning);
    QCOMPARE(Host.Steps, WantSteps);
  }

  void OptionsStopAndRestart_data() {
    QTest::addColumn<bool>("Playing");
    QTest::addColumn<QStringList>("WantCalls");
    QTest::newRow("playing: stop, dialog, play") << true << QStringList{"stop", "dialog", "play"};
    QTest::newRow("sleeping: dialog only") << false << QStringList{"dialog"};
  }
  void OptionsStopAndRestart() {
    QFETCH(bool, Playing);
    QFETCH(QStringList, WantCalls);
    TRecordingEngine Engine;
    Engine.IsPlaying = Playing;
    RunWithEngineStopped(Engine, [&] {
      // A failed QVERIFY returns from the lambda, not from the test. "dialog" is then absent from
      // Calls too.
      QVERIFY(!Engine.Playing());
      Engine.Calls << "dialog";
    });
    QCOMPARE(Engine.Calls, WantCalls);
    // The engine must end in the state it started in, so a sleeping engine is not woken.
    QCOMPARE(Engine.IsPlaying, Playing);
  }
};

// Runs under a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TShellLogicTest)
#include "shell_logic_test.moc"
