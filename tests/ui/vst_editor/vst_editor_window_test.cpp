// The effect editor window with the test plug-in on the offscreen platform: which editor
// a plug-in gets, the generic editor's size, the program menu's two naming methods and its
// columns, change detection, keeping programs in blocks and applying them once per run,
// the process-mode controls, and the plug-in closed under an open window.
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "app/config.h"
#include "app/ini_file.h"
#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "platform/message_sink.h"
#include "tests/effects/vst_test_plugin/test_plugin_probe.h"
#include "ui/vst_editor/kept_programs.h"
#include "ui/vst_editor/vst_editor_window.h"

namespace {

const std::string PluginFile = std::string(ZORIMVEL_VST_TEST_PLUGIN_DIR) + "/vst_test_plugin.so";

// The probe of the test plug-in (the loader shares one copy with the host).
class TProbe {
public:
  TProbe() {
    FHandle = dlopen(PluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto Get = reinterpret_cast<TTestPluginProbe* (*)()>(dlsym(FHandle, "ZorimvelTestPluginProbe"));
    FReset = reinterpret_cast<void (*)()>(dlsym(FHandle, "ZorimvelTestPluginReset"));
    FProbe = Get();
  }
  ~TProbe() { dlclose(FHandle); }
  void Reset() { FReset(); }
  TTestPluginProbe* operator->() const { return FProbe; }

private:
  void* FHandle = nullptr;
  void (*FReset)() = nullptr;
  TTestPluginProbe* FProbe = nullptr;
};

}  // namespace

class TVstEditorWindowTest : public QObject {
  Q_OBJECT
private:
  QTemporaryDir FDir;
  TProbe Probe;
  std::unique_ptr<TfVSTHost> Host;
  TRecordingMessageSink Messages;

  // The test plug-in in the first slot, as the probe is set now.
  TVSTPlugin* LoadSlot(int32_t Program = 0) {
    if (!OpenEffectSlot(PluginFile, true, ChorusBus, 1, Program)) return nullptr;
    return EffectSlot(ChorusBus);
  }
  std::string Ini() const { return ConfigPath; }
  std::string Section(int p) const { return KeptProgramSection("vst_test_plugin", p); }

private slots:
  void init() {
    ConfigPath = FDir.filePath("Zorimvel.ini").toStdString();
    std::ofstream(ConfigPath) << "[Options]\n";
    Probe.Reset();
    ResetSavedProgApplied();
    Host = std::make_unique<TfVSTHost>();
    Host->SetDefaults();
  }
  void cleanup() {
    ClearEffectSlot(ChorusBus);
    Host.reset();
  }

  void BlockSizes_data() {
    QTest::addColumn<int>("Size");
    QTest::addColumn<QList<int>>("Blocks");
    QTest::newRow("one byte") << 1 << QList<int>{1};
    QTest::newRow("4095") << 4095 << QList<int>{4095};
    QTest::newRow("4096") << 4096 << QList<int>{2048, 2048};
    QTest::newRow("8190") << 8190 << QList<int>{4095, 4095};
    QTest::newRow("8191") << 8191 << QList<int>{2730, 2730, 2731};
    QTest::newRow("10000") << 10000 << QList<int>{3333, 3333, 3334};
  }
  void BlockSizes() {
    QFETCH(int, Size);
    QFETCH(QList<int>, Blocks);
    const std::vector<int32_t> Got = KeptBlockSizes(Size);
    QCOMPARE(QList<int>(Got.begin(), Got.end()), Blocks);
  }

