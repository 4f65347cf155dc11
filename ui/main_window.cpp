/*
 * Builds the main window, its menus and its tray icon, and ties them to the engine. The
 * constructor creates the widgets mostly without texts, copies the configuration into them and
 * lets SetLanguage fill in the words. Commands from buttons, tray and hotkeys meet in methods such
 * as Play, Stop and Exit, and ShowState redraws what depends on FPlaying. In the other direction,
 * engine reports wait in FMailbox until its eventfd wakes DrainMailbox. The start sequence calls
 * the small question methods, and StartDone then registers the hotkeys. Exit waits for the engine
 * before WriteSettingsAndQuit saves the state.
 */
#include "ui/main_window.h"

#include "ui/keyboard/keyboard_form.h"
#include "ui/overrides/override_dialog.h"
#include "ui/update/update_dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "app/ini_file.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "engine/track_table.h"
#include "platform/hotkeys.h"
#include "engine/render.h"
#include "platform/log.h"
#include "platform/midi_input.h"
#include "platform/single_instance.h"
#include "ui/dialogs.h"
#include "ui/languages.h"
#include "ui/portal_hotkeys.h"
#include "ui/vst_editor/vst_editor_window.h"

namespace {

// Days since 30 December 1899, as "Last version check 2" stores dates.
double DaysSince1899(const QDateTime& When) {
  // 25569 is the number of days from that date to the Unix epoch. The count is in UTC and keeps
  // the time of day as a fraction: noon on the first day of the epoch is 43200000 / 86400000 +
  // 25569 = 25569.5.
  return static_cast<double>(When.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

QIcon TrayImage(bool Playing) {
  return QIcon(Playing ? ":/zorimvel/tray-playing.svg" : ":/zorimvel/tray-sleeping.svg");
}

}  // namespace

void InitUiResources() {
  // The icons live in a static library, whose resources the linker does not register.
  static const bool Done = [] {
    // This macro cannot be used inside a namespace, so the function has to stay at global scope.
    // The static initialiser runs it once, however often InitUiResources is called.
    Q_INIT_RESOURCE(zorimvel);
    return true;
  }();
  (void)Done;
}

// The order of the steps matters. Widgets, menus and tray come first because restoring the
// configuration writes into them, and SetLanguage ends in ShowState, which touches the actions of
// the tray menu too.
TMainForm::TMainForm(const TDesktopOptions& Options) {
  TLogScope Scope("TMainForm.FormCreate");
  setObjectName("MainForm");
  // A fixed border without close, minimise or maximise buttons: the program lives on
  // while the window is away, and only "E&XIT" ends it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Has to precede the first QIcon with a ":/zorimvel/" path, which would otherwise find no image.
  InitUiResources();
  setWindowIcon(QIcon(":/zorimvel/zorimvel.svg"));
  FVersion = ProgramVersion();
  BuildWindow();
  BuildMenus();
  BuildTray();
  if (TrayIcon1 != nullptr) {
    TrayIcon1->setIcon(QIcon(":/zorimvel/tray-loading.svg"));
    TrayIcon1->setToolTip("Zorim - loading ....");
  }
  // When the configuration cannot be read, the constructor ends here without reaching the line
  // that sets FCreated. WriteSettingsAndQuit tests that flag, so default widget values do not
  // overwrite the user's settings.
  if (!FEngine.ReadConfiguration(Options.Ini)) return;
  const TZorimvelConfig& C = FEngine.Config();
  if (!FEngine.DefaultBankFile().empty()) FEngine.LoadDefaultBank();
  FEngine.RestoreEffectSlots();
  FTracks->ShowMuteStates();
  // The signals are connected already, so setting the controls also tells the engine. A new check
  // box is off and toggled fires on a change, so a stored "off" sends nothing.
  cbReverb->setChecked(C.ReverbOn);
  FPresetButtons[static_cast<size_t>(std::clamp(C.ReverbPreset, 0, 5))]->setChecked(true);
  // A negative coordinate in either direction leaves the placing of the window to the window
  // manager.
  if (C.FormLeft >= 0 && C.FormTop >= 0) move(C.FormLeft, C.FormTop);
  tbLatency->setValue(std::clamp(C.NumBuffers, 0, 10));
  // Set before the fields of FVolumes, not after. BuildWindow left the box checked, so a stored
  // "off" fires toggled, which runs SetSync and ApplyVolumes on the old volumes; the assignments
  // below then have the last word.
  cbLockLR->setChecked(C.SyncLR);
  FVolumes.Sync = C.SyncLR;
  FVolumes.Left = C.LVolLevel;
  FVolumes.Right = C.RVolLevel;
  ApplyVolumes();
  FAutostart = C.StartUp;
  // SetLanguage uses the number minus one as an array index, so anything outside 1..5 is replaced
  // by 1 here.
  SetLanguage(C.Language >= 1 && C.Language <= 5 ? C.Language : 1);

  // The descriptor stays readable until Drain reads the eventfd, so DrainMailbox has to drain on
  // each activation or the notifier would fire again without end.
  FMailboxNotifier = new QSocketNotifier(FMailbox.EventFd(), QSocketNotifier::Read, this);
  connect(FMailboxNotifier, &QSocketNotifier::activated, this, &TMainForm::DrainMailbox);
  FExitTimer = new QTimer(this);
  FExitTimer->setInterval(100);
  // Started by Exit. Asking every 100 ms instead of blocking keeps the window responsive while the
  // engine's threads end.
  connect(FExitTimer, &QTimer::timeout, this, [this] {
    if (TEngineLink::Running()) return;
    FExitTimer->stop();
    WriteSettingsAndQuit();
  });
  // Creating the dialog restores the effect slots, so the first Play has them.
  FSetup = new TSetupForm(this, *this);
  connect(FSetup, &TSetupForm::OverridesRequested, this, [this] { ShowPresetOverrideDialog(FSetup); });
  // The dialog's slot 0 means the ChorusBus effect and any other number the ReverbBus one. An
  // empty slot opens no editor.
  connect(FSetup, &TSetupForm::EditEffectRequested, this, [this](int Slot) {
    if (TVSTPlugin* Plugin = EffectSlot(Slot == 0 ? ChorusBus : ReverbBus); Plugin != nullptr) OpenEffectEditor(*Plugin, FSetup);
  });
  FPortTimer = new QTimer(this);
  FPortTimer->setInterval(5000);
  connect(FPortTimer, &QTimer::timeout, this, [this] {
    // Ports are not checked before StartDone has run, during exit, or while the options are open;
    // OpenOptions refreshes the device list itself.
    if (FStarted && !FExiting && !FSetup->isVisible()) FSetup->CheckMidiPorts();
  });
  FPortTimer->start();
  FCreated = true;
}

TMainForm::~TMainForm() {
  // After a normal exit this is the second call, since WriteSettingsAndQuit makes the first, so
  // UnregisterAll has to bear being repeated. The book is absent if the start never reached
  // StartDone.
  if (FHotkeyBook) FHotkeyBook->UnregisterAll();
}

// Most texts are left empty here and set by UpdateStrings. A new widget with words on it needs its
// line there as well, or it stays blank.
void TMainForm::BuildWindow() {
  auto* Tools = addToolBar("Main");
  Tools->setObjectName("MainToolBar");
  Tools->setMovable(false);
  Tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto MakeTool = [&](const char* Name, const char* Icon) {
    auto* B = new QToolButton;
    B->setObjectName(Name);
    B->setIcon(QIcon(Icon));
    B->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Tools->addWidget(B);
    return B;
  };
  btnClose = MakeTool("btnClose", ":/zorimvel/hide.svg");
  btnSetup = MakeTool("btnSetup", ":/zorimvel/options.svg");
  btnRecord = MakeTool("btnRecord", ":/zorimvel/play.svg");
  btnExit = MakeTool("btnExit", ":/zorimvel/exit.svg");
  connect(btnClose, &QToolButton::clicked, this, &TMainForm::HideWindow);
  // The lambda drops the bool that clicked carries. Connected directly, it would convert to the
  // Page argument, and false would ask for page 0 instead of the default.
  connect(btnSetup, &QToolButton::clicked, this, [this] { OpenOptions(); });
  connect(btnRecord, &QToolButton::clicked, this, &TMainForm::PlayOrSleep);
  connect(btnExit, &QToolButton::clicked, this, &TMainForm::Exit);

  auto* Central = new QWidget;
  auto* Columns = new QHBoxLayout(Central);
  FTracks = new TTrackListPanel(*this);
  FTracks->setObjectName("TrackList");
  Columns->addWidget(FTracks, 1);

  auto* Right = new QVBoxLayout;
  gbVolume = new QGroupBox;
  auto* Volume = new QGridLayout(gbVolume);
  auto MakeSlider = [](const char* Name) {
    auto* S = new QSlider(Qt::Vertical);
    S->setObjectName(Name);
    S->setRange(0, 300);
    S->setPageStep(10);
    S->setValue(100);
    S->setTickPosition(QSlider::TicksBothSides);
    S->setTickInterval(100);
    S->setMinimumHeight(150);
    return S;
  };
  tbPlayVolumeL = MakeSlider("tbPlayVolumeL");
  tbPlayVolumeR = MakeSlider("tbPlayVolumeR");
  auto MakeMeter = [](const char* Name) {
    auto* M = new QProgressBar;
    M->setObjectName(Name);
    M->setOrientation(Qt::Vertical);
    M->setRange(0, 100);
    M->setValue(0);
    M->setTextVisible(false);
    M->setFixedWidth(14);
    return M;
  };
  barLeft = MakeMeter("barLeft");
  barRight = MakeMeter("barRight");
  auto* Scale = new QVBoxLayout;
  // The labels read 300, 200, 100 and 0, one for each tick of the sliders (range 0..300, interval
  // 100). Stretches go between the labels and not after the last, which keeps the two ends level
  // with the ends of the scale.
  for (int i = 0; i < 4; ++i) {
    FScaleLabels[static_cast<size_t>(i)] = new QLabel(QString::number(300 - 100 * i));
    Scale->addWidget(FScaleLabels[static_cast<size_t>(i)], 0, Qt::AlignHCenter);
    if (i < 3) Scale->addStretch();
  }
  auto* Meters = new QHBoxLayout;
  Meters->addStretch();
  Meters->addWidget(barLeft);
  Meters->addWidget(tbPlayVolumeL);
  Meters->addLayout(Scale);
  Meters->addWidget(tbPlayVolumeR);
  Meters->addWidget(barRight);
  Meters->addStretch();
  Volume->addLayout(Meters, 0, 0);
  cbLockLR = new QCheckBox;
  cbLockLR->setObjectName("cbLockLR");
  cbLockLR->setChecked(true);
  Volume->addWidget(cbLockLR, 1, 0);
  // Connected after MakeSlider has set 100, so building the window sends no volume to the engine.
  connect(tbPlayVolumeL, &QSlider::valueChanged, this, &TMainForm::SetLeftVolume);
  connect(tbPlayVolumeR, &QSlider::valueChanged, this, &TMainForm::SetRightVolume);
  connect(cbLockLR, &QCheckBox::toggled, this, [this](bool On) {
    FVolumes.SetSync(On);
    ApplyVolumes();
  });
  Right->addWidget(gbVolume);

  EffectsPages = new QTabWidget;
  EffectsPages->setObjectName("EffectsPages");
  // Every tab stays readable: the column grows with the longest language instead of
  // hiding tabs behind scroll arrows.
  EffectsPages->setUsesScrollButtons(false);
  EffectsPages->setElideMode(Qt::ElideNone);
  auto* ReverbTab = new QWidget;
  auto* ReverbLayout = new QVBoxLayout(ReverbTab);
  cbReverb = new QCheckBox;
  cbReverb->setObjectName("cbReverb");
  ReverbLayout->addWidget(cbReverb);
  rgMVerbPresets = new QGroupBox;
  auto* Presets = new QGridLayout(rgMVerbPresets);
  for (int i = 0; i < 6; ++i) {
    auto* B = new QRadioButton;
    FPresetButtons[static_cast<size_t>(i)] = B;
    Presets->addWidget(B, i / 3, i % 3);
    // Choosing another preset fires toggled twice, once for the button going off and once for the
    // one going on. Only the second selects a preset.
    connect(B, &QRadioButton::toggled, this, [this, i](bool On) {
      if (On) FEngine.SelectReverbPreset(i);
    });
  }
  ReverbLayout->addWidget(rgMVerbPresets);
  ReverbLayout->addStretch();
  connect(cbReverb, &QCheckBox::toggled, this, [this](bool On) { FEngine.SetReverbOn(On); });

  auto* VstTab = new QWidget;
  auto* Vst = new QGridLayout(VstTab);
  laFirst = new QLabel;
  laSecond = new QLabel;
  stChorusFx = new QLabel;
  stReverbFx = new QLabel;
  btnEditChorusFx = new QPushButton;
  btnEditReverbFx = new QPushButton;
  btnEditChorusFx->setObjectName("btnEditChorusFx");
  btnEditReverbFx->setObjectName("btnEditReverbFx");
  for (auto [B, Bus] : {std::pair{btnEditChorusFx, ChorusBus}, std::pair{btnEditReverbFx, ReverbBus}}) {
    // Bus is copied by an explicit capture because a structured binding cannot portably be
    // captured by name in C++17. The slot is looked up at the click, so an effect loaded or
    // removed since then is taken into account.
    connect(B, &QPushButton::clicked, this, [this, Bus = Bus] {
      if (TVSTPlugin* Plugin = EffectSlot(Bus); Plugin != nullptr) OpenEffectEditor(*Plugin, this);
    });
  }
  Vst->addWidget(laFirst, 0, 0);
  Vst->addWidget(stChorusFx, 0, 1);
  Vst->addWidget(btnEditChorusFx, 0, 2);
  Vst->addWidget(laSecond, 1, 0);
  Vst->addWidget(stReverbFx, 1, 1);
  Vst->addWidget(btnEditReverbFx, 1, 2);
  Vst->setColumnStretch(1, 1);
  Vst->setRowStretch(2, 1);

  FLatencyTab = new QWidget;
  auto* LatencyLayout = new QVBoxLayout(FLatencyTab);
  gbLatency = new QGroupBox;
  auto* L = new QHBoxLayout(gbLatency);
  tbLatency = new QSlider(Qt::Horizontal);
  tbLatency->setObjectName("tbLatency");
  tbLatency->setRange(0, 10);
  tbLatency->setPageStep(1);
  laLatency = new QLabel("000 ms");
  laLatency->setObjectName("laLatency");
  L->addWidget(tbLatency, 1);
  L->addWidget(laLatency);
  LatencyLayout->addWidget(gbLatency);
  LatencyLayout->addStretch();
  // The engine gets the count first, then the label is worked out again from the new slider
  // position.
  connect(tbLatency, &QSlider::valueChanged, this, [this](int Position) {
    TEngineLink::SetNumBuffers(Position);
    UpdateLatency();
  });

  // UpdateStrings names the tabs by index 0 to 3, so a change of this order has to be made there
  // too.
  EffectsPages->addTab(ReverbTab, QString());
  EffectsPages->addTab(VstTab, QString());
  EffectsPages->addTab(FTracks->TrackTab(), QString());
  EffectsPages->addTab(FLatencyTab, QString());
  Right->addWidget(EffectsPages, 1);
  Columns->addLayout(Right);

  auto* Page = new QWidget;
  auto* PageLayout = new QVBoxLayout(Page);
  PageLayout->setContentsMargins(0, 0, 0, 0);
  PageLayout->addWidget(Central, 1);
  auto* Bottom = new QHBoxLayout;
  btnKeyboard = new QPushButton;
  btnKeyboard->setObjectName("btnKeyboard");
  btnReset = new QPushButton;
  btnReset->setObjectName("btnReset");
  Bottom->setContentsMargins(9, 0, 9, 4);
  Bottom->addStretch();
  Bottom->addWidget(btnKeyboard);
  Bottom->addWidget(btnReset);
  PageLayout->addLayout(Bottom);
  setCentralWidget(Page);
  // Ctrl+K reaches the keyboard without the mouse (a shortcut of the window: the
  // button's own would give way to the mnemonic of its translated text).
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this), &QShortcut::activated, this,
          &TMainForm::OpenKeyboard);
  connect(btnKeyboard, &QPushButton::clicked, this, &TMainForm::OpenKeyboard);
  connect(btnReset, &QPushButton::clicked, this, &TMainForm::ResetControllers);
  statusBar()->setObjectName("StatusBar");
}

