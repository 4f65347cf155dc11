// The setup dialog on Qt's offscreen platform: the port grid's rules, the latency kept
// across buffer sizes, the default-bank change with group files, the folder list, effect
// slots with an instrument plug-in, no output device, the hotkey dialog, OK's keys and a
// write-protected file; then the test tones on the null ALSA device and through Audelin
// into the PulseAudio null sink of scripts/test, and the JACK entry.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>

#include "app/config.h"
#include "app/ini_file.h"
#include "effects/vst/vst_slots.h"
#include "platform/audelin_binding.h"
#include "platform/message_sink.h"
#include "platform/pcm_output.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"
#include "ui/engine_link.h"
#include "ui/setup/hotkey_dialog.h"
#include "ui/setup/setup_dialog.h"
#include "ui/setup/test_tones.h"

// Handed to posix_spawnp in audelinTestTone, so the recorder runs in the same environment as the
// test.
extern char** environ;

namespace {

// The main window as the dialog sees it, recording what the dialog asks of it.
class TTestHost final : public TSetupHost {
public:
  TZorimvelConfig C;
  // A real engine link rather than a stub: the default-bank test loads actual files through it and
  // reads back which one is in place.
  TEngineLink Engine;
  bool Reverb = true;
  int Preset = 0;
  // Stays -1 until the dialog calls SetLatency, which tells "never asked" from a block count.
  int Latency = -1;
  // Indexed by hotkey number minus one, so hotkeys 1 and 2 are the valid ones. Key 122 reads as
  // F11 in the dialog, as hotkeyDefined checks.
  int Keys[2] = {122, 123};
  std::vector<std::pair<int, int>> Defined;
  bool NoAlsaDevices = false;

  TZorimvelConfig& Config() override { return C; }
  bool LoadNewDefaultBank(const std::string& File, std::string& Why) override {
    return Engine.ReplaceDefaultBank(File, Why);
  }
  std::string LoadedBankFile() const override { return Engine.LoadedBankFile(); }
  bool ReverbOn() const override { return Reverb; }
  int ReverbPreset() const override { return Preset; }
  void SetReverb(bool On, int P) override {
    Reverb = On;
    Preset = P;
  }
  void SetLatency(int Blocks) override { Latency = Blocks; }
  void VolumesForGain(int& Left, int& Right) const override { Left = Right = 100; }
  int HotkeyKey(int Which) const override { return Keys[Which - 1]; }
  // Accepts every key and records the call, so a key missing from Defined was turned down by the
  // dialog before it got here.
  bool DefineHotkey(int Which, int Key) override {
    Defined.emplace_back(Which, Key);
    Keys[Which - 1] = Key;
    return true;
  }
  void EffectSlotsChanged() override {}
  void CheckForNewVersion() override {}
  bool EnginePlaying() const override { return false; }
  void RestartEngine() override {}
  // The empty list plays a machine without sound devices. The base class is named in the other
  // branch because an unqualified call would come back to this override and recurse without end.
  std::vector<std::string> AlsaOutputDevices() const override {
    return NoAlsaDevices ? std::vector<std::string>{} : TSetupHost::AlsaOutputDevices();
  }
};

// Answers the next message box with OK and keeps its text.
class TBoxCatcher {
public:
  // A modal message box blocks its caller in an event loop of its own, and this timer keeps firing
  // inside that loop. The catcher must therefore exist before the call that may open a box, or the
  // test would wait there for a click.
  TBoxCatcher() {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      // With no modal widget, or one that is not a message box, the cast gives null and the tick
      // does nothing.
      if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Texts << Box->text();
        Box->accept();
      }
    });
    FTimer.start();
  }
  QStringList Texts;

private:
  QTimer FTimer;
};

// A group file: "Bank 0" keys 0..127 except Missing (-1: none missing), "Bank 128" key 0.
void WriteGroupFile(const std::string& Path, int Missing) {
  std::ofstream Out(Path);
  // With Missing = 57 the section holds 127 entries, one short of a complete set. The .sf2 names
  // are only text: no test creates those files.
  Out << "[Bank 0]\n";
  for (int p = 0; p < 128; ++p)
    if (p != Missing) Out << p << "=bank" << p << ".sf2\n";
  Out << "[Bank 128]\n0=drums.sf2\n";
}

std::string TempIni(const TTempDir& Dir) {
  const std::string Path = Dir.File("Zorimvel.ini");
  // The temporary stream closes at the end of the statement, so the file is complete before anyone
  // reads the returned path.
  std::ofstream(Path) << "[Options]\nRunning=1\n";
  return Path;
}