  // Which editor a plug-in gets, and what HasEditor says afterwards.
  void EditorKinds_data() {
    QTest::addColumn<int>("Editor");
    QTest::addColumn<bool>("OwnEditor");
    QTest::newRow("no editor") << int(TestNoEditor) << false;
    QTest::newRow("editor with bottom 0") << int(TestEditorBottomZero) << false;
    QTest::newRow("editor 400 x 200") << int(TestEditorSized) << true;
  }
  void EditorKinds() {
    QFETCH(int, Editor);
    QFETCH(bool, OwnEditor);
    Probe->Editor = Editor;
    TVSTPlugin* Plugin = LoadSlot();
    QVERIFY(Plugin != nullptr);
    QVERIFY(Plugin->HasEditor);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    QCOMPARE(W->EditorOpen(), OwnEditor);
    QCOMPARE(Plugin->HasEditor, OwnEditor);
    QCOMPARE(W->GenericEditorShown(), !OwnEditor);
    if (OwnEditor) {
      QVERIFY(W->EditorPanel()->minimumWidth() == 400 && W->EditorPanel()->minimumHeight() == 200);
      QVERIFY(W->width() >= 701);
      QCOMPARE(W->height(), 200 + W->TopPanelHeight());
      QVERIFY(Probe->EditIdles > 0);
    } else {
      QCOMPARE(W->GenericRowCount(), TestPluginParams);
      QCOMPARE(W->GenericLabelText(0), QString("Gain"));
      QCOMPARE(W->GenericValueText(0), QString("0.50 [x2]"));
      QCOMPARE(W->GenericSlider(0)->value(), 500);
      // Hidden and shown again: still no editor.
      W->hide();
      W->show();
      QCOMPARE(Plugin->HasEditor, false);
      QCOMPARE(W->EditorOpen(), false);
    }
    QCOMPARE(Probe->EditCloses, OwnEditor ? 0 : Probe->EditOpens > 0 ? 1 : 0);
    // The slot cleared with the window open: the editor is closed before the plug-in.
    QPointer<TVSTEWindow> Guard(W);
    ClearEffectSlot(ChorusBus);
    QCOMPARE(Probe->Closed, 1);
    if (OwnEditor) QCOMPARE(Probe->EditCloses, 1);
    QVERIFY(W->AEffect == nullptr);
    QTest::qWait(10);
    QVERIFY(Guard.isNull());
  }

  void HundredTwentyParametersScroll() {
    Probe->NumParams = 120;
    TVSTPlugin* Plugin = LoadSlot();
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    QCOMPARE(W->GenericRowCount(), 120);
    QCOMPARE(W->ScrollRange(), 2280);
    QCOMPARE(W->height(), 500 + W->TopPanelHeight() + 5);
    QCOMPARE(W->GenericLabelText(119), QString("P119"));
  }

  // The program menu: indexed names from VST 2.0 on, switching before, and switching for
  // the whole menu when an indexed name fails; columns of 32.
  void ProgramMenu_data() {
    QTest::addColumn<int>("Programs");
    QTest::addColumn<int>("VstVersion");
    QTest::addColumn<int>("FailAt");
    QTest::addColumn<bool>("Switched");
    QTest::addColumn<QList<int>>("Columns");
    QTest::newRow("2400, indexed names") << 8 << 2400 << -1 << false << QList<int>{0};
    QTest::newRow("2400, indexed names fail at 5") << 8 << 2400 << 5 << true << QList<int>{0};
    QTest::newRow("version 0 reads as 1") << 8 << 0 << -1 << true << QList<int>{0};
    QTest::newRow("70 programs") << 70 << 2400 << -1 << false << QList<int>{0, 32, 64};
  }
  void ProgramMenu() {
    QFETCH(int, Programs);
    QFETCH(int, VstVersion);
    QFETCH(int, FailAt);
    QFETCH(bool, Switched);
    QFETCH(QList<int>, Columns);
    Probe->NumPrograms = Programs;
    Probe->VstVersion = VstVersion;
    Probe->IndexedNamesFailAt = FailAt;
    TVSTPlugin* Plugin = LoadSlot(2);
    Probe->OpcodeCount = 0;
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    const QStringList Captions = W->ProgramCaptions();
    QCOMPARE(Captions.size(), Programs);
    for (int i = 0; i < Programs; ++i) QCOMPARE(Captions[i], QString::asprintf("%.3d: Program %d", i, i));
    const std::vector<int> Starts = W->ProgramColumnStarts();
    QCOMPARE(QList<int>(Starts.begin(), Starts.end()), Columns);
    int SetPrograms = 0;
    for (int i = 0; i < Probe->OpcodeCount; ++i) SetPrograms += Probe->Opcodes[i] == effSetProgram ? 1 : 0;
    // Switching visits every program once, then goes back (twice: the choice and the
    // remembered program); the indexed names switch only for that.
    QCOMPARE(SetPrograms, Switched ? Programs + 2 : 2);
    QCOMPARE(Plugin->GetProgram(), 2);
    QCOMPARE(W->CurrentProgramTag(), 2);
  }