// Menus and actions are created without texts, like the widgets, and get them from UpdateStrings.
void TMainForm::BuildMenus() {
  FFileMenu = menuBar()->addMenu(QString());
  FSelectBank = FFileMenu->addAction(QString(), this, [this] {
    ChooseDefaultBank();
  });
  // The dialog gets this window as parent only while it is visible; opened with the window hidden
  // in the tray, it stands on its own.
  FOverrides = FFileMenu->addAction(QString(), this, [this] { ShowPresetOverrideDialog(isVisible() ? this : nullptr); });
  FMoreBanks = FFileMenu->addAction(QString(), this, [this] { OpenOptions(PageSoundFonts); });
  FAbout = FFileMenu->addAction(QString(), this, &TMainForm::ShowAbout);
  FOptionsMenu = menuBar()->addMenu(QString());
  // In the same order as the page names in UpdateStrings: entry i opens the page whose title is
  // text i.
  const int Pages[5] = {PagePorts, PageSoundFonts, PageEngine, PageEffects, PageHotkeys};
  for (int i = 0; i < 5; ++i)
    FOptionPages[static_cast<size_t>(i)] = FOptionsMenu->addAction(QString(), this, [this, Page = Pages[i]] { OpenOptions(Page); });
  FLanguageMenu = menuBar()->addMenu(QString());
  auto* Group = new QActionGroup(this);
  for (int i = 0; i < 5; ++i) {
    QAction* A = FLanguageMenu->addAction(QString());
    A->setCheckable(true);
    A->setObjectName(QStringLiteral("Language%1").arg(i + 1));
    Group->addAction(A);
    // Connected to triggered, which a click sends, and not to toggled, which setChecked sends too.
    // SetLanguage checks the action itself and would otherwise call itself again. Action i stands
    // for language number i + 1.
    connect(A, &QAction::triggered, this, [this, i] { SetLanguage(i + 1); });
    FLanguageActions[static_cast<size_t>(i)] = A;
  }
}