// One dialog on a fresh configuration file; Open makes it once the host is set up.
struct TDialogFixture {
  // The order of these members matters: they are destroyed from last to first, so the form goes
  // before the host it was given by reference, and the folder with the configuration file goes
  // last.
  TTempDir Dir;
  TTestHost Host;
  std::unique_ptr<TSetupForm> Form;
  TDialogFixture() { ConfigPath = TempIni(Dir); }
  // Kept apart from the constructor so that a test can first change Host, such as its buffer size
  // or its device list, which LoadFromSettings then picks up. A second call would destroy the
  // first form and make the earlier reference dangle.
  TSetupForm& Open() {
    Form = std::make_unique<TSetupForm>(nullptr, Host);
    Form->LoadFromSettings();
    return *Form;
  }
};

// A macro, not a function, because QSKIP and QFAIL return from the function they stand in, which
// has to be the test itself. What must be a string literal, since it is joined to the text that
// follows it.
#define REQUIRE_RESOURCE(Condition, What)                                     \
  do {                                                                        \
    if (!(Condition)) {                                                       \
      if (TestSkipsAllowed()) QSKIP(What " is missing (ZORIMVEL_ALLOW_SKIP=1)"); \
      QFAIL(What " is missing: scripts/test provides it");                    \
    }                                                                         \
  } while (0)

}  // namespace

class SetupDialogTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    ConfigFailed = false;
    // Runs once before the tests, so that the library from the build folder is the one loaded when
    // audelinTestTone needs it.
    LoadAudelinLibraryFrom(ZORIMVEL_BINARY_DIR);
  }

  void portRows_data() {
    QTest::addColumn<QStringList>("Devices");
    QTest::addColumn<QStringList>("Stored");  // "name=mode"
    QTest::addColumn<QList<int>>("Modes");
    QTest::addColumn<QStringList>("Table");  // names of the port table after the grid
    // "USB Keyboard" is only the beginning of the new name, and that does not count as a match:
    // the port starts at 0 and the stored entry stays in the table behind it.
    QTest::newRow("renamed port starts off") << QStringList{"USB Keyboard MIDI 1"} << QStringList{"USB Keyboard=5"}
                                             << QList<int>{0} << QStringList{"USB Keyboard MIDI 1", "USB Keyboard"};
    // The stored mode 5 is found despite the different case, and the table then holds the name
    // once, in the device's spelling.
    QTest::newRow("name matched without case") << QStringList{"USB Keyboard"} << QStringList{"usb keyboard=5"}
                                               << QList<int>{5} << QStringList{"USB Keyboard"};
    // Without a stored mode the program's own port starts at -1 (omni) and a foreign one at 0
    // (off). "Old Synth" gets no row in the grid, yet its entry outlives the save.
    QTest::newRow("unplugged port kept, own port omni")
        << QStringList{"Zorimvel ALSA In", "Midi Through Port-0"} << QStringList{"Old Synth=3"} << QList<int>{-1, 0}
        << QStringList{"Zorimvel ALSA In", "Midi Through Port-0", "Old Synth"};
    // A stored 0 is a choice, not a missing value, so it wins over the omni default of the
    // program's own port.
    QTest::newRow("own port stored off stays off") << QStringList{"zorimvel JACK In"} << QStringList{"Zorimvel JACK In=0"}
                                                   << QList<int>{0} << QStringList{"zorimvel JACK In"};
  }
  void portRows() {
    QFETCH(QStringList, Devices);
    QFETCH(QStringList, Stored);
    QFETCH(QList<int>, Modes);
    QFETCH(QStringList, Table);
    std::vector<std::string> D;
    for (const QString& N : Devices) D.push_back(N.toStdString());
    std::vector<TMidiInputPorts> S;
    // Splits at the first "=", so "usb keyboard=5" becomes the name "usb keyboard" and the mode 5.
    for (const QString& E : Stored) S.push_back({E.section('=', 0, 0).toStdString(), E.section('=', 1).toInt()});
    const std::vector<TPortRow> Rows = FillPortRows(D, S);
    // Checked before the loop because a failed QCOMPARE leaves the test, which keeps the index
    // below inside Rows.
    QCOMPARE(static_cast<int>(Rows.size()), Modes.size());
    for (int i = 0; i < Modes.size(); ++i) QCOMPARE(Rows[static_cast<size_t>(i)].Mode, Modes[i]);
    QStringList Names;
    // Needs both the rows and the stored table: the rows come first in grid order, then the stored
    // entries that no row took over.
    for (const TMidiInputPorts& P : PortTableFromRows(Rows, S)) Names << QString::fromStdString(P.Name);
    QCOMPARE(Names, Table);
  }

  void portModeText_data() {
    QTest::addColumn<int>("Mode");
    QTest::addColumn<QString>("Text");
    QTest::newRow("off") << 0 << "OFF";
    QTest::newRow("omni") << -1 << "Omni";
    QTest::newRow("channel 1") << 1 << "01";
    QTest::newRow("channel 16") << 16 << "16";
  }
  void portModeText() {
    QFETCH(int, Mode);
    QFETCH(QString, Text);
    QCOMPARE(PortModeText(Mode), Text);
    // The text has to lead back to the same mode, including the two that are not channels: "OFF"
    // to 0 and "Omni" to -1.
    QCOMPARE(PortModeFromText(Text), Mode);
  }

  void latencyKept_data() {
    QTest::addColumn<int>("FromItem");
    QTest::addColumn<int>("Blocks");
    QTest::addColumn<int>("ToItem");
    QTest::addColumn<int>("Expected");
    QTest::addColumn<QString>("Label");
    // 6 blocks of 15 ms are 90 ms, which at 30 ms a block takes 3.
    QTest::newRow("15 to 30 ms keeps 90 ms") << 2 << 6 << 4 << 3 << "90 ms";
    QTest::newRow("30 to 15 ms keeps 90 ms") << 4 << 3 << 2 << 6 << "90 ms";
    // 5 blocks of 10 ms are 50 ms; at 12 ms a block that is 4.17, so 4 blocks and 48 ms. The
    // latency may shrink a little but does not grow.
    QTest::newRow("10 to 12 ms rounds down") << 0 << 5 << 1 << 4 << "48 ms";
  }
  void latencyKept() {
    QFETCH(int, FromItem);
    QFETCH(int, Blocks);
    QFETCH(int, ToItem);
    QFETCH(int, Expected);
    QFETCH(QString, Label);
    TDialogFixture F;
    TTestHost& Host = F.Host;
    Host.C.SmallBufferSize = FromItem;
    Host.C.NumBuffers = Blocks;
    TSetupForm& Form = F.Open();
    Form.SetBufferSizeItem(ToItem);
    QCOMPARE(Form.findChild<QSlider*>("tbSetupLatency")->value(), Expected);
    QCOMPARE(Form.findChild<QLabel*>("laSetupLatency")->text(), Label);
    // The host is told at once, without SaveSettings.
    QCOMPARE(Host.Latency, Expected);
  }

  void defaultBank_data() {
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<QString>("Message");
    QTest::addColumn<bool>("Changed");
    // Turned down for the gap at program 57, before the file is tried as a bank.
    QTest::newRow("group file without program 57") << "group57" << "This group file does not contain definitions" << false;
    // Passes the check for gaps, so the refusal comes from loading it, and with another message.
    QTest::newRow("complete group file is no bank") << "group" << "This SoundFont is broken" << false;
    QTest::newRow("a SoundFont") << "sf2" << "" << true;
  }
  void defaultBank() {
    QFETCH(QString, Kind);
    QFETCH(QString, Message);
    QFETCH(bool, Changed);
    TDialogFixture F;
    TTestHost& Host = F.Host;
    TTempDir& Dir = F.Dir;
    std::string First = Dir.File("first.sf2");
    ToneBank().WriteFile(First);
    std::string Why;
    // Puts a working bank in place first, so that a refused file has something to leave untouched.
    QVERIFY(Host.Engine.ReplaceDefaultBank(First, Why));
    std::string File;
    if (Kind == "sf2") {
      File = Dir.File("second.sf2");
      ToneBank(4000).WriteFile(File);
    } else {
      File = Dir.File("set.sfgrp");
      WriteGroupFile(File, Kind == "group57" ? 57 : -1);
    }
    TSetupForm& Form = F.Open();
    // Must stand before ChangeDefaultBank, which does not return while an unanswered box is open.
    TBoxCatcher Boxes;
    Form.ChangeDefaultBank(QString::fromStdString(File));
    QApplication::processEvents();
    const auto* Path = Form.findChild<QLineEdit*>("edDefaultBank");
    if (Message.isEmpty()) {
      QVERIFY2(Boxes.Texts.isEmpty(), qPrintable(Boxes.Texts.join("|")));
    } else {
      QCOMPARE(Boxes.Texts.size(), 1);
      QVERIFY2(Boxes.Texts.first().startsWith(Message), qPrintable(Boxes.Texts.first()));
    }
    // The engine, the text field and the INI have to agree. After a refusal the first two still
    // name the old bank and the INI has no entry, because TempIni writes no "Files" section and
    // nothing was saved.
    QCOMPARE(Host.Engine.LoadedBankFile(), Changed ? File : First);
    QCOMPARE(Path->text().toStdString(), Changed ? File : First);
    QCOMPARE(TIniFile(ConfigPath).ReadString("Files", "Default SoundFont", ""), Changed ? File : std::string());
    // Every track plays from the bank in place now.
    for (int t = 1; t <= TrackCount; ++t) QVERIFY(Track(t).Preset.load() != nullptr);
  }

  void folders_data() {
    QTest::addColumn<int>("Count");
    QTest::addColumn<int>("Removed");
    QTest::addColumn<int>("Selected");
    QTest::addColumn<bool>("RemoveEnabled");
    // Removing row 2 of 0..2 leaves no row at that place, so the selection moves up to 1.
    QTest::newRow("last of three") << 3 << 2 << 1 << true;
    // The next folder moves up into row 0, and the selection stays on that row.
    QTest::newRow("first of three") << 3 << 0 << 0 << true;
    // An empty list has no current row (-1), and with nothing to remove the button is disabled.
    QTest::newRow("the only one") << 1 << 0 << -1 << false;
  }
  void folders() {
    QFETCH(int, Count);
    QFETCH(int, Removed);
    QFETCH(int, Selected);
    QFETCH(bool, RemoveEnabled);
    TDialogFixture F;
    TTempDir& Dir = F.Dir;
    TSetupForm& Form = F.Open();
    auto* List = Form.findChild<QListWidget*>("lbSF2Folders");
    auto* Remove = Form.findChild<QPushButton*>("btnRemoveFolder");
    QVERIFY(!Remove->isEnabled());
    for (int i = 0; i < Count; ++i) {
      std::filesystem::create_directory(Dir.File("f" + std::to_string(i)));
      Form.AddFolder(QString::fromStdString(Dir.File("f" + std::to_string(i))));
    }
    // Each added folder becomes the current row, so after three the selection is on row 2.
    QCOMPARE(List->currentRow(), Count - 1);
    List->setCurrentRow(Removed);
    Form.RemoveFolder();
    QCOMPARE(List->count(), Count - 1);
    QCOMPARE(List->currentRow(), Selected);
    QCOMPARE(Remove->isEnabled(), RemoveEnabled);
    // OK numbers the folders left from 1.
    QVERIFY(Form.SaveSettings());
    const TIniFile Ini(ConfigPath);
    QCOMPARE(Ini.ReadSection("SoundFont folders").size(), static_cast<size_t>(Count - 1));
  }

  void effectSlots_data() {
    QTest::addColumn<QString>("Plugin");
    QTest::addColumn<bool>("Loaded");
    QTest::addColumn<QString>("Message");
    QTest::newRow("effect") << "vst_test_plugin.so" << true << "";
    QTest::newRow("instrument refused") << "vst_test_instrument.so" << false
                                        << "This VST is not an Effect but an Instrument! Cannot be used here";
    QTest::newRow("not a plug-in") << "missing.so" << false << "";
  }
  void effectSlots() {
    QFETCH(QString, Plugin);
    QFETCH(bool, Loaded);
    QFETCH(QString, Message);
    TDialogFixture F;
    TTestHost& Host = F.Host;
    // Handed to nobody, and created before the form so that it is there when the plug-in is
    // refused.
    TRecordingMessageSink Messages;
    {
      // Made here instead of through F.Open so that the form is gone at the end of the inner
      // block, while the host and the slots live on for the last check.
      TSetupForm Form(nullptr, Host);
      Form.LoadFromSettings();
      const QString File = QStringLiteral(ZORIMVEL_VST_TEST_PLUGIN_DIR "/") + Plugin;
      // Index 0 is the slot behind ChorusBus, and its controls are numbered from 1: edEffectSlot1
      // and btnEditFx1. A refused plug-in has to leave the slot, the host's configuration and the
      // text field empty alike.
      QCOMPARE(Form.ChooseEffect(0, File), Loaded);
      QCOMPARE(EffectSlot(ChorusBus) != nullptr, Loaded);
      QCOMPARE(Host.C.ChorusVst.has_value(), Loaded);
      QCOMPARE(Form.findChild<QLineEdit*>("edEffectSlot1")->text(), Loaded ? File : QString());
      // "Edit" is offered exactly when the slot holds a plug-in.
      QCOMPARE(Form.findChild<QPushButton*>("btnEditFx1")->isEnabled(), Loaded);
      if (!Message.isEmpty()) {
        QCOMPARE(static_cast<int>(Messages.Texts().size()), 1);
        QCOMPARE(QString::fromStdString(Messages.Texts().front()), Message);
      }
      if (Loaded) {
        // The folder is remembered as soon as a plug-in loads, without SaveSettings.
        QCOMPARE(TIniFile(ConfigPath).ReadString("Options", "VST Folder", ""), std::string(ZORIMVEL_VST_TEST_PLUGIN_DIR));
        Form.RemoveEffect(0);
        QVERIFY(EffectSlot(ChorusBus) == nullptr);
        QVERIFY(!Host.C.ChorusVst.has_value());
      }
    }
    QVERIFY(EffectSlot(ChorusBus) == nullptr);
  }

  // Where the plug-in dialog starts: $VST_PATH's first folder, the slot's last plug-in's
  // folder, the first existing standard folder; names below the test's own folder.
  void vstStartFolder_data() {
    QTest::addColumn<QString>("VstPath");
    QTest::addColumn<QString>("Last");
    QTest::addColumn<QStringList>("Candidates");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("VST_PATH first folder") << "a:b" << "b/fx.so" << QStringList{"b"} << "a";
    // Only the first folder of VST_PATH counts: "a" exists as its second entry, yet the result is
    // "b", the folder of the last plug-in.
    QTest::newRow("VST_PATH folder missing") << "missing:a" << "b/fx.so" << QStringList{"a"} << "b";
    QTest::newRow("last plug-in's folder") << "" << "b/fx.so" << QStringList{"a"} << "b";
    // The candidates are tried in order: "missing" does not exist, and "b" comes before "a".
    QTest::newRow("first existing standard") << "" << "" << QStringList{"missing", "b", "a"} << "b";
    QTest::newRow("none") << "" << "" << QStringList{"missing"} << "";
  }
  void vstStartFolder() {
    QFETCH(QString, VstPath);
    QFETCH(QString, Last);
    QFETCH(QStringList, Candidates);
    QFETCH(QString, Expected);
    TTempDir Dir;
    std::filesystem::create_directory(Dir.File("a"));
    std::filesystem::create_directory(Dir.File("b"));
    // An empty name stays empty. Joined to the test folder it would become a real path, and the
    // "none given" rows would test something else.
    const auto Under = [&Dir](const QString& Name) { return Name.isEmpty() ? std::string() : Dir.File(Name.toStdString()); };
    std::string Path;
    // Rebuilds the list with full paths, a colon only between entries: "a:b" becomes the two test
    // folders joined by one colon.
    for (const QString& Part : VstPath.split(':', Qt::SkipEmptyParts)) Path += (Path.empty() ? "" : ":") + Under(Part);
    std::vector<std::string> Folders;
    for (const QString& C : Candidates) Folders.push_back(Under(C));
    QCOMPARE(GetVstStartFolder(Path, Under(Last), Folders), Under(Expected));
  }

  void noOutputDevice() {
    TDialogFixture F;
    TTestHost& Host = F.Host;
    // Set before Open, because the dialog takes its device list while it loads.
    Host.NoAlsaDevices = true;
    TSetupForm& Form = F.Open();
    QVERIFY(!Form.AlsaTestEnabled());
    QCOMPARE(Form.AlsaDeviceIndex(), -1);
    QVERIFY(Form.SaveSettings());
    const TIniFile Ini(ConfigPath);
    // The fallback here is 0, so the -1 can only have come from the file. No device name is
    // written beside it.
    QCOMPARE(Ini.ReadInteger("Options", "AudioOutputPort", 0), -1);
    QVERIFY(!Ini.ValueExists("Options", "StdAudioDevice"));
  }

  void okWritesKeys() {
    TDialogFixture F;
    TSetupForm& Form = F.Open();
    // The slider counts in tens of voices: 32 is saved, and reaches the engine, as 320.
    Form.findChild<QSlider*>("tbPolyphony")->setValue(32);
    Form.findChild<QSlider*>("tbOutputVolume")->setValue(-6);
    Form.findChild<QComboBox*>("cbBankSelector")->setCurrentIndex(1);
    Form.findChild<QComboBox*>("cbPriority")->setCurrentIndex(2);
    Form.findChild<QCheckBox*>("cbFilterNrpn")->setChecked(false);
    Form.findChild<QCheckBox*>("cbStartUp")->setChecked(true);
    Form.findChild<QCheckBox*>("cbPreload")->setChecked(true);
    // Item 4 is the 30 ms buffer. The number of blocks is not set here, so the 3 checked below is
    // the dialog's own.
    Form.SetBufferSizeItem(4);
    QVERIFY(Form.SaveSettings());
    const TIniFile Ini(ConfigPath);
    // Each fallback in these reads differs from the value expected, so a key that was not written
    // fails the test instead of passing by its default.
    QCOMPARE(Ini.ReadInteger("Options", "Max polpyphony", 0), 320);
    QCOMPARE(Ini.ReadInteger("Options", "Output volume adjustment", 0), -6);
    QCOMPARE(Ini.ReadInteger("Options", "Bank selector", 0), 1);
    QCOMPARE(Ini.ReadInteger("Options", "Thread priority level", 1), 2);
    QCOMPARE(Ini.ReadBool("Options", "Use Filter NRPN", true), false);
    QCOMPARE(Ini.ReadBool("Options", "Start up", false), true);
    QCOMPARE(Ini.ReadBool("Options", "Preload SF2", false), true);
    QCOMPARE(Ini.ReadInteger("Options", "Small Buffer Size", 0), 4);
    QCOMPARE(Ini.ReadInteger("Options", "Num buffers", 0), 3);
    // The engine takes them too; the master gain at once (-6 dB).
    QCOMPARE(EngineSettings.MaxPolyphony, uint16_t{320});
    // -6 dB is 10^(-6/20) = 0.501187 as a factor.
    QVERIFY(std::abs(EngineSettings.MasterGain.load() - 0.501187f) < 1e-4f);
    // The engine settings are shared by the whole process, so the gain goes back to 1 for the
    // tests that follow.
    EngineSettings.MasterGain.store(1.0f);
  }

  void writeProtected() {
    TTempDir Dir;
    // The superuser writes through file modes; a file of /proc stays unwritable for all.
    std::string Path = TempIni(Dir);
    std::filesystem::permissions(Path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // /proc/version can be read but not written, even by root, so SaveSettings fails there too.
    if (geteuid() == 0) Path = "/proc/version";
    // Replaces the path before the form exists. TDialogFixture is not used here because its
    // constructor points ConfigPath at a writable file.
    ConfigPath = Path;
    TTestHost Host;
    TSetupForm Form(nullptr, Host);
    Form.LoadFromSettings();
    TBoxCatcher Boxes;
    QVERIFY(!Form.SaveSettings());
    QApplication::processEvents();
    QCOMPARE(Boxes.Texts, QStringList{"The data could not be saved in the configuration file! Write-protected?"});
  }

  void hotkeyDialog_data() {
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Modifiers");
    QTest::addColumn<bool>("Accepted");
    QTest::addColumn<QString>("Caption");
    const int CtrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << CtrlShift << true << "A";
    QTest::newRow("Ctrl+Shift+F11") << int(Qt::Key_F11) << CtrlShift << true << "F11";
    // Digits are refused even with the right modifiers; hotkeyDefined relies on the same rule for
    // '5'.
    QTest::newRow("Ctrl+Shift+1 refused") << int(Qt::Key_1) << CtrlShift << false << "";
    // F11 is accepted and F13 is not, so the function keys are not taken without limit.
    QTest::newRow("Ctrl+Shift+F13 refused") << int(Qt::Key_F13) << CtrlShift << false << "";
    QTest::newRow("Ctrl+A without Shift") << int(Qt::Key_A) << int(Qt::ControlModifier) << false << "";
    // The modifiers must be exactly Ctrl and Shift: one too many is refused just like one too few.
    QTest::newRow("Ctrl+Shift+Alt+A") << int(Qt::Key_A) << int(CtrlShift | Qt::AltModifier) << false << "";
  }
  void hotkeyDialog() {
    QFETCH(int, Key);
    QFETCH(int, Modifiers);
    QFETCH(bool, Accepted);
    QFETCH(QString, Caption);
    TfHotkey Dialog(nullptr);
    Dialog.show();
    // The dialog decides when the key is released, so a press alone would prove nothing here.
    QTest::keyRelease(&Dialog, static_cast<Qt::Key>(Key), Qt::KeyboardModifiers(Modifiers));
    QCOMPARE(Dialog.result() == QDialog::Accepted, Accepted);
    QCOMPARE(Dialog.Caption(), Caption);
    QCOMPARE(Dialog.isVisible(), !Accepted);
    // A refused key leaves the dialog open for another try, and Escape then closes it. In the
    // accepted rows it is hidden already.
    QTest::keyRelease(&Dialog, Qt::Key_Escape);
    QVERIFY(!Dialog.isVisible());
  }

  void hotkeyDefined() {
    TDialogFixture F;
    TTestHost& Host = F.Host;
    TSetupForm& Form = F.Open();
    QCOMPARE(Form.findChild<QLabel*>("pnHotkey1")->text(), QString("Ctrl+Shift+F11"));
    Form.DefineHotkeyKey(2, 'K');
    Form.DefineHotkeyKey(1, '5');  // no caption: refused before registering
    // The refused '5' must not appear: the dialog turns it down itself, and the host sees only the
    // 'K' for hotkey 2.
    QCOMPARE(Host.Defined, (std::vector<std::pair<int, int>>{{2, 'K'}}));
    QCOMPARE(Form.findChild<QLabel*>("pnHotkey2")->text(), QString("Ctrl+Shift+K"));
  }

  // The tone of the null ALSA device (which takes frames at the pace of a sound card):
  // about two seconds, the same on both channels, starting near 292 Hz and rising.
  void alsaTestTone() {
    // Stays -1 when no device has that name, which the check after the loop reports before the
    // number is cast to unsigned.
    int Device = -1;
    for (uint32_t i = 0; i < PcmOutDeviceCount(); ++i)
      if (PcmOutDeviceName(i) == "Null output") Device = static_cast<int>(i);
    QVERIFY(Device >= 0);
    std::vector<int16_t> Played;
    // Count is in stereo frames, so twice as many samples are copied, left and right in turn.
    SetNullPcmWatcher([&Played](const int16_t* Frames, uint32_t Count) { Played.insert(Played.end(), Frames, Frames + 2 * Count); });
    const std::string Error = PlayAlsaTestTone(static_cast<uint32_t>(Device), 15, 6, [] {});
    // The watcher holds a reference to Played and has to be gone before this function ends, so it
    // is cleared ahead of the first check that could return.
    SetNullPcmWatcher({});
    QVERIFY2(Error.empty(), Error.c_str());
    const size_t Frames = Played.size() / 2;
    // The bounds are 1.7 s and 2.1 s at 44100 frames a second, that is 74970 and 92610 frames.
    QVERIFY2(Frames > 44100 * 17 / 10 && Frames <= 44100 * 21 / 10, qPrintable(QString::number(Frames)));
    for (size_t f = 0; f < Frames; ++f) QCOMPARE(Played[2 * f], Played[2 * f + 1]);
    // Measures the pitch on the left channel from its upward zero crossings. N crossings enclose N
    // - 1 periods, so 11 crossings over 1500 frames give 10 * 44100 / 1500 = 294 Hz. Fewer than
    // two give 0. First + Count must not go beyond the frames played.
    const auto Hz = [&Played](size_t First, size_t Count) {
      int Rises = 0;
      size_t FirstRise = 0, LastRise = 0;
      for (size_t f = First + 1; f < First + Count; ++f)
        if (Played[2 * (f - 1)] < 0 && Played[2 * f] >= 0) {
          if (Rises++ == 0) FirstRise = f;
          LastRise = f;
        }
      return Rises > 1 ? (Rises - 1) * 44100.0 / static_cast<double>(LastRise - FirstRise) : 0.0;
    };
    // The queued buffers start silent: the tone follows them.
    size_t First = 0;
    while (First < Frames && Played[2 * First] == 0 && Played[2 * First + 2] == 0) ++First;
    // Six blocks of 15 ms were asked for. 15 ms is 661.5 frames, rounded up to 662, so at most
    // 3972 silent frames come first. The tone's own first sample is sin(0) = 0, which is why the
    // search stops on the last zero and not on the first sound.
    QVERIFY(First <= 6 * 662);
    // Sample n is round(sin(n / p) * 5000), p = 24 shrinking by 0.99999 a sample.
    double P = 24.0;
    // P shrinks after each sample, so the formula is replayed from n = 0 and cannot be entered
    // midway. After 2000 samples P is about 23.5.
    for (size_t n = 0; n < 2000; ++n, P *= 0.99999)
      QCOMPARE(Played[2 * (First + n)], static_cast<int16_t>(std::nearbyint(std::sin(static_cast<double>(n) / P) * 5000.0)));
    // 44100 / (2 pi 24) = 292.4 Hz at the start; the first 33 ms read a little higher.
    const double Start = Hz(First, 1470), End = Hz(Frames - 4410, 4410);
    QVERIFY2(std::abs(Start - 292.4) < 8, qPrintable(QString::number(Start)));
    // The last 4410 frames are a tenth of a second; from 292 Hz at the start, they have to read
    // above about 438 Hz.
    QVERIFY2(End > Start * 1.5, qPrintable(QString::number(End)));
  }

  // "Test" on the PulseAudio page: the tone reaches the null sink's monitor, and the label
  // shows the frame counts the server asked for, within the 20 ms stream buffer.
  void audelinTestTone() {
    REQUIRE_RESOURCE(PulseHasSink("zorimvel_test"), "the PulseAudio null sink zorimvel_test");
    TDialogFixture F;
    TTempDir& Dir = F.Dir;
    TSetupForm& Form = F.Open();
    auto* List = Form.findChild<QListWidget*>("lbAudelinDevices");
    const auto Found = List->findItems("Zorimvel-Test-Sink", Qt::MatchExactly);
    // Exactly one match is required, since the next line takes the first without looking.
    QCOMPARE(Found.size(), 1);
    List->setCurrentItem(Found.first());
    const std::string Raw = Dir.File("monitor.raw");
    pid_t Recorder = -1;
    {
      posix_spawn_file_actions_t Actions;
      posix_spawn_file_actions_init(&Actions);
      // The recorder's standard output goes straight into the file, which is emptied first if it
      // exists.
      posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // --raw leaves out any file header, so the bytes can be read as samples from the very first
      // one. The null pointer ends the argument list.
      const char* Arguments[] = {"parec", "--device=zorimvel_test.monitor", "--format=s16le", "--rate=44100",
                                 "--channels=2", "--raw", "--latency-msec=10", nullptr};
      QCOMPARE(posix_spawnp(&Recorder, "parec", &Actions, nullptr, const_cast<char**>(Arguments), environ), 0);
      posix_spawn_file_actions_destroy(&Actions);
    }
    // Gives the recorder time to connect; a tone that began earlier would be missing from the
    // file.
    QThread::msleep(500);
    QTest::mouseClick(Form.findChild<QPushButton*>("btnTestAudelin"), Qt::LeftButton);
    // Lets what is still buffered reach the monitor before the recording is stopped.
    QThread::msleep(300);
    kill(Recorder, SIGINT);
    // Waits for the recorder to exit, so the file is no longer being written when it is read
    // below, and no finished child process is left behind.
    waitpid(Recorder, nullptr, 0);
    const QString Label = Form.findChild<QLabel*>("laWASAPIBufSize")->text();
    const QRegularExpressionMatch M = QRegularExpression("^(\\d+)\\.\\.\\.(\\d+) samples$").match(Label);
    QVERIFY2(M.hasMatch(), qPrintable(Label));
    const int Min = M.captured(1).toInt(), Max = M.captured(2).toInt();
    // 20 ms at 44100 frames a second are 882 frames, the most the server may ask for.
    QVERIFY(Min > 0 && Min <= Max && Max <= 882);
    std::ifstream In(Raw, std::ios::binary);
    std::vector<char> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // Integer division drops an odd byte at the end, should the recorder stop in the middle of a
    // sample.
    std::vector<int16_t> S(Bytes.size() / 2);
    std::memcpy(S.data(), Bytes.data(), S.size() * 2);
    int Loud = 0;
    for (size_t f = 0; f + 1 < S.size(); f += 2) {
      QCOMPARE(S[f], S[f + 1]);
      // The comparison adds 1 or 0. 2500 is half the tone's peak, and a sine is above half its
      // peak, in either direction, two thirds of the time: 2000 loud frames take some 3000 frames
      // of tone, about 70 ms.
      Loud += std::abs(S[f]) > 2500;
    }
    // A few thousand frames of the 5000-peak tone at least.
    QVERIFY2(Loud > 2000, qPrintable(QString::number(Loud)));
  }

  // The JACK list holds the server exactly when one answers jack_lsp.
  void jackListed() {
    TDialogFixture F;
    TSetupForm& Form = F.Open();
    // Asks the same question the list depends on, so the test holds on machines with and without a
    // JACK server.
    const bool Running = JackServerAnswers();
    auto* List = Form.findChild<QListWidget*>("lbJackDrivers");
    QCOMPARE(List->count(), Running ? 1 : 0);
    QCOMPARE(Form.findChild<QCheckBox*>("cbUseJack")->isEnabled(), Running);
    if (Running) QCOMPARE(List->item(0)->text(), QString("JACK"));
  }
};

// Makes the QApplication that the widgets need before it runs the slots. The class is declared in
// this .cpp, so the code moc generates for it is included right after.
QTEST_MAIN(SetupDialogTest)
#include "setup_dialog_test.moc"