  // A slider moved marks the program changed at the next tick; saving keeps it in blocks
  // and clears the mark; the next run applies it once when the slot loads and the caption
  // says so.
  void ChangedSavedAndAppliedNextRun_data() {
    QTest::addColumn<bool>("Chunks");
    QTest::addColumn<QString>("Blocks");
    QTest::newRow("parameters") << false << "12";
    QTest::newRow("10000-byte program chunks") << true << "3333,3333,3334";
  }
  void ChangedSavedAndAppliedNextRun() {
    QFETCH(bool, Chunks);
    QFETCH(QString, Blocks);
    Probe->ProgramChunks = Chunks;
    Probe->ProgramChunkBytes = Chunks ? 10000 : 0;
    TVSTPlugin* Plugin = LoadSlot(1);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    W->Tick();  // the reference copy
    QVERIFY(!W->ProgramChanged(1));
    QVERIFY(!W->SaveEnabled());
    W->GenericSlider(0)->setValue(900);
    QCOMPARE(Plugin->GetParameter(0), 0.9f);
    QCOMPARE(W->GenericValueText(0), QString("0.90 [x2]"));
    W->Tick();
    QVERIFY(W->ProgramChanged(1));
    QVERIFY(W->SaveEnabled());
    QVERIFY(W->windowTitle().endsWith(" - Program has changed"));
    W->SaveProgram();
    QVERIFY(!W->ProgramChanged(1));
    QVERIFY(!W->SaveEnabled() && W->DeleteEnabled());
    TIniFile File(Ini());
    QCOMPARE(QString::fromStdString(File.ReadString(Section(1), "Blocks", "")), Blocks);
    QCOMPARE(File.ReadString(Section(1), "Name", ""), std::string("Program 1"));
    W->Tick();
    QVERIFY(!W->ProgramChanged(1));  // the saved data is the new reference

    // The next run: a new plug-in at its defaults, the kept program applied at loading.
    ClearEffectSlot(ChorusBus);
    ResetSavedProgApplied();
    Plugin = LoadSlot(1);
    QCOMPARE(Plugin->GetParameter(0), 0.5f);
    QVERIFY(ApplySavedProgram(*Plugin, 1, Ini()));
    QCOMPARE(Plugin->GetParameter(0), 0.9f);
    W = OpenEffectEditor(*Plugin, nullptr);
    QCOMPARE(W->windowTitle(), QString("vst_test_plugin (saved prog)"));
    // Chosen again in this run: not applied a second time, so a change made since stays.
    Plugin->SetParameter(0, 0.3f);
    W->SelectProgram(1);
    QCOMPARE(Plugin->GetParameter(0), 0.3f);
  }