void TMainForm::BuildTray() {
  // The menu is built even on a desktop without a notification area, because ShowState and
  // UpdateStrings use its actions without asking whether there is an icon.
  PopupMenu1 = new QMenu(this);
  FRun = PopupMenu1->addAction(QString(), this, &TMainForm::Play);
  FStop = PopupMenu1->addAction(QString(), this, &TMainForm::Stop);
  FPanic = PopupMenu1->addAction(QString(), this, &TMainForm::Panic);
  FResetControllers = PopupMenu1->addAction(QString(), this, &TMainForm::ResetControllers);
  PopupMenu1->addSeparator();
  FShowList = PopupMenu1->addAction(QString(), this, &TMainForm::ShowWindowToFront);
  QFont Bold = FShowList->font();
  Bold.setBold(true);
  FShowList->setFont(Bold);  // the default item, as a double click on the icon
  FTrayOptions = PopupMenu1->addAction(QString(), this, [this] { OpenOptions(); });
  FTrayAbout = PopupMenu1->addAction(QString(), this, &TMainForm::ShowAbout);
  PopupMenu1->addSeparator();
  FTrayExit = PopupMenu1->addAction(QString(), this, &TMainForm::Exit);
  // Enabled step by step later: the engine items by StartEngine, ShowSleeping and ShowState, the
  // window and options items by StartDone. "Reset Controllers" can stay enabled because
  // ResetControllers returns at once when no engine runs.
  for (QAction* A : {FRun, FStop, FPanic, FShowList, FTrayOptions}) A->setEnabled(false);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    LogLine("no notification area: the window stays reachable and Hide minimises it");
    return;
  }
  TrayIcon1 = new QSystemTrayIcon(TrayImage(false), this);
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
    // A single click arrives as Trigger, and both kinds bring the window up. Other reasons, such
    // as the click that opens the context menu, are passed over.
    if (Reason == QSystemTrayIcon::DoubleClick || Reason == QSystemTrayIcon::Trigger) ShowWindowToFront();
  });
  TrayIcon1->show();
}

bool TMainForm::ShowAtStart() const {
  // The window stays hidden at the start only if autostart is on, the configuration does not ask
  // for the window, and there is a tray icon to bring it back. FAutostart is the live value, so an
  // answer given during the start sequence counts.
  return !FAutostart || FEngine.Start().Config.ShowAtStartUp || TrayIcon1 == nullptr;
}

// --- Start message -------------------------------------------------------------------

bool TMainForm::MsgStart() { return RunStartSequence(*this, FVersion) == TStartResult::Running; }

bool TMainForm::AnotherInstanceRuns() {
  FInstance = std::make_unique<TSingleInstance>(TSingleInstance::DefaultLockPath());
  // The instance object is kept in a member so that it outlives this call. The flag matters at the
  // end too: with another copy running, WriteSettingsAndQuit leaves the shared configuration file
  // alone.
  FAnotherInstance = !FInstance->Acquired();
  return FAnotherInstance;
}

void TMainForm::ShowAlreadyRunning() {
  LogLine("another copy runs: ending");
  QMessageBox::information(nullptr, "Zorimvel", tr("Zorimvel is already running"));
}

bool TMainForm::MidiInputDeviceExists() { return TEngineLink::MidiInputDeviceExists(); }

void TMainForm::ShowNoMidiDevice() {
  LogLine("no MIDI input device: ending");
  QMessageBox::critical(
      nullptr, "Zorimvel",
      tr("Zorimvel needs at least one MIDI input port to play from, and this computer has none.\n\n"
         "Load the ALSA sequencer (as root: modprobe snd-seq) or start a JACK server (for example with "
         "qjackctl or PipeWire's JACK), then start Zorimvel again. Other programs can then send MIDI to "
         "Zorimvel's own input port."));
}

// Asks for the bank that is loaded, not the one that is configured, so a configured file that did
// not load still counts as missing.
bool TMainForm::DefaultBankExists() { return !FEngine.LoadedBankFile().empty(); }

void TMainForm::ChooseDefaultBank() {
  const QString File = QFileDialog::getOpenFileName(this, tr("Select default SoundFont"), QString(),
                                                    tr("SoundFont banks (*.sf2 *.SF2 *.dls *.DLS)"));
  // The name is empty when the user cancels, and the present bank then stays.
  if (!File.isEmpty()) FEngine.ChangeDefaultBank(File.toStdString());
}

bool TMainForm::AskRetryDefaultBank() {
  return QMessageBox::critical(nullptr, "Zorimvel", tr("Please select a default SoundFont now or Abort the program!"),
                               QMessageBox::Abort | QMessageBox::Retry) == QMessageBox::Retry;
}

bool TMainForm::FirstRun() { return ConfigIsNew; }

void TMainForm::ShowHints() {
  THintsForm Hints(nullptr);
  Hints.exec();
}

double TMainForm::LastVersionCheck() {
  // A missing entry reads as the present moment, so no time seems to have passed since the last
  // check.
  return TIniFile(ConfigPath).ReadFloat("Files", "Last version check 2", Today());
}

double TMainForm::Today() { return DaysSince1899(QDateTime::currentDateTime()); }

QString TMainForm::StoredCurrentVersion() {
  return QString::fromStdString(TIniFile(ConfigPath).ReadString("Files", "Current version", ""));
}

void TMainForm::StoreCurrentVersion(const QString& Version) {
  TIniFile(ConfigPath).WriteString("Files", "Current version", Version.toStdString());
}

void TMainForm::ShowWhatsNew() {
  TNewOptionsForm News(nullptr, WhatsNewFile());
  News.setWindowTitle(tr("Zorimvel - New features in this version (%1)").arg(FVersion));
  News.exec();
}

namespace {

// What the update check borrows from the main window: the version, the server, the date
// record and the way out.
class TMainUpdateHost final : public TUpdateHost {
public:
  TMainUpdateHost(TMainForm& Form, QString Version, std::string Server)
      : FForm(Form), FVersion(std::move(Version)), FServer(std::move(Server)) {}
  std::string ProgramVersion() const override { return FVersion.toStdString(); }
  // The second member of TUpdateServer is left at its empty default; only the configured server is
  // passed on.
  TUpdateServer UpdateServer() const override { return TUpdateServer{FServer, {}}; }
  void VersionChecked(double Today) override {
    // The same key and the same day count that LastVersionCheck reads.
    TIniFile(ConfigPath).WriteFloat("Files", "Last version check 2", Today);
  }
  // Exit may return before the program has ended: with the engine running it starts FExitTimer and
  // the rest follows from the event loop. Code after this call still runs.
  void ExitProgram() override { FForm.Exit(); }

private:
  TMainForm& FForm;
  QString FVersion;
  std::string FServer;
};

}  // namespace