  // Kept data is applied when a program is chosen the first time in a run, unless it was
  // changed since; "Delete saved" removes it and leaves the sound as it is.
  void AppliedAtProgramChoiceAndDeleted() {
    TVSTPlugin* Plugin = LoadSlot(0);
    Plugin->SetProgram(3);
    Plugin->SetParameter(0, 0.8f);
    SaveKeptProgram(Ini(), "vst_test_plugin", 3, "Loud", ProgramSnapshot(*Plugin));
    Plugin->SetParameter(0, 0.5f);
    Plugin->SetProgram(0);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    QVERIFY(!SavedProgApplied(ChorusBus, 3));
    W->SelectProgram(3);
    QCOMPARE(Plugin->GetParameter(0), 0.8f);
    QCOMPARE(QString::fromStdString(Plugin->GetProgramName()), QString("Loud"));
    QVERIFY(SavedProgApplied(ChorusBus, 3));
    QVERIFY(W->DeleteEnabled());
    QCOMPARE(W->GenericSlider(0)->value(), 800);
    QTimer::singleShot(0, [] {
      for (QWidget* Box : QApplication::topLevelWidgets())
        if (auto* M = qobject_cast<QMessageBox*>(Box)) M->accept();
    });
    W->DeleteSavedProgram();
    QVERIFY(!KeptProgramExists(Ini(), "vst_test_plugin", 3));
    QVERIFY(!W->DeleteEnabled());
    QCOMPARE(Plugin->GetParameter(0), 0.8f);
  }

  // What makes kept data unusable: false, and the plug-in keeps its data.
  void UnusableKeptData_data() {
    QTest::addColumn<QString>("Blocks");
    QTest::addColumn<QString>("Block0");
    QTest::addColumn<bool>("Marked");
    QTest::newRow("block shorter than listed") << "12" << "0000803F0000" << true;
    QTest::newRow("block longer than listed") << "4" << "0000803F00000000" << true;
    QTest::newRow("block missing") << "4,4" << "0000803F" << true;
    QTest::newRow("no blocks") << "" << "0000803F" << false;
    QTest::newRow("sizes of 0") << "0" << "" << false;
    QTest::newRow("size no number") << "x" << "0000803F" << false;
  }
  void UnusableKeptData() {
    QFETCH(QString, Blocks);
    QFETCH(QString, Block0);
    QFETCH(bool, Marked);
    {
      TIniFile File(Ini());
      File.WriteString(Section(0), "Name", "Kept");
      File.WriteString(Section(0), "Blocks", Blocks.toStdString());
      File.WriteString(Section(0), "Block0", Block0.toStdString());
    }
    TVSTPlugin* Plugin = LoadSlot(0);
    QVERIFY(!ApplySavedProgram(*Plugin, 0, Ini()));
    QCOMPARE(Plugin->GetParameter(0), 0.5f);
    QCOMPARE(SavedProgApplied(ChorusBus, 0), Marked);
    QVERIFY(!ApplySavedProgram(*Plugin, -1, Ini()));
    QVERIFY(!ApplySavedProgram(*Plugin, 2, Ini()));  // no section
  }

  void ModeControlsAndReset() {
    TVSTPlugin* Plugin = LoadSlot(0);
    TVSTEWindow* W = OpenEffectEditor(*Plugin, nullptr);
    auto* Replace = W->findChild<QRadioButton*>("rbReplace");
    auto* Mix = W->findChild<QRadioButton*>("rbMix");
    auto* Active = W->findChild<QCheckBox*>("cbActive");
    QVERIFY(Replace->isChecked() && Active->isChecked());
    Mix->click();
    QCOMPARE(Plugin->Instance.load(), uint16_t{0});
    Replace->click();
    QCOMPARE(Plugin->Instance.load(), uint16_t{1});
    Active->click();
    QVERIFY(!Plugin->inUse.load());
    W->findChild<QPushButton*>("btnPanic")->click();
    QCOMPARE(Probe->MainsOff, 1);
    QCOMPARE(Probe->MainsOn, 1);
    QVERIFY(W->isVisible());
    QTest::keyClick(W, Qt::Key_Escape);
    QVERIFY(!W->isVisible());
    // The same slot's "Edit" shows the same window.
    QCOMPARE(OpenEffectEditor(*Plugin, nullptr), W);
    QVERIFY(W->isVisible());
  }
};

QTEST_MAIN(TVstEditorWindowTest)
#include "vst_editor_window_test.moc"