bool TMainForm::RunQuietUpdateCheck() {
  // The quiet check says nothing unless there is something to download.
  TMainUpdateHost Host(*this, FVersion, FEngine.Config().UpdateServer);
  // Host lives on the stack and holds a reference to this form, so the check has to be done with
  // it when the call returns.
  return RunUpdateCheck(nullptr, false, Host);
}

bool TMainForm::Autostart() { return FAutostart; }

bool TMainForm::AskAutostart() {
  return QMessageBox::question(nullptr, "Zorimvel", tr("Do you want to start the engine now and switch on autostart?"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMainForm::SwitchOnAutostart() {
  FAutostart = true;
  // Written at once, because the settings that WriteSettingsAndQuit collects do not include
  // autostart.
  TIniFile(ConfigPath).WriteBool("Options", "Start up", true);
}

void TMainForm::StartEngine() {
  Play();
  // Enabled even if Play failed; ShowState would do it only for a playing engine.
  FPanic->setEnabled(true);
}

void TMainForm::ShowSleeping() {
  // Has to come before ShowState. Until FStarted is set, ShowState keeps "Run" enabled only if it
  // is enabled already.
  FRun->setEnabled(true);
  ShowState();
}

void TMainForm::StartDone() {
  FShowList->setEnabled(true);
  FTrayOptions->setEnabled(true);
  ShowState();
  // On Wayland only the desktop portal hands out global shortcuts; an X grab through
  // XWayland would see keys only while an X window has the focus.
  const char* Wayland = std::getenv("WAYLAND_DISPLAY");
  // The value is tested for being empty as well, since a variable that is set but empty names no
  // Wayland display. If the portal gives nothing, FHotkeys stays null and the next line tries the
  // other way.
  if (Wayland != nullptr && *Wayland != '\0') FHotkeys = TPortalHotkeys::Open([this](int Id) { OnHotkey(Id); });
  if (!FHotkeys) FHotkeys = TGlobalHotkeys::Open();
  // FHotkeys can still be null here, when neither way opened. The book is created all the same and
  // keeps the two keys for HotkeyKey; the notifier further down is then left out. The callback
  // stores a key in the configuration, with 1 going to "Hotkey 1" and any other number to "Hotkey
  // 2".
  FHotkeyBook = std::make_unique<THotkeyBook>(FHotkeys.get(), [](int Which, int Key) {
    TIniFile(ConfigPath).WriteInteger("Options", Which == 1 ? "Hotkey 1" : "Hotkey 2", Key);
  });
  FHotkeyBook->Key1 = FEngine.Config().Hotkey1;
  FHotkeyBook->Key2 = FEngine.Config().Hotkey2;
  // Save is false because both keys have just come from the configuration.
  CreateHotkey(HotkeyShowWindow, FHotkeyBook->Key1, false);
  CreateHotkey(HotkeyResetControllers, FHotkeyBook->Key2, false);
  if (FHotkeys && FHotkeys->EventFd() >= 0) {
    FHotkeyNotifier = new QSocketNotifier(FHotkeys->EventFd(), QSocketNotifier::Read, this);
    connect(FHotkeyNotifier, &QSocketNotifier::activated, this,
            [this] { FHotkeys->Dispatch([this](int Id) { OnHotkey(Id); }); });
    // Events read while registering wait in the connection's queue already.
    QTimer::singleShot(0, this, [this] { FHotkeys->Dispatch([this](int Id) { OnHotkey(Id); }); });
  }
  // Set last: from here on the port timer does its checks, and ShowState enables "Run" whenever
  // the engine sleeps.
  FStarted = true;
}

// --- Engine --------------------------------------------------------------------------

void TMainForm::PlayOrSleep() {
  if (FPlaying)
    Stop();
  else
    Play();
}

void TMainForm::Play() {
  if (FPlaying) return;
  // The engine writes its reports into FMailbox from its own thread, so the mailbox has to outlive
  // the run. On failure FPlaying stays false and the window goes on showing "Sleeping".
  if (!FEngine.Play(&FMailbox)) {
    ShowState();
    return;
  }
  FPlaying = true;
  FSetup->RememberMidiPorts();
  // Forgetting the presets shown in the last run makes each track that has one count as changed at
  // the next ShowChangedPresets.
  FShownPresets.fill(nullptr);
  ShowState();
}

void TMainForm::Stop() {
  if (!FPlaying) return;
  // The engine's threads may still be ending when this returns. Callers that need the ports
  // closed, such as RestartEngine, wait with WaitForEngineStop, and Exit polls Running.
  FEngine.Stop();
  FPlaying = false;
  FTracks->ShowMuteStates();
  // No further report will lower the bars once the engine has stopped, so they are emptied by
  // hand.
  barLeft->setValue(0);
  barRight->setValue(0);
  ShowState();
}

// Brings title, button, tray and status bar in line with FPlaying. It changes nothing in the
// engine and can be called at any time after the Build methods, so whoever changes FPlaying calls
// it afterwards, except Exit, where the window is about to go.
void TMainForm::ShowState() {
  const QString State = FPlaying ? tr("Playing") : tr("Sleeping");
  setWindowTitle(QStringLiteral("Zorimvel (V. %1) - %2").arg(FVersion, State));
  btnRecord->setText(FPlaying ? tr("Sleep") : tr("&Play"));
  btnRecord->setIcon(QIcon(FPlaying ? ":/zorimvel/sleep.svg" : ":/zorimvel/play.svg"));
  // Run stays disabled until the start message has run (or enabled it).
  FRun->setEnabled(!FPlaying && (FStarted || FRun->isEnabled()));
  FStop->setEnabled(FPlaying);
  if (FPlaying) FPanic->setEnabled(true);
  if (TrayIcon1 != nullptr) {
    TrayIcon1->setIcon(TrayImage(FPlaying));
    TrayIcon1->setToolTip("Zorimvel " + State);
  }
  QString Output = "...";
  if (FPlaying) {
    const std::string& Name = FEngine.OutputName();
    // Any name other than "audelin" and "jack" is shown as ALSA.
    Output = Name == "audelin" ? "-> Audelin (PulseAudio)" : Name == "jack" ? "-> JACK" : "-> ALSA";
  }
  // Replaces the whole message, including the note on thread priority that DrainMailbox may have
  // appended.
  statusBar()->showMessage(Output);
  UpdateLatency();
}

void TMainForm::Panic() {
  TEngineLink::AllChnlNotesOff(-1);
  FTracks->ShowMuteStates();
}

void TMainForm::ResetControllers() {
  // Asks the engine itself and not FPlaying. Without an engine the button and the menu item do
  // nothing.
  if (!TEngineLink::Running()) return;
  TEngineLink::AllChnlNotesOff(-1);
  TEngineLink::AllControllersOff(-2);
}

// --- Hotkeys -------------------------------------------------------------------------

bool TMainForm::CreateHotkey(int Which, int Key, bool Save) {
  // Before StartDone has created the book this returns false, which DefineHotkey passes on as a
  // refusal.
  return FHotkeyBook != nullptr && FHotkeyBook->CreateHotkey(Which, Key, Save);
}

void TMainForm::OnHotkey(int Id) {
  LogInfo("hotkey %d", Id);
  if (Id == HotkeyShowWindow) {
    ShowWindowToFront();
  } else if (Id == HotkeyResetControllers && TEngineLink::Running()) {
    TEngineLink::AllControllersOff(-2);
    TEngineLink::AllChnlNotesOff(-1);
  }
}

// --- Meters, activity, volumes --------------------------------------------------------

void TMainForm::ShowLMaxLevel(int Value) { barLeft->setValue(std::min(Value, 100)); }
// Both meters are capped because QProgressBar ignores a value outside its range: a level of 130
// would leave the bar at its old height instead of filling it.
void TMainForm::ShowRMaxLevel(int Value) { barRight->setValue(std::min(Value, 100)); }

// Runs on the user interface thread when the mailbox's eventfd becomes readable. The callbacks are
// called inside Drain, so they may touch widgets freely.
void TMainForm::DrainMailbox() {
  TUiMailbox::TReceiver Receiver;
  Receiver.Meters = [this](int Left, int Right) {
    ShowLMaxLevel(Left);
    ShowRMaxLevel(Right);
  };
  Receiver.TrackActivity = [this](int Track, int NumNotes) {
    LogInfo("Show_TrackActivity %d %d", Track, NumNotes);
    FTracks->Show_TrackActivity(Track, NumNotes);
  };
  Receiver.ChannelVolume = [this](int Channel, int Value) { FTracks->ShowChannelVolume(Channel, Value); };
  FMailbox.Drain(Receiver);
  // Preset changes are not among the mailbox's reports, so each drain is also used to look for
  // them.
  ShowChangedPresets();
  // Said once a run: the engine's threads set it as they start.
  if (ThreadPriorityRefused.exchange(false))
    statusBar()->showMessage(statusBar()->currentMessage() + "  -  " + ThreadPriorityRefusedText());
}

void TMainForm::ShowChangedPresets() {
  for (int t = 1; t <= TrackCount; ++t) {
    // The pointer is only compared, never followed, so it does not matter whether the preset it
    // named still exists. Tracks count from 1 and the array from 0.
    const void* Preset = Track(t).Preset.load(std::memory_order_acquire);
    if (Preset == FShownPresets[static_cast<size_t>(t - 1)]) continue;
    FShownPresets[static_cast<size_t>(t - 1)] = Preset;
    FTracks->Show_Preset2(t);
  }
}

void TMainForm::SetLeftVolume(int Value) {
  // FVolumes decides what happens to the right side when the two are in step, which is why
  // ApplyVolumes writes both sliders and not just the one that moved.
  FVolumes.MoveLeft(Value);
  ApplyVolumes();
}

void TMainForm::SetRightVolume(int Value) {
  FVolumes.MoveRight(Value);
  ApplyVolumes();
}

void TMainForm::ApplyVolumes() {
  // Without the blockers each setValue would come back through SetLeftVolume or SetRightVolume and
  // be taken for a move by the user, shifting the other side once more. FVolumes holds the true
  // values; the sliders only show them.
  const QSignalBlocker BlockL(tbPlayVolumeL), BlockR(tbPlayVolumeR);
  tbPlayVolumeL->setValue(FVolumes.Left);
  tbPlayVolumeR->setValue(FVolumes.Right);
  tbPlayVolumeL->setToolTip(QString::number(FVolumes.Left));
  tbPlayVolumeR->setToolTip(QString::number(FVolumes.Right));
  TEngineLink::SetVolumes(FVolumes.Left, FVolumes.Right);
}

void TMainForm::UpdateLatency() {
  const TZorimvelConfig& C = FEngine.Config();
  // The configured number is an index into SmallBufferSizesMs and is clamped so that a bad entry
  // cannot read past the table. The label shows block length times block count: a block of 10 ms
  // with the slider at 4 gives "40 ms".
  const int Item = std::clamp(C.SmallBufferSize, 0, static_cast<int>(SmallBufferSizesMs.size()) - 1);
  laLatency->setText(QStringLiteral("%1 ms").arg(SmallBufferSizesMs[static_cast<size_t>(Item)] * tbLatency->value()));
  // The slider can be moved only while the engine sleeps and neither JACK nor Audelin is
  // configured. ShowState calls this method, so the state follows each start and stop.
  gbLatency->setEnabled(!C.UseJack && !C.UseAudelin && !FPlaying);
}

// --- Window --------------------------------------------------------------------------

void TMainForm::ShowWindowToFront() {
  // show alone would leave a minimised window minimised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TMainForm::HideWindow() {
  // Without a notification area a hidden window could never come back.
  if (TrayIcon1 == nullptr)
    showMinimized();
  else
    hide();
}

void TMainForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    HideWindow();
    return;
  }
  QMainWindow::keyPressEvent(Event);
}

void TMainForm::showEvent(QShowEvent* Event) {
  // The list is filled again on each showing, so changes made while the window was hidden become
  // visible.
  FTracks->ShowList();
  ShowChangedPresets();
  UpdateLatency();
  QMainWindow::showEvent(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // The window manager's close only hides: "E&XIT" ends the program.
  if (!FExiting) {
    Event->ignore();
    HideWindow();
    return;
  }
  // Reached through the close in WriteSettingsAndQuit. Exit sets FExiting long before that,
  // otherwise the closing would be turned into hiding.
  QMainWindow::closeEvent(Event);
}

namespace {
// The keyboard's notes go to whichever engine runs when they are played.
class TEngineKeyboard final : public TKeyboardEngine {
public:
  bool Present() const override { return TEngineLink::Running(); }
  void PlayOneNote(int Note, int Velocity, int Channel) override { TEngineLink::PlayOneNote(Note, Velocity, Channel); }
  bool IsNotePlaying(int Note) const override { return TEngineLink::IsNotePlaying(Note); }
};
}  // namespace

void TMainForm::OpenKeyboard() {
  if (FKeyboard) {
    FKeyboard->raise();
    FKeyboard->activateWindow();
    return;
  }
  if (!FPlaying) {
    QMessageBox::information(this, "Zorimvel",
                             tr("Zorimvel is currently sleeping. You need to press \"Play\" at first"));
    return;
  }
  // The channel is read once, when the keyboard opens, and stays fixed until it is closed;
  // selecting another track has no effect on an open keyboard. With no track selected, track 1
  // gives the channel.
  const int Row = FTracks->SelectedTrack();
  const int Chnl = Track(Row > 0 ? Row : 1).Channel.load();
  // Declared before the form, which keeps a reference to it: locals are destroyed in reverse
  // order, so the form goes first.
  TEngineKeyboard Engine;
  TKeyboardForm Keyboard(this, Engine, Chnl, ConfigPath);
  FKeyboard = &Keyboard;
  // exec runs its own event loop, so DrainMailbox goes on serving the meters while the keyboard is
  // open.
  Keyboard.exec();
}

void TMainForm::OpenOptions(int Page) {
  // The tray menu can ask for the options while they are open already; a second exec on the same
  // dialog must not start.
  if (FSetup->isVisible()) return;
  RunWithEngineStopped(*this, [this, Page] {
    // The test tones need the output the engine played through, and the port list may
    // only be rebuilt while no port is open.
    WaitForEngineStop(15000);
    MidiInRefreshDevices();
    // A negative Page leaves the dialog on whatever page it has.
    if (Page >= 0) FSetup->ShowPage(Page);
    FSetup->exec();
    // The dialog can change the bank and other settings, so the preset menu, the list and the
    // state are all rebuilt from the current values.
    FTracks->BuildPresetsMenu(0, -1);
    FTracks->ShowList();
    ShowState();
  });
}

bool TMainForm::LoadNewDefaultBank(const std::string& File, std::string& Why) {
  // On failure the list is left as it is, and the caller gets the reason through Why.
  if (!FEngine.ReplaceDefaultBank(File, Why)) return false;
  FTracks->ShowList();
  return true;
}

bool TMainForm::ReverbOn() const { return cbReverb->isChecked(); }

int TMainForm::ReverbPreset() const { return FEngine.Start().Config.ReverbPreset; }

void TMainForm::SetReverb(bool On, int Preset) {
  // The main window's own controls carry the change to the engine.
  cbReverb->setChecked(On);
  FPresetButtons[static_cast<size_t>(std::clamp(Preset, 0, 5))]->setChecked(true);
}

// The slider keeps the number within 0..10, and its valueChanged handler passes it on to the
// engine if it differs from the present position.
void TMainForm::SetLatency(int Blocks) { tbLatency->setValue(Blocks); }

void TMainForm::VolumesForGain(int& Left, int& Right) const {
  Left = FVolumes.Left;
  Right = FVolumes.Right;
}

int TMainForm::HotkeyKey(int Which) const {
  // Before StartDone there is no book yet, and the configured keys are the answer.
  if (FHotkeyBook) return Which == 1 ? FHotkeyBook->Key1 : FHotkeyBook->Key2;
  return Which == 1 ? FEngine.Start().Config.Hotkey1 : FEngine.Start().Config.Hotkey2;
}

bool TMainForm::DefineHotkey(int Which, int Key) {
  // The configuration in memory is changed only after the key was accepted, so a refused key
  // leaves the old one in both places. Save is true here, unlike at the start.
  if (!CreateHotkey(Which == 1 ? HotkeyShowWindow : HotkeyResetControllers, Key, true)) return false;
  (Which == 1 ? FEngine.Config().Hotkey1 : FEngine.Config().Hotkey2) = Key;
  return true;
}

void TMainForm::RestartEngine() {
  LogLine("MIDI ports changed: restarting the engine");
  // The order is fixed: ports have to be closed before the device list is rebuilt, and Play has to
  // open the ports from the new list. Without the wait, threads of the old run could still hold
  // them.
  Stop();
  WaitForEngineStop(15000);
  MidiInRefreshDevices();
  Play();
}

void TMainForm::ShowAbout() {
  // The dialog is modal and local, so the captured this stays valid for as long as the update
  // button can be pressed.
  TAboutForm About(isVisible() ? this : nullptr, FVersion, [this] { RunInteractiveUpdateCheck(); });
  About.exec();
}

void TMainForm::RunInteractiveUpdateCheck() {
  TMainUpdateHost Host(*this, FVersion, FEngine.Config().UpdateServer);
  RunUpdateCheck(isVisible() ? this : nullptr, true, Host);
}

void TMainForm::Exit() {
  if (FExiting) return;
  // Set before anything else: it turns away a second Exit, silences the port timer and lets
  // closeEvent pass the closing through.
  FExiting = true;
  // Running is asked here and not FPlaying, because after a recent Stop the threads may still be
  // ending although FPlaying is false. The settings are written only when they have gone.
  if (!TEngineLink::Running()) {
    WriteSettingsAndQuit();
    return;
  }
  LogLine("exit: waiting for the engine to stop");
  FEngine.Stop();
  FPlaying = false;
  FExitTimer->start();
}

void TMainForm::WriteSettingsAndQuit() {
  LogLine("Form destroy");
  if (FHotkeyBook) FHotkeyBook->UnregisterAll();
  // Nothing is written if the configuration failed, if another copy owns it, or if the constructor
  // did not finish; in each case the values below would not be the user's.
  if (!ConfigFailed && !FAnotherInstance && FCreated) {
    const TZorimvelConfig& C = FEngine.Config();
    TExitSettings Exit;
    // Values whose control is the live source come from the window; the reverb preset and the
    // effects come from the configuration held by FEngine.
    Exit.FormLeft = pos().x();
    Exit.FormTop = pos().y();
    Exit.ReverbOn = cbReverb->isChecked();
    Exit.ReverbPreset = C.ReverbPreset;
    Exit.LVolLevel = FVolumes.Left;
    Exit.RVolLevel = FVolumes.Right;
    Exit.NumBuffers = tbLatency->value();
    // The engine has ended by now, so none of its threads changes the track table while it is
    // copied.
    Exit.Tracks = TracksFromTable(TrackInfo);
    Exit.ReverbVst = C.ReverbVst;
    Exit.ChorusVst = C.ChorusVst;
    Exit.Language = FLanguage;
    Exit.SyncLR = cbLockLR->isChecked();
    // Failures at exit are ignored: there is no one left to tell.
    WriteExitSettings(ConfigPath, Exit);
  }
  if (TrayIcon1 != nullptr) TrayIcon1->hide();
  close();
  // Needed besides close: the window may be hidden in the tray already, and closing a hidden
  // window need not end the event loop.
  QApplication::quit();
}

// --- Languages -----------------------------------------------------------------------

void TMainForm::SetLanguage(int Language) {
  FLanguage = Language;
  FLanguageActions[static_cast<size_t>(Language - 1)]->setChecked(true);
  ActivateLanguage(Language);
  // Comes after ActivateLanguage because tr looks the texts up in the installed translators. A
  // LanguageChange event may have caused the same update already; repeating it does no harm.
  UpdateStrings();
}

void TMainForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QMainWindow::changeEvent(Event);
}

// Uses widgets from BuildWindow, BuildMenus and BuildTray, so all three have to have run. It sets
// texts from the current language and state without adding anything, and so can run any number of
// times.
void TMainForm::UpdateStrings() {
  btnClose->setText(tr("&Hide"));
  btnClose->setToolTip(tr("Hide this form - minimize to notification area"));
  btnSetup->setText(tr("&Options"));
  btnSetup->setToolTip(tr("Change various program settings and options"));
  btnRecord->setToolTip(tr("Start/Stop engine"));
  btnExit->setText(tr("E&XIT"));
  btnExit->setToolTip(tr("Exit program"));
  gbVolume->setTitle(tr("Playback volume"));
  cbLockLR->setText(tr("Sync Left/Right"));
  EffectsPages->setTabText(0, tr("Reverb"));
  EffectsPages->setTabText(1, tr("VST Effects"));
  EffectsPages->setTabText(2, tr("Track"));
  EffectsPages->setTabText(3, tr("Latency"));
  cbReverb->setText(tr("Enabled"));
  rgMVerbPresets->setTitle(tr("Presets"));
  // The position of a name is the preset number that its button passes to SelectReverbPreset.
  const QString PresetNames[6] = {tr("Subtle"), tr("Cupboard"), tr("Dark"), tr("Club"), tr("Stadium"), tr("Ambient")};
  for (int i = 0; i < 6; ++i) FPresetButtons[static_cast<size_t>(i)]->setText(PresetNames[i]);
  laFirst->setText(tr("First:"));
  laSecond->setText(tr("Second:"));
  const TZorimvelConfig& C = FEngine.Config();
  // Shows the file name without its folders, or a pointer to the options when no effect is
  // configured.
  stChorusFx->setText(C.ChorusVst ? QFileInfo(QString::fromStdString(C.ChorusVst->Path)).fileName() : tr("See Options"));
  stReverbFx->setText(C.ReverbVst ? QFileInfo(QString::fromStdString(C.ReverbVst->Path)).fileName() : tr("See Options"));
  btnEditChorusFx->setText(tr("Edit"));
  btnEditReverbFx->setText(tr("Edit"));
  // Depends on the loaded plug-in and not on the configured path: an effect that is configured but
  // not loaded shows its name with "Edit" greyed out.
  btnEditChorusFx->setEnabled(EffectSlot(ChorusBus) != nullptr);
  btnEditReverbFx->setEnabled(EffectSlot(ReverbBus) != nullptr);
  gbLatency->setTitle(tr("Latency when not using JACK or PulseAudio"));
  tbLatency->setToolTip(tr("Increase to avoid stuttering when not using JACK or PulseAudio"));
  btnKeyboard->setText(tr("Keyboard"));
  btnReset->setText(tr("Reset"));
  btnReset->setToolTip(tr("Clear/reset all Continuous Controllers, Banks and Midi Program settings"));

  FFileMenu->setTitle(tr("File"));
  FSelectBank->setText(tr("Select default SoundFont"));
  FOverrides->setText(tr("SoundFont Overrides"));
  FMoreBanks->setText(tr("More SoundFonts"));
  FAbout->setText(tr("About"));
  FOptionsMenu->setTitle(tr("Options"));
  const QString Pages[5] = {tr("Ports"), tr("SoundFont"), tr("Synth Engine"), tr("Effects"), tr("Hotkeys")};
  for (int i = 0; i < 5; ++i) FOptionPages[static_cast<size_t>(i)]->setText(Pages[i]);
  FLanguageMenu->setTitle(tr("Language"));
  // Same order as the language numbers, so text i belongs to language i + 1.
  const QString Names[5] = {tr("English"), tr("Italian"), tr("Spanish"), tr("German"), tr("Chinese")};
  for (int i = 0; i < 5; ++i) FLanguageActions[static_cast<size_t>(i)]->setText(Names[i]);

  FRun->setText(tr("Run"));
  FStop->setText(tr("Stop"));
  FPanic->setText(tr("Panic! - All notes off"));
  FResetControllers->setText(tr("Reset Controllers"));
  FShowList->setText(tr("Show tracks list"));
  FTrayOptions->setText(tr("Options"));
  FTrayAbout->setText(tr("About"));
  FTrayExit->setText(tr("Exit"));
  // The title, the play button's text and the tray tip depend on language and state together, so
  // ShowState sets them in the new language.
  ShowState();
}
