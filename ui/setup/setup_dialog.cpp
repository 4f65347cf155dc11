/*
 * Builds the modal setup dialog, shows the stored configuration in its widgets and writes the
 * widgets back when OK is clicked. The constructor makes the pages, reopens the configured
 * effects, fills the output lists and sets the texts; each show then refills the lists and reloads
 * the widgets. FHost.Config() is the shared state the methods read and change, while FOutput holds
 * the pending choice between JACK, PulseAudio and ALSA. Some choices, such as latency, volume,
 * reverb, effects, hotkeys and the default bank, act at once and do not wait for OK, so Cancel
 * does not take them back.
 */
#include "ui/setup/setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

#include "app/ini_file.h"
#include "effects/vst/vst_host.h"
#include "effects/vst/vst_slots.h"
#include "engine/engine_settings.h"
#include "platform/audelin_binding.h"
#include "platform/jack_host.h"
#include "platform/log.h"
#include "platform/midi_input.h"
#include "platform/pcm_output.h"
#include "ui/setup/hotkey_dialog.h"
#include "ui/setup/test_tones.h"
#include "ui/vst_editor/kept_programs.h"

namespace {

// Slot 0 of the dialog is the first effect ("Chorus VST"), slot 1 the second.
constexpr std::array<uint16_t, 2> SlotBus{ChorusBus, ReverbBus};

// Returns a reference to the configuration's own entry, so callers can assign or reset it in
// place. A slot number other than 0 means the second effect.
std::optional<TEffectSlotConfig>& SlotConfig(TZorimvelConfig& C, int Slot) {
  return Slot == 0 ? C.ChorusVst : C.ReverbVst;
}

// The floor of 1 keeps the count usable; callers test for more than one CPU before they offer or
// store the multi-core option.
int NumCpus() { return std::max(1, QThread::idealThreadCount()); }

}  // namespace

// A free function has no tr() of its own, so the translation context is named by hand and the text
// sits with the dialog's other strings.
QString ThreadPriorityRefusedText() {
  return QCoreApplication::translate("TSetupForm", "The system refused the thread priority: playing at Normal");
}

// One list goes from backend to backend in the order of MidiInBackends(), and unavailable backends
// are skipped. CheckMidiPorts compares a fresh list with the one the grid was filled from.
std::vector<std::string> CurrentMidiInputNames() {
  std::vector<std::string> Names;
  for (TMidiInBackend* Backend : MidiInBackends())
    if (Backend->Available()) Backend->ListDevices(Names);
  return Names;
}

// The position in the result is the PCM device number. FillOutputLists adds the names in this
// order and PlayAlsaTest passes the selected row on as the device, so entries must not be sorted
// or dropped here.
std::vector<std::string> TSetupHost::AlsaOutputDevices() const {
  std::vector<std::string> Names;
  for (uint32_t i = 0; i < PcmOutDeviceCount(); ++i) Names.push_back(PcmOutDeviceName(i));
  return Names;
}

// The widgets are made without texts. UpdateStrings sets them at the end and again on a language
// change, so every page must exist before it is called.
TSetupForm::TSetupForm(QWidget* Parent, TSetupHost& Host) : QDialog(Parent), FHost(Host) {
  setObjectName("SetupForm");
  setModal(true);
  FPages = new QTabWidget;
  FPages->setObjectName("SetupPages");
  FPages->setUsesScrollButtons(false);
  // addTab appends, so the loop index becomes the tab index, and UpdateStrings and ShowPage can
  // use the Page constants directly.
  for (int i = 0; i < PageCount; ++i) {
    auto* Page = new QWidget;
    FPages->addTab(Page, QString());
    switch (i) {
      case PagePorts: BuildPortsPage(Page); break;
      case PageOutput: BuildOutputPage(Page); break;
      case PageSoundFonts: BuildSoundFontsPage(Page); break;
      case PageEngine: BuildEnginePage(Page); break;
      case PageEffects: BuildEffectsPage(Page); break;
      default: BuildHotkeysPage(Page); break;
    }
  }
  laInifile = new QLabel;
  laInifile->setObjectName("laInifile");
  laInifile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnOK = new QPushButton;
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton;
  btnCancel->setObjectName("btnCancel");
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(laInifile, 1);
  Buttons->addWidget(btnOK);
  Buttons->addWidget(btnCancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FPages, 1);
  Layout->addLayout(Buttons);
  // SaveSettings reports a failed write in a message box itself; the dialog closes as accepted in
  // both cases.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    SaveSettings();
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Ctrl+PageDown and Ctrl+PageUp turn the pages wherever the focus is: the port grid and
  // the lists would otherwise take the keys for themselves.
  auto* NextPage = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
  // The remainder wraps forward: one past the last page gives page 0.
  connect(NextPage, &QShortcut::activated, this, [this] { ShowPage((FPages->currentIndex() + 1) % PageCount); });
  auto* PreviousPage = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
  // PageCount is added before the subtraction because % keeps a negative sign in C++: on page 0 a
  // plain -1 would stay -1, while PageCount - 1 is the last page.
  connect(PreviousPage, &QShortcut::activated, this,
          [this] { ShowPage((FPages->currentIndex() + PageCount - 1) % PageCount); });

  // A host that already exists is used as it is. FOwnVstHost stays empty then, which also tells
  // the destructor to leave the loaded plug-ins alone.
  if (fVSTHost == nullptr) {
    FOwnVstHost = std::make_unique<TfVSTHost>();
    FOwnVstHost->SetDefaults();
  }
  // Needs a VST host, so it comes after the block above.
  RestoreEffectSlots();
  FillOutputLists();
  UpdateStrings();
}

TSetupForm::~TSetupForm() {
  // The plug-ins go before the host they were opened with.
  if (FOwnVstHost) {
    // Members are destroyed after the destructor's body has run, so the slots are emptied here,
    // while FOwnVstHost still lives.
    ClearEffectSlot(ChorusBus);
    ClearEffectSlot(ReverbBus);
  }
}

// --- Pages ---------------------------------------------------------------------------

void TSetupForm::BuildPortsPage(QWidget* Page) {
  auto* L = new QVBoxLayout(Page);
  laPorts = new QLabel;
  laPorts->setWordWrap(true);
  // Column 0 holds the port name and column 1 a combo box with the mode. The rows come from
  // FillMidiPortGrid.
  vlMIDIInPorts = new QTableWidget(0, 2);
  vlMIDIInPorts->setObjectName("vlMIDIInPorts");
  vlMIDIInPorts->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  vlMIDIInPorts->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  vlMIDIInPorts->verticalHeader()->setVisible(false);
  // Stops the port names from being edited in place; the mode is still changeable because its
  // combo box is a cell widget, not an item.
  vlMIDIInPorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  L->addWidget(laPorts);
  L->addWidget(vlMIDIInPorts, 1);
}

// All signals are connected at the end, after items and ranges are set. Filling the widgets can
// change their values, and the handlers would otherwise run on half-built pages and pass start
// values to the host.
void TSetupForm::BuildOutputPage(QWidget* Page) {
  auto* L = new QVBoxLayout(Page);
  FOutputPages = new QTabWidget;
  FOutputPages->setObjectName("OutputPages");
  L->addWidget(FOutputPages, 1);

  auto* Alsa = new QWidget;
  auto* A = new QGridLayout(Alsa);
  cbUseAlsa = new QCheckBox;
  cbUseAlsa->setObjectName("cbUseAlsa");
  lbAlsaDevices = new QListWidget;
  lbAlsaDevices->setObjectName("lbAlsaDevices");
  laBufferSize = new QLabel;
  cbBufferSize = new QComboBox;
  cbBufferSize->setObjectName("cbBufferSize");
  laBufferSize->setBuddy(cbBufferSize);
  // The first item added becomes the current one and emits currentIndexChanged. SetBufferSizeItem
  // uses tbLatency, which does not exist yet at this point.
  for (uint16_t Ms : SmallBufferSizesMs) cbBufferSize->addItem(QString::number(Ms));
  gbLatency = new QGroupBox;
  auto* LatencyRow = new QHBoxLayout(gbLatency);
  tbLatency = new QSlider(Qt::Horizontal);
  tbLatency->setObjectName("tbSetupLatency");
  // The position is a number of buffers, not milliseconds: position 6 with 15 ms buffers makes 90
  // ms. Setting the range moves the value from 0 to 2.
  tbLatency->setRange(2, 10);
  tbLatency->setPageStep(1);
  laLatency = new QLabel("000 ms");
  laLatency->setObjectName("laSetupLatency");
  LatencyRow->addWidget(tbLatency, 1);
  LatencyRow->addWidget(laLatency);
  btnTestAlsa = new QPushButton;
  btnTestAlsa->setObjectName("btnTestAlsa");
  // The hint button shows the style's information sign: not every desktop has a font
  // with a light bulb.
  btnHint = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxInformation), QString());
  btnHint->setObjectName("btnHint");
  A->addWidget(cbUseAlsa, 0, 0, 1, 3);
  A->addWidget(lbAlsaDevices, 1, 0, 1, 3);
  A->addWidget(laBufferSize, 2, 0);
  A->addWidget(cbBufferSize, 2, 1);
  A->addWidget(gbLatency, 3, 0, 1, 3);
  A->addWidget(btnTestAlsa, 4, 0);
  A->addWidget(btnHint, 4, 2, Qt::AlignRight);
  FOutputPages->addTab(Alsa, QString());

  auto* Jack = new QWidget;
  auto* J = new QGridLayout(Jack);
  cbUseJack = new QCheckBox;
  cbUseJack->setObjectName("cbUseJack");
  lbJackDrivers = new QListWidget;
  lbJackDrivers->setObjectName("lbJackDrivers");
  laChannel = new QLabel;
  ChannelBox = new QComboBox;
  ChannelBox->setObjectName("ChannelBox");
  btnJackDetails = new QPushButton;
  btnJackDetails->setObjectName("btnJackDetails");
  J->addWidget(cbUseJack, 0, 0, 1, 2);
  J->addWidget(lbJackDrivers, 1, 0, 1, 2);
  J->addWidget(laChannel, 2, 0);
  J->addWidget(ChannelBox, 2, 1);
  J->addWidget(btnJackDetails, 3, 0);
  FOutputPages->addTab(Jack, QString());

  auto* Audelin = new QWidget;
  auto* W = new QGridLayout(Audelin);
  cbUseAudelin = new QCheckBox;
  cbUseAudelin->setObjectName("cbUseAudelin");
  lbAudelinDevices = new QListWidget;
  lbAudelinDevices->setObjectName("lbAudelinDevices");
  laAudelinVolume = new QLabel;
  laAudelinVolume->setObjectName("laAudelinVolume");
  tbAudelinVolume = new QSlider(Qt::Horizontal);
  tbAudelinVolume->setObjectName("tbAudelinVolume");
  tbAudelinVolume->setRange(-12, 12);
  btnTestAudelin = new QPushButton;
  btnTestAudelin->setObjectName("btnTestAudelin");
  laWASAPIBufSize = new QLabel;
  laWASAPIBufSize->setObjectName("laWASAPIBufSize");
  W->addWidget(cbUseAudelin, 0, 0, 1, 3);
  W->addWidget(lbAudelinDevices, 1, 0, 1, 3);
  W->addWidget(laAudelinVolume, 2, 0);
  W->addWidget(tbAudelinVolume, 2, 1, 1, 2);
  W->addWidget(btnTestAudelin, 3, 0);
  W->addWidget(laWASAPIBufSize, 3, 1, 1, 2);
  // The tabs are addressed by number later: 0 ALSA, 1 JACK, 2 PulseAudio. FillOutputLists hides
  // tab 2 and UpdateStrings names all three, so their order must stay.
  FOutputPages->addTab(Audelin, QString());

  btnAudioFeatures = new QPushButton;
  btnAudioFeatures->setObjectName("btnAudioFeatures");
  L->addWidget(btnAudioFeatures, 0, Qt::AlignLeft);

  // The three boxes act as one choice; only a user's click (the box has the focus) acts,
  // so setting them from the settings runs no rule.
  connect(cbUseJack, &QCheckBox::clicked, this, [this](bool On) {
    FOutput.ChooseJack(On);
    ShowOutputChoice();
  });
  connect(cbUseAudelin, &QCheckBox::clicked, this, [this](bool On) {
    FOutput.ChooseAudelin(On);
    ShowOutputChoice();
  });
  // The new state of the box is ignored, since ALSA is what remains when neither other output is
  // in use. Clicking the ticked box therefore leaves ALSA chosen, and ShowOutputChoice ticks it
  // again.
  connect(cbUseAlsa, &QCheckBox::clicked, this, [this](bool) {
    FOutput.ChooseAlsa();
    ShowOutputChoice();
  });
  connect(lbJackDrivers, &QListWidget::currentRowChanged, this, [this](int Row) {
    // Clearing the list or dropping the selection reports row -1; ignoring it keeps the driver
    // already held in FOutput.
    if (Row < 0) return;
    FOutput.JackDriver = Row;
    // Picking a driver counts as choosing JACK, so the user need not tick the box first.
    if (!FOutput.UseJack) FOutput.ChooseJack(true);
    ShowOutputChoice();
  });
  connect(btnJackDetails, &QPushButton::clicked, this, &TSetupForm::ShowJackDetails);
  // The index goes into the configuration at once, not on OK. Row -1, sent while the list is
  // cleared for refilling, must not overwrite the stored index that FillOutputLists still needs.
  connect(lbAlsaDevices, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (Row >= 0) FHost.Config().AudioOutputPort = Row;
  });
  connect(cbBufferSize, &QComboBox::currentIndexChanged, this, [this](int Item) { SetBufferSizeItem(Item); });
  // The new buffer count reaches the host while the slider moves. LoadFromSettings blocks this
  // signal so that opening the dialog does not trigger it.
  connect(tbLatency, &QSlider::valueChanged, this, [this] {
    UpdateLatencyLabel();
    FHost.SetLatency(tbLatency->value());
  });
  connect(btnTestAlsa, &QPushButton::clicked, this, &TSetupForm::PlayAlsaTest);
  connect(btnTestAudelin, &QPushButton::clicked, this, &TSetupForm::PlayAudelinTest);
  // UpdateVolumeLabels also reads the slider of the engine page, which is built later, so this
  // slider must not change its value before all pages exist.
  connect(tbAudelinVolume, &QSlider::valueChanged, this, &TSetupForm::UpdateVolumeLabels);
  connect(btnAudioFeatures, &QPushButton::clicked, this, &TSetupForm::OpenAudioFeatures);
  connect(btnHint, &QPushButton::clicked, this, [this] {
    QMessageBox::information(
        this, "Zorimvel",
        tr("When NOT using JACK for audio output, it is important to select\na LATENCY that results in a sound with "
           "no stuttering. Usually a\n15 ms buffer size and 90 ms latency is a safe choice. Change\nLatency and press "
           "\"Test\" to listen to a sound for two seconds"));
  });
}

void TSetupForm::BuildSoundFontsPage(QWidget* Page) {
  auto* L = new QGridLayout(Page);
  laDefaultBank = new QLabel;
  edDefaultBank = new QLineEdit;
  edDefaultBank->setObjectName("edDefaultBank");
  edDefaultBank->setReadOnly(true);
  btnChangeBank = new QPushButton;
  btnChangeBank->setObjectName("btnChangeBank");
  laFolders = new QLabel;
  lbSF2Folders = new QListWidget;
  lbSF2Folders->setObjectName("lbSF2Folders");
  btnAddFolder = new QPushButton;
  btnAddFolder->setObjectName("btnAddFolder");
  btnRemoveFolder = new QPushButton;
  btnRemoveFolder->setObjectName("btnRemoveFolder");
  cbPreload = new QCheckBox;
  cbPreload->setObjectName("cbPreload");
  btnOverrides = new QPushButton;
  btnOverrides->setObjectName("btnOverrides");
  L->addWidget(laDefaultBank, 0, 0, 1, 3);
  L->addWidget(edDefaultBank, 1, 0, 1, 2);
  L->addWidget(btnChangeBank, 1, 2);
  L->addWidget(laFolders, 2, 0, 1, 3);
  L->addWidget(lbSF2Folders, 3, 0, 3, 2);
  L->addWidget(btnAddFolder, 3, 2);
  L->addWidget(btnRemoveFolder, 4, 2);
  L->addWidget(cbPreload, 6, 0, 1, 2);
  L->addWidget(btnOverrides, 6, 2);
  L->setColumnStretch(0, 1);
  // The file dialog starts at the current bank. An empty name means the user cancelled.
  connect(btnChangeBank, &QPushButton::clicked, this, [this] {
    const QString File = QFileDialog::getOpenFileName(this, tr("Select default soundfont"), edDefaultBank->text(),
                                                      tr("SoundFont banks (*.sf2 *.SF2 *.dls *.DLS *.sfgrp)"));
    if (!File.isEmpty()) ChangeDefaultBank(File);
  });
  connect(btnAddFolder, &QPushButton::clicked, this, [this] {
    // Starts in the first listed folder, or in the folder of the default bank while the list is
    // empty.
    QString Start = lbSF2Folders->count() > 0 ? lbSF2Folders->item(0)->text()
                                              : QFileInfo(edDefaultBank->text()).absolutePath();
    QFileDialog Dialog(this, tr("Add folder"), Start);
    Dialog.setFileMode(QFileDialog::Directory);
    Dialog.setOption(QFileDialog::ShowDirsOnly);
    Dialog.move(mapToGlobal(QPoint(0, 0)));
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty()) AddFolder(Dialog.selectedFiles().first());
  });
  connect(btnRemoveFolder, &QPushButton::clicked, this, &TSetupForm::RemoveFolder);
  // Signal to signal: the request is passed on to whoever is connected to OverridesRequested, and
  // this dialog opens nothing itself.
  connect(btnOverrides, &QPushButton::clicked, this, &TSetupForm::OverridesRequested);
}

void TSetupForm::BuildEnginePage(QWidget* Page) {
  auto* L = new QGridLayout(Page);
  laOutputVolumeCaption = new QLabel;
  tbOutputVolume = new QSlider(Qt::Horizontal);
  tbOutputVolume->setObjectName("tbOutputVolume");
  tbOutputVolume->setRange(-12, 12);
  laOutputVolume = new QLabel;
  laOutputVolume->setObjectName("laOutputVolume");
  laPolyphonyCaption = new QLabel;
  tbPolyphony = new QSlider(Qt::Horizontal);
  tbPolyphony->setObjectName("tbPolyphony");
  // The slider moves in steps of ten voices: 5 to 50 stand for a polyphony of 50 to 500.
  tbPolyphony->setRange(5, 50);
  laPolyphony = new QLabel;
  laPolyphony->setObjectName("laPolyphony");
  laBankSelector = new QLabel;
  cbBankSelector = new QComboBox;
  cbBankSelector->setObjectName("cbBankSelector");
  // The empty entries are placeholders, because UpdateStrings can only rename items that exist.
  // The index is what gets stored as BankSelector.
  cbBankSelector->addItems({QString(), QString()});
  laPriority = new QLabel;
  cbPriority = new QComboBox;
  cbPriority->setObjectName("cbPriority");
  // The index is stored as ThreadPriorityLevel, so 0, 1 and 2 must keep matching the texts
  // Realtime, High and Normal that UpdateStrings gives them.
  cbPriority->addItems({QString(), QString(), QString()});
  cbMultiCores = new QCheckBox;
  cbMultiCores->setObjectName("cbMultiCores");
  cbFilterNrpn = new QCheckBox;
  cbFilterNrpn->setObjectName("cbFilterNrpn");
  cbStartUp = new QCheckBox;
  cbStartUp->setObjectName("cbStartUp");
  cbShowAtStart = new QCheckBox;
  cbShowAtStart->setObjectName("cbShowAtStart");
  btnCheckVersion = new QPushButton;
  btnCheckVersion->setObjectName("btnCheckVersion");
  // Row is advanced by the last widget of each line. After the button it names the empty row
  // below, which takes the spare height and keeps the controls at the top.
  int Row = 0;
  L->addWidget(laOutputVolumeCaption, Row, 0);
  L->addWidget(tbOutputVolume, Row, 1);
  L->addWidget(laOutputVolume, Row++, 2);
  L->addWidget(laPolyphonyCaption, Row, 0);
  L->addWidget(tbPolyphony, Row, 1);
  L->addWidget(laPolyphony, Row++, 2);
  L->addWidget(laBankSelector, Row, 0);
  L->addWidget(cbBankSelector, Row++, 1, 1, 2);
  L->addWidget(laPriority, Row, 0);
  L->addWidget(cbPriority, Row++, 1, 1, 2);
  for (QCheckBox* B : {cbMultiCores, cbFilterNrpn, cbStartUp, cbShowAtStart}) L->addWidget(B, Row++, 0, 1, 3);
  L->addWidget(btnCheckVersion, Row++, 0, Qt::AlignLeft);
  L->setRowStretch(Row, 1);
  L->setColumnStretch(1, 1);
  connect(tbOutputVolume, &QSlider::valueChanged, this, [this](int Db) {
    // The master gain acts at once, on top of the playback volumes.
    EngineSettings.MasterGain.store(static_cast<float>(OutputVolumeFactor(Db)));
    // The host fills in both volumes as percentages, which are stored as fractions: 75 becomes
    // 0.75. The start value of 100 stands for full volume.
    int Left = 100, Right = 100;
    FHost.VolumesForGain(Left, Right);
    EngineSettings.VolLeft.store(static_cast<float>(Left) / 100.0f);
    EngineSettings.VolRight.store(static_cast<float>(Right) / 100.0f);
    UpdateVolumeLabels();
  });
  // Only the label and the tooltip follow the slider; the value itself is stored by SaveSettings.
  connect(tbPolyphony, &QSlider::valueChanged, this, [this](int Position) {
    laPolyphony->setText(QString::number(Position * 10));
    tbPolyphony->setToolTip(QString::number(Position * 10));
  });
  connect(btnCheckVersion, &QPushButton::clicked, this, [this] { FHost.CheckForNewVersion(); });
}

void TSetupForm::BuildEffectsPage(QWidget* Page) {
  auto* L = new QVBoxLayout(Page);
  cbReverb = new QCheckBox;
  cbReverb->setObjectName("cbSetupReverb");
  rgMVerbPresets = new QGroupBox;
  rgMVerbPresets->setObjectName("rgSetupMVerbPresets");
  auto* Presets = new QGridLayout(rgMVerbPresets);
  // The button number is the reverb preset number. The grid has three buttons a row, so button 4
  // lands in row 1, column 1.
  for (int i = 0; i < 6; ++i) {
    auto* B = new QRadioButton;
    B->setObjectName(QStringLiteral("rbSetupPreset%1").arg(i));
    FPresetButtons[static_cast<size_t>(i)] = B;
    Presets->addWidget(B, i / 3, i % 3);
    connect(B, &QRadioButton::toggled, this, [this, i](bool On) {
      // Changing the preset toggles two buttons, the old one off and the new one on. Reacting to
      // the one switched on sends a single request.
      if (On) FHost.SetReverb(cbReverb->isChecked(), i);
    });
  }
  // Switching the reverb keeps the preset the host has now.
  connect(cbReverb, &QCheckBox::toggled, this, [this](bool On) { FHost.SetReverb(On, FHost.ReverbPreset()); });
  L->addWidget(cbReverb);
  L->addWidget(rgMVerbPresets);
  auto* Slots = new QGridLayout;
  // Each slot takes two grid rows, the caption above and the path with its buttons below: slot 0
  // uses rows 0 and 1, slot 1 rows 2 and 3. Object names count from 1, the arrays and the captured
  // s from 0.
  for (int s = 0; s < 2; ++s) {
    FSlotCaptions[static_cast<size_t>(s)] = new QLabel;
    auto* Path = new QLineEdit;
    Path->setReadOnly(true);
    Path->setObjectName(QStringLiteral("edEffectSlot%1").arg(s + 1));
    auto* Browse = new QPushButton("...");
    Browse->setObjectName(QStringLiteral("btnBrowseFx%1").arg(s + 1));
    auto* Edit = new QPushButton;
    Edit->setObjectName(QStringLiteral("btnEditFx%1").arg(s + 1));
    auto* Remove = new QPushButton;
    Remove->setObjectName(QStringLiteral("btnRemoveFx%1").arg(s + 1));
    FSlotPaths[static_cast<size_t>(s)] = Path;
    FSlotBrowse[static_cast<size_t>(s)] = Browse;
    FSlotEdit[static_cast<size_t>(s)] = Edit;
    FSlotRemove[static_cast<size_t>(s)] = Remove;
    Slots->addWidget(FSlotCaptions[static_cast<size_t>(s)], 2 * s, 0, 1, 4);
    Slots->addWidget(Path, 2 * s + 1, 0);
    Slots->addWidget(Browse, 2 * s + 1, 1);
    Slots->addWidget(Edit, 2 * s + 1, 2);
    Slots->addWidget(Remove, 2 * s + 1, 3);
    connect(Browse, &QPushButton::clicked, this, [this, s] { BrowseEffect(s); });
    // Opening the editor is left to the receiver of the signal, which gets the slot number counted
    // from 0.
    connect(Edit, &QPushButton::clicked, this, [this, s] { emit EditEffectRequested(s); });
    connect(Remove, &QPushButton::clicked, this, [this, s] { RemoveEffect(s); });
  }
  Slots->setColumnStretch(0, 1);
  L->addLayout(Slots);
  L->addStretch();
}

void TSetupForm::BuildHotkeysPage(QWidget* Page) {
  auto* L = new QGridLayout(Page);
  for (int i = 0; i < 2; ++i) {
    auto* Caption = new QLabel;
    auto* Panel = new QLabel;
    Panel->setObjectName(QStringLiteral("pnHotkey%1").arg(i + 1));
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setMinimumWidth(140);
    auto* Define = new QPushButton;
    Define->setObjectName(QStringLiteral("btnDefineHotkey%1").arg(i + 1));
    FHotkeyCaptions[static_cast<size_t>(i)] = Caption;
    FHotkeyPanels[static_cast<size_t>(i)] = Panel;
    FHotkeyDefine[static_cast<size_t>(i)] = Define;
    L->addWidget(Caption, i, 0);
    L->addWidget(Panel, i, 1);
    L->addWidget(Define, i, 2);
    connect(Define, &QPushButton::clicked, this, [this, i] {
      TfHotkey Dialog(this);
      // Hotkeys are numbered from 1 in the host and in DefineHotkeyKey, hence i + 1. Cancelling,
      // or a key without a caption, leaves the present hotkey as it is.
      if (Dialog.exec() == QDialog::Accepted && !Dialog.Caption().isEmpty()) DefineHotkeyKey(i + 1, Dialog.Key());
    });
  }
  L->setColumnStretch(0, 1);
  L->setRowStretch(2, 1);
}

// --- Filling -------------------------------------------------------------------------

void TSetupForm::FillOutputLists() {
  // Runs in the constructor and again at each show. It also corrects the configuration and FOutput
  // to what the system offers now, so it must run before LoadFromSettings shows them.
  TZorimvelConfig& C = FHost.Config();
  // ALSA: the devices ALSA lists; the stored name wins over the stored index.
  lbAlsaDevices->clear();
  const std::vector<std::string> Devices = FHost.AlsaOutputDevices();
  const int Count = static_cast<int>(Devices.size());
  int Selected = -1;
  // If several devices carry the stored name, the last of them is selected.
  for (int i = 0; i < Count; ++i) {
    lbAlsaDevices->addItem(QString::fromStdString(Devices[static_cast<size_t>(i)]));
    if (!C.StdAudioDevice.empty() && Devices[static_cast<size_t>(i)] == C.StdAudioDevice) Selected = i;
  }
  // Without a match by name the stored index is forced into the list: index 5 with three devices
  // selects row 2. With no devices the selection stays -1.
  if (Selected < 0 && Count > 0) Selected = std::clamp(C.AudioOutputPort, 0, Count - 1);
  lbAlsaDevices->setCurrentRow(Selected);
  // Set here as well because the row handler ignores -1, so an empty list would otherwise leave
  // the old index in place.
  C.AudioOutputPort = Selected;
  btnTestAlsa->setEnabled(Count > 0);

  // JACK: the one entry is the running server.
  lbJackDrivers->clear();
  if (JackServerRunning()) lbJackDrivers->addItem(QStringLiteral("JACK"));
  // The list holds at most one entry, so the count is 0 or 1.
  FOutput.DriverCount = lbJackDrivers->count();
  // The pending choice is reread from the configuration, which drops changes from an earlier visit
  // that ended with Cancel.
  FOutput.UseJack = C.UseJack;
  FOutput.UseAudelin = C.UseAudelin;
  FOutput.JackDriver = C.JackDriverIndex;
  // A stored driver beyond the list falls back to the first entry, or to -1 when there is none:
  // index 2 with one driver becomes 0.
  if (FOutput.JackDriver >= FOutput.DriverCount) FOutput.JackDriver = FOutput.DriverCount > 0 ? 0 : -1;
  // Without a driver JACK cannot stay chosen. Where both flags were stored, the next line lets
  // JACK win, since one output at most may be set.
  if (FOutput.DriverCount == 0) FOutput.UseJack = false;
  if (FOutput.UseJack) FOutput.UseAudelin = false;

  // Audelin: PulseAudio's or PipeWire's sinks.
  lbAudelinDevices->clear();
  int Endpoints = 0;
  // The entry points are asked for after the library has loaded; the order of the two tests
  // matters. If either fails, Endpoints stays 0 and the PulseAudio tab is hidden below.
  if (LoadAudelinLibrary() && AudelinEntryPoints().wasapi_GetEndpointName != nullptr) {
    char Name[AUDELIN_NAME_BYTES] = {};
    // The call for endpoint 0 delivers both its name and the number of endpoints, so the loop asks
    // for names from 1 on.
    Endpoints = AudelinEntryPoints().wasapi_GetEndpointName(0, Name);
    int Wanted = -1;
    for (int i = 0; i < Endpoints; ++i) {
      if (i > 0) AudelinEntryPoints().wasapi_GetEndpointName(static_cast<uint32_t>(i), Name);
      // A later endpoint without a name is left out of the list, while the first is listed even
      // when its name is empty.
      if (i > 0 && Name[0] == '\0') continue;
      lbAudelinDevices->addItem(QString::fromUtf8(Name));
      // The row just added is taken, not i, because skipped endpoints make the two differ.
      if (!C.AudelinDevice.empty() && C.AudelinDevice == Name) Wanted = lbAudelinDevices->count() - 1;
    }
    // Falls back to the first sink when the stored one is gone or none was stored.
    lbAudelinDevices->setCurrentRow(Wanted >= 0 ? Wanted : 0);
  }
  FOutputPages->setTabVisible(2, Endpoints > 0);
  cbUseAudelin->setEnabled(Endpoints > 0);
  btnTestAudelin->setEnabled(Endpoints > 0);
  if (Endpoints == 0) FOutput.UseAudelin = false;
}

// Copies the configuration and the host's state into the widgets. FOutput must already be filled,
// as ShowOutputChoice and the page choice read it. Signals that would act on the host are blocked,
// so that showing the settings changes nothing.
void TSetupForm::LoadFromSettings() {
  const TZorimvelConfig& C = FHost.Config();
  for (int i = 0; i < 2; ++i) FHotkeyPanels[static_cast<size_t>(i)]->setText(HotkeyPanelText(i + 1));
  ShowOutputChoice();
  FOutputPages->setCurrentIndex(FOutput.Page());
  {
    // An unblocked change would run SetBufferSizeItem, which converts the slider from the old
    // buffer size and would alter the stored buffer count while it is being shown.
    const QSignalBlocker B1(cbBufferSize), B2(tbLatency);
    const int Item = std::clamp(C.SmallBufferSize, 0, static_cast<int>(SmallBufferSizesMs.size()) - 1);
    cbBufferSize->setCurrentIndex(Item);
    // Later changes of the buffer size are converted from this value, so it must match the item
    // just selected.
    FOldBufferMs = SmallBufferSizesMs[static_cast<size_t>(Item)];
    tbLatency->setValue(std::clamp(C.NumBuffers, 2, 10));
  }
  // Called by hand because the blocked signals did not update the label.
  UpdateLatencyLabel();
  tbAudelinVolume->setValue(std::clamp(C.AudelinVolume, -12, 12));
  // The bank really loaded is shown first; the configured one appears when the host reports no
  // loaded bank.
  edDefaultBank->setText(QString::fromStdString(FHost.LoadedBankFile().empty() ? C.DefaultSoundFont : FHost.LoadedBankFile()));
  lbSF2Folders->clear();
  for (const std::string& F : C.SoundFontFolders) lbSF2Folders->addItem(QString::fromStdString(F));
  if (lbSF2Folders->count() > 0) lbSF2Folders->setCurrentRow(0);
  btnRemoveFolder->setEnabled(lbSF2Folders->count() > 0);
  cbPreload->setChecked(C.PreloadSf2);
  {
    const QSignalBlocker B(tbOutputVolume);
    tbOutputVolume->setValue(std::clamp(C.OutputVolumeAdjustment, -12, 12));
  }
  // The division rounds down to the slider's steps: a stored 256 becomes position 25, shown as
  // 250.
  tbPolyphony->setValue(std::clamp(C.MaxPolyphony / 10, 5, 50));
  // Set directly because the slider sends no signal when it already stands at this position.
  laPolyphony->setText(QString::number(tbPolyphony->value() * 10));
  // Comes after setValue, whose handler writes the rounded number into the tooltip. Here the exact
  // stored value is shown, 256 in the example above.
  tbPolyphony->setToolTip(QString::number(C.MaxPolyphony));
  cbBankSelector->setCurrentIndex(C.BankSelector == 1 ? 1 : 0);
  cbPriority->setCurrentIndex(std::clamp(C.ThreadPriorityLevel, 0, 2));
  cbMultiCores->setChecked(C.UseMultiCores);
  // With a single CPU the stored choice stays visible but cannot be changed, and SaveSettings then
  // stores it as off.
  cbMultiCores->setEnabled(NumCpus() > 1);
  cbFilterNrpn->setChecked(C.UseFilterNrpn);
  cbStartUp->setChecked(C.StartUp);
  cbShowAtStart->setChecked(C.ShowAtStartUp);
  laInifile->setText(QString::fromStdString(ConfigPath));
  {
    const QSignalBlocker B(cbReverb);
    cbReverb->setChecked(FHost.ReverbOn());
  }
  for (QRadioButton* B : FPresetButtons) {
    const QSignalBlocker Block(B);
    B->setChecked(false);
  }
  {
    // A preset number outside 0 to 5 is moved to the nearest button. The blocker keeps this from
    // calling FHost.SetReverb.
    QRadioButton* Preset = FPresetButtons[static_cast<size_t>(std::clamp(FHost.ReverbPreset(), 0, 5))];
    const QSignalBlocker B(Preset);
    Preset->setChecked(true);
  }
  ShowEffectSlots();
  FillMidiPortGrid(CurrentMidiInputNames());
  UpdateVolumeLabels();
  // The list now equals the configured folders; AddFolder and RemoveFolder set the flag again.
  SF2PathsChanged = false;
  // The keyboard starts on the first port's mode, the grid being what the dialog is
  // opened for most.
  if (FPages->currentIndex() == PagePorts && vlMIDIInPorts->rowCount() > 0) vlMIDIInPorts->cellWidget(0, 1)->setFocus();
}

void TSetupForm::FillMidiPortGrid(const std::vector<std::string>& Devices) {
  // The plain device list is kept next to the rows, because CheckMidiPorts compares device lists
  // and not grid rows.
  FPortDevices = Devices;
  FPorts = FillPortRows(Devices, FHost.Config().MidiPorts);
  // Going through zero rows removes the old combo boxes with their connections, so no handler of
  // the previous filling can write into the new FPorts.
  vlMIDIInPorts->setRowCount(0);
  vlMIDIInPorts->setRowCount(static_cast<int>(FPorts.size()));
  for (int Row = 0; Row < static_cast<int>(FPorts.size()); ++Row) {
    auto* Name = new QTableWidgetItem(QString::fromStdString(FPorts[static_cast<size_t>(Row)].Name));
    vlMIDIInPorts->setItem(Row, 0, Name);
    // The entries are OFF, Omni and the channels 1 to 16. The selection is made by text, so
    // PortModeText must return exactly these words for the first two modes.
    auto* Mode = new QComboBox;
    Mode->setObjectName(QStringLiteral("cbPortMode%1").arg(Row));
    Mode->addItem(QStringLiteral("OFF"));
    Mode->addItem(QStringLiteral("Omni"));
    for (int Channel = 1; Channel <= 16; ++Channel) Mode->addItem(PortModeText(Channel));
    Mode->setCurrentText(PortModeText(FPorts[static_cast<size_t>(Row)].Mode));
    // Connected after the current mode is set, so filling the grid does not write back. The row
    // number is captured by value and checked against FPorts, whose size can change with the next
    // filling.
    connect(Mode, &QComboBox::currentTextChanged, this, [this, Row](const QString& Text) {
      if (Row < static_cast<int>(FPorts.size())) FPorts[static_cast<size_t>(Row)].Mode = PortModeFromText(Text);
    });
    vlMIDIInPorts->setCellWidget(Row, 1, Mode);
    // The column sizes itself to its heading, which can be narrower than the mode's
    // combo box ("模式"): widen it so the chosen mode stays readable.
    if (Mode->sizeHint().width() > vlMIDIInPorts->horizontalHeader()->minimumSectionSize())
      vlMIDIInPorts->horizontalHeader()->setMinimumSectionSize(Mode->sizeHint().width());
  }
  // Writes the merged rows back, so the configuration agrees with the grid right after filling,
  // before the user has changed anything.
  FHost.Config().MidiPorts = PortTableFromRows(FPorts, FHost.Config().MidiPorts);
}

void TSetupForm::RememberMidiPorts() {
  // The rows must be stored first: FillMidiPortGrid rebuilds FPorts from the configuration, and
  // choices made in the grid would be lost.
  FHost.Config().MidiPorts = PortTableFromRows(FPorts, FHost.Config().MidiPorts);
  FillMidiPortGrid(CurrentMidiInputNames());
}

// Returns true when the device list differs from the one in the grid and the new list has been
// taken over. An unchanged list leaves grid and engine untouched.
bool TSetupForm::CheckMidiPorts() {
  std::vector<std::string> Now = CurrentMidiInputNames();
  if (!PortListChanged(FPortDevices, Now)) return false;
  LogInfo("MIDI input ports changed: %d -> %d", static_cast<int>(FPortDevices.size()), static_cast<int>(Now.size()));
  // What the user set in the grid so far counts for the ports that stay.
  FHost.Config().MidiPorts = PortTableFromRows(FPorts, FHost.Config().MidiPorts);
  FillMidiPortGrid(Now);
  // A playing engine is restarted as a whole; otherwise refreshing the MIDI devices is enough.
  if (FHost.EnginePlaying())
    FHost.RestartEngine();
  else
    MidiInRefreshDevices();
  return true;
}

void TSetupForm::ShowOutputChoice() {
  // Selecting a driver row would run its handler, which calls this method again and could choose
  // JACK by itself. The blockers cut that loop.
  const QSignalBlocker B1(cbUseJack), B2(cbUseAudelin), B3(cbUseAlsa), B4(lbJackDrivers);
  cbUseJack->setChecked(FOutput.UseJack);
  cbUseJack->setEnabled(FOutput.DriverCount > 0);
  cbUseAudelin->setChecked(FOutput.UseAudelin);
  // ALSA has no flag of its own: it is the output in use when neither of the others is.
  cbUseAlsa->setChecked(!FOutput.UseJack && !FOutput.UseAudelin);
  // With JACK off the row is cleared, so a later click on the same driver counts as a change and
  // chooses JACK.
  lbJackDrivers->setCurrentRow(FOutput.UseJack ? FOutput.JackDriver : -1);
  lbJackDrivers->setEnabled(FOutput.DriverCount > 0);
  btnJackDetails->setEnabled(FOutput.UseJack && FOutput.JackDriver >= 0);
  ChannelBox->clear();
  if (FOutput.UseJack && FOutput.JackDriver >= 0) {
    const std::vector<std::string> Ports = JackPlaybackPorts();
    // Ports are offered in pairs, 0 with 1, 2 with 3; five ports give two entries and the last is
    // left out. Testing k + 1 against the size also copes with an empty list, where size() - 1
    // would wrap around.
    for (size_t k = 0; k + 1 < Ports.size(); k += 2)
      ChannelBox->addItem(QString::fromStdString(Ports[k] + " / " + Ports[k + 1]));
    if (ChannelBox->count() > 0) ChannelBox->setCurrentIndex(0);
  }
  ChannelBox->setEnabled(ChannelBox->count() > 0);
  // Buffer count and latency are set here for ALSA alone.
  gbLatency->setEnabled(!FOutput.UseJack && !FOutput.UseAudelin);
}

void TSetupForm::UpdateLatencyLabel() {
  // A combo box without a selection reports -1, which the clamp turns into the first size. The
  // label shows buffer size times buffer count: 15 ms and 6 buffers read "90 ms".
  const int Ms = SmallBufferSizesMs[static_cast<size_t>(std::clamp(cbBufferSize->currentIndex(), 0, 4))];
  laLatency->setText(QStringLiteral("%1 ms").arg(Ms * tbLatency->value()));
}

void TSetupForm::SetBufferSizeItem(int Item) {
  // Rejects -1, which the combo box sends when nothing is selected, and numbers past the table.
  if (Item < 0 || Item >= static_cast<int>(SmallBufferSizesMs.size())) return;
  const int NewMs = SmallBufferSizesMs[static_cast<size_t>(Item)];
  // When the call comes from the combo box it already shows the item. For a direct call it is
  // moved here, with signals blocked so that this method is not entered twice.
  if (cbBufferSize->currentIndex() != Item) {
    const QSignalBlocker B(cbBufferSize);
    cbBufferSize->setCurrentIndex(Item);
  }
  // The slider counts buffers, so the same position means another latency after a change of size.
  // KeepLatency gets the old count with both sizes, and FOldBufferMs may be replaced only
  // afterwards. The result is held within the slider's range.
  tbLatency->setValue(std::clamp(KeepLatency(tbLatency->value(), FOldBufferMs, NewMs), 2, 10));
  FOldBufferMs = NewMs;
  UpdateLatencyLabel();
  // Sent explicitly because the slider emits nothing when its position stays the same, although
  // the buffer size has changed.
  FHost.SetLatency(tbLatency->value());
}

void TSetupForm::UpdateVolumeLabels() {
  // Shows the decibel setting as the linear factor the engine multiplies by; 0 dB is a factor of
  // one.
  laOutputVolume->setText(QString::asprintf("%f x", OutputVolumeFactor(tbOutputVolume->value())));
  laAudelinVolume->setText(tr("Volume: %1 dB").arg(tbAudelinVolume->value()));
}

// Gives -1 when no device is selected.
int TSetupForm::AlsaDeviceIndex() const { return lbAlsaDevices->currentRow(); }
bool TSetupForm::AlsaTestEnabled() const { return btnTestAlsa->isEnabled(); }

// --- Test tones ----------------------------------------------------------------------

void TSetupForm::PlayAlsaTest() {
  const int Device = lbAlsaDevices->currentRow();
  if (Device < 0) return;
  bool Ok = false;
  int Ms = cbBufferSize->currentText().toInt(&Ok);
  // A text that is not a positive number falls back to 15 ms.
  if (!Ok || Ms <= 0) Ms = 15;
  // The tone is played while this method keeps running, so the controls it depends on, and the
  // button that would start it again, are off until it ends.
  for (QWidget* W : std::initializer_list<QWidget*>{btnTestAlsa, cbBufferSize, tbLatency}) W->setEnabled(false);
  // The callback lets the window repaint during the tone. User input is held back, so no click can
  // start another action in the middle of it. An empty result means success.
  const std::string Error = PlayAlsaTestTone(static_cast<uint32_t>(Device), Ms, tbLatency->value(),
                                             [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  for (QWidget* W : std::initializer_list<QWidget*>{btnTestAlsa, cbBufferSize, tbLatency}) W->setEnabled(true);
  if (!Error.empty()) Message(tr("The ALSA test tone could not be played (%1)").arg(QString::fromStdString(Error)));
}

void TSetupForm::PlayAudelinTest() {
  // Without a selection the first endpoint is tried.
  const int Endpoint = std::max(0, lbAudelinDevices->currentRow());
  // Multiplying the two factors adds their decibels: +6 dB here and -6 dB on the engine page give
  // a gain of 1. The tone is thus as loud as both settings together make it.
  const double Gain = std::pow(10.0, tbAudelinVolume->value() / 20.0) * std::pow(10.0, tbOutputVolume->value() / 20.0);
  btnTestAudelin->setEnabled(false);
  const TAudelinToneResult R = PlayAudelinTestTone(static_cast<uint32_t>(Endpoint), Gain, [] {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  btnTestAudelin->setEnabled(true);
  if (!R.Opened) {
    // A sink that cannot be opened must not stay the chosen output, so the choice falls back to
    // ALSA. If another output was chosen, it is left alone.
    if (FOutput.UseAudelin) {
      FOutput.ChooseAlsa();
      ShowOutputChoice();
    }
    Message(tr("PulseAudio output not available"));
    return;
  }
  laWASAPIBufSize->setText(QString::asprintf("%d...%d samples", R.MinFrames, R.MaxFrames));
}

void TSetupForm::ShowJackDetails() {
  // A JACK control program shows the server's settings best; without one, say them here.
  for (const char* Program : {"qjackctl", "cadence", "carla-control"}) {
    if (!QStandardPaths::findExecutable(Program).isEmpty() && QProcess::startDetached(Program, {})) return;
  }
  uint32_t Rate = 0, Period = 0;
  // A rate of 0 counts as failure too, since the latency below is divided by it.
  if (!JackServerInfo(Rate, Period) || Rate == 0) {
    Message(tr("JACK details cannot be displayed"));
    return;
  }
  // The latency is one period in milliseconds: 256 frames at 48000 Hz give 5.3 ms.
  QMessageBox::information(this, "Zorimvel",
                           tr("JACK server: %1 Hz, %2 frames per period, %3 ms latency")
                               .arg(Rate)
                               .arg(Period)
                               .arg(QString::number(1000.0 * Period / Rate, 'f', 1)));
}

void TSetupForm::OpenAudioFeatures() {
  for (const char* Program : {"pavucontrol", "pavucontrol-qt", "gnome-control-center", "systemsettings"}) {
    if (QStandardPaths::findExecutable(Program).isEmpty()) continue;
    // The two general control centres need an argument to open at their sound page; the mixers
    // take none.
    const QStringList Args = QString(Program) == "gnome-control-center" ? QStringList{"sound"}
                             : QString(Program) == "systemsettings"     ? QStringList{"kcm_pulseaudio"}
                                                                        : QStringList{};
    if (QProcess::startDetached(Program, Args)) return;
  }
  Message(tr("No sound settings program was found (pavucontrol, for example)."), false);
}

// --- SoundFonts ----------------------------------------------------------------------

void TSetupForm::ChangeDefaultBank(const QString& File) {
  const std::string Path = File.toStdString();
  // A group file must cover the required programs before it may become the default. This is tested
  // before loading, so a refused file leaves the present bank in place.
  if (IsGroupFile(Path) && !GroupFileComplete(Path)) {
    Message(tr("This group file does not contain definitions for all required midi programs. It can not be accepted "
               "as the default \"SoundFont\". Please select another file"));
    return;
  }
  // Choosing the bank that is already loaded does nothing, not even a write to the configuration
  // file.
  if (Path == FHost.LoadedBankFile()) return;
  std::string Why;
  // Nothing is stored until the bank has loaded; on failure the field and the configuration keep
  // the old bank.
  if (!FHost.LoadNewDefaultBank(Path, Why)) {
    Message(tr("This SoundFont is broken") + (Why.empty() ? QString() : "\n\n" + QString::fromStdString(Why)));
    return;
  }
  TZorimvelConfig& C = FHost.Config();
  C.SoundFontFolders.clear();
  // The folders as listed now are taken over together with the bank, without waiting for OK.
  for (int i = 0; i < lbSF2Folders->count(); ++i) C.SoundFontFolders.push_back(lbSF2Folders->item(i)->text().toStdString());
  try {
    TIniFile Ini(ConfigPath);
    // Thrown so that a configuration that failed earlier ends in the same message as a failed
    // write. The bank stays loaded for this session either way.
    if (ConfigFailed) throw std::runtime_error("no configuration");
    Ini.WriteString("Files", "Default SoundFont", Path);
    // The folders are stored under running numbers. Without erasing first, a shorter list would
    // leave the higher numbers of the old one behind.
    Ini.EraseSection("SoundFont folders");
    // The number advances only for folders that exist: of three folders with the second missing,
    // the others are stored as 1 and 2.
    int Key = 0;
    for (const std::string& Folder : C.SoundFontFolders)
      if (std::filesystem::is_directory(Folder)) Ini.WriteString("SoundFont folders", std::to_string(++Key), Folder);
  } catch (const std::exception&) {
    Message(tr("The data could not be saved in the configuration file! Write-protected?"));
  }
  if (!std::filesystem::is_regular_file(Path)) {
    Message(tr("You need to assign at least one SoundFont in order to play anything! The program will close now. "
               "Please come again later"));
    edDefaultBank->setText("???");
    return;
  }
  edDefaultBank->setText(File);
}

void TSetupForm::AddFolder(const QString& Folder) {
  lbSF2Folders->addItem(Folder);
  // The new folder is selected, so Remove would take back exactly this entry.
  lbSF2Folders->setCurrentRow(lbSF2Folders->count() - 1);
  btnRemoveFolder->setEnabled(true);
  SF2PathsChanged = true;
}

void TSetupForm::RemoveFolder() {
  const int Row = lbSF2Folders->currentRow();
  if (Row < 0) return;
  const int Count = lbSF2Folders->count();
  // takeItem hands the item over to the caller, who has to delete it.
  delete lbSF2Folders->takeItem(Row);
  // Takes the count from before the removal. A negative result means the list is now empty, which
  // also switches the button off.
  const int Next = SelectionAfterRemove(Count, Row);
  lbSF2Folders->setCurrentRow(Next);
  btnRemoveFolder->setEnabled(Next >= 0);
  SF2PathsChanged = true;
}

// --- Effect slots --------------------------------------------------------------------

void TSetupForm::RestoreEffectSlots() {
  TZorimvelConfig& C = FHost.Config();
  for (int s = 0; s < 2; ++s) {
    const std::optional<TEffectSlotConfig>& Slot = SlotConfig(C, s);
    // Skips slots without a configured plug-in and slots already loaded, so a plug-in in use is
    // not opened a second time.
    if (!Slot || Slot->Path.empty() || EffectSlot(SlotBus[static_cast<size_t>(s)]) != nullptr) continue;
    // Reopens with the stored state, mode and program. If that fails, the entry is dropped from
    // the configuration in memory.
    if (!OpenEffectSlot(Slot->Path, Slot->InUse, SlotBus[static_cast<size_t>(s)], Slot->Mode, Slot->Program))
      SlotConfig(C, s).reset();
  }
}

void TSetupForm::ShowEffectSlots() {
  const TZorimvelConfig& C = FHost.Config();
  for (int s = 0; s < 2; ++s) {
    const bool Loaded = EffectSlot(SlotBus[static_cast<size_t>(s)]) != nullptr;
    const auto& Slot = s == 0 ? C.ChorusVst : C.ReverbVst;
    // The path needs both a loaded plug-in and a configured entry. Browse is left enabled in any
    // case, as it is the way to fill an empty slot.
    FSlotPaths[static_cast<size_t>(s)]->setText(Loaded && Slot ? QString::fromStdString(Slot->Path) : QString());
    FSlotRemove[static_cast<size_t>(s)]->setEnabled(Loaded);
    FSlotEdit[static_cast<size_t>(s)]->setEnabled(Loaded);
  }
}

bool TSetupForm::ChooseEffect(int Slot, const QString& File) {
  TZorimvelConfig& C = FHost.Config();
  std::optional<TEffectSlotConfig>& Config = SlotConfig(C, Slot);
  const std::string Path = File.toStdString();
  // Another plug-in in the slot is unloaded first. RemoveEffect resets the entry that Config
  // refers to, so Config is empty from here on, and Path must be a copy of its own.
  if (Config && Config->Path != Path) RemoveEffect(Slot);
  if (Slot == 0) {
    const std::string Folder = std::filesystem::path(Path).parent_path().string();
    // Config is still set only when the same file was chosen again; its folder then equals the new
    // one and nothing is written. Otherwise the remembered folder is compared.
    const std::string Previous = Config ? std::filesystem::path(Config->Path).parent_path().string() : C.VstFolder;
    if (Folder != Previous) {
      C.VstFolder = Folder;
      try {
        if (!ConfigFailed) TIniFile(ConfigPath).WriteString("Options", "VST Folder", Folder);
      } catch (const std::exception&) {
        Message(tr("The data could not be saved in the configuration file! Write-protected?"));
      }
    }
  }
  // A newly chosen plug-in starts in use, with mode 0 and program 0; the same values are stored
  // below.
  const bool Ok = OpenEffectSlot(Path, true, SlotBus[static_cast<size_t>(Slot)], 0, 0);
  if (Ok) {
    Config = TEffectSlotConfig{Path, true, 0, 0};
    // A program the user kept for this plug-in replaces its factory program 0.
    if (TVSTPlugin* Plugin = EffectSlot(SlotBus[static_cast<size_t>(Slot)]); Plugin != nullptr)
      ApplySavedProgram(*Plugin, 0, ConfigPath);
  } else {
    // A failed plug-in leaves the slot without an entry; the earlier one is not brought back.
    Config.reset();
  }
  // Done after success and failure alike, since the slot may have lost its old plug-in.
  ShowEffectSlots();
  FHost.EffectSlotsChanged();
  return Ok;
}

void TSetupForm::RemoveEffect(int Slot) {
  // The plug-in is unloaded before its entry goes, and the host is told last, when slot,
  // configuration and display agree.
  ClearEffectSlot(SlotBus[static_cast<size_t>(Slot)]);
  SlotConfig(FHost.Config(), Slot).reset();
  ShowEffectSlots();
  FHost.EffectSlotsChanged();
}

void TSetupForm::BrowseEffect(int Slot) {
  // getenv returns null when the variable is not set, so it is replaced by an empty text before
  // use.
  const char* VstPath = std::getenv("VST_PATH");
  const auto& Config = SlotConfig(FHost.Config(), Slot);
  // The slot's plug-in, else the folder the first slot's plug-in came from last time.
  const std::string& Folder = FHost.Config().VstFolder;
  // The slash marks a remembered folder as a folder: without it the last part of the path would
  // read like a file name, as in the full plug-in path used in the other case.
  const std::string Last = Config ? Config->Path : (Folder.empty() ? std::string() : Folder + "/");
  const std::string Start = GetVstStartFolder(VstPath != nullptr ? VstPath : "", Last, DefaultVstFolders());
  const QString File = QFileDialog::getOpenFileName(this, tr("Select a VST effect"), QString::fromStdString(Start),
                                                    tr("VST Effects (*.so)"));
  if (!File.isEmpty()) ChooseEffect(Slot, File);
}

// --- Hotkeys -------------------------------------------------------------------------

QString TSetupForm::HotkeyPanelText(int Which) const {
  // An undefined hotkey gives an empty panel instead of a bare "Ctrl+Shift+"; a defined one reads
  // like "Ctrl+Shift+F11".
  const QString Key = HotkeyCaption(FHost.HotkeyKey(Which));
  return Key.isEmpty() ? QString() : QStringLiteral("Ctrl+Shift+") + Key;
}

void TSetupForm::DefineHotkeyKey(int Which, int Key) {
  if (HotkeyCaption(Key).isEmpty()) return;
  // The host has to accept the key first. If it refuses, the panel keeps showing the hotkey that
  // is still valid.
  if (!FHost.DefineHotkey(Which, Key)) {
    Message(tr("The hotkey Ctrl+Shift+%1 is used by another program").arg(HotkeyCaption(Key)), false);
    return;
  }
  // Which counts from 1, the panels from 0. The text is read back from the host, not built from
  // Key.
  FHotkeyPanels[static_cast<size_t>(Which - 1)]->setText(HotkeyPanelText(Which));
}

// --- OK ------------------------------------------------------------------------------

bool TSetupForm::SaveSettings() {
  // Copies the widgets into the configuration, hands it to the engine and writes the file, in that
  // order. If writing fails the new settings still hold for this session, and false is returned.
  TZorimvelConfig& C = FHost.Config();
  C.AudioOutputPort = lbAlsaDevices->currentRow();
  // The name is stored beside the index because FillOutputLists looks for the name first, which
  // still fits when devices change their order. With no device selected the old name is kept.
  if (C.AudioOutputPort >= 0) C.StdAudioDevice = lbAlsaDevices->currentItem()->text().toStdString();
  C.OutputVolumeAdjustment = tbOutputVolume->value();
  C.AudelinVolume = tbAudelinVolume->value();
  C.JackDriverIndex = FOutput.JackDriver;
  C.UseJack = FOutput.StoredUseJack();
  C.UseAudelin = FOutput.UseAudelin;
  // With an empty list the stored sink survives, so it is found again once it is back.
  if (lbAudelinDevices->currentItem() != nullptr) C.AudelinDevice = lbAudelinDevices->currentItem()->text().toStdString();
  C.ShowAtStartUp = cbShowAtStart->isChecked();
  C.StartUp = cbStartUp->isChecked();
  C.SmallBufferSize = cbBufferSize->currentIndex();
  C.PreloadSf2 = cbPreload->isChecked();
  // At most 50 times 10, so 500 fits the 16-bit field.
  C.MaxPolyphony = static_cast<uint16_t>(tbPolyphony->value() * 10);
  C.NumBuffers = tbLatency->value();
  C.BankSelector = static_cast<uint8_t>(cbBankSelector->currentIndex() == 1 ? 1 : 0);
  C.ThreadPriorityLevel = cbPriority->currentIndex();
  C.UseMultiCores = cbMultiCores->isChecked() && NumCpus() > 1;
  C.UseFilterNrpn = cbFilterNrpn->isChecked();
  // Takes in the modes chosen in the grid since it was last filled.
  C.MidiPorts = PortTableFromRows(FPorts, C.MidiPorts);
  C.SoundFontFolders.clear();
  for (int i = 0; i < lbSF2Folders->count(); ++i) C.SoundFontFolders.push_back(lbSF2Folders->item(i)->text().toStdString());
  // The engine reads its settings when it starts; the master gain acts at once.
  ApplyConfigToEngine(C, EngineSettings);
  EngineSettings.MasterGain.store(static_cast<float>(OutputVolumeFactor(C.OutputVolumeAdjustment)));
  if (!WriteSetupSettings(ConfigPath, C)) {
    Message(tr("The data could not be saved in the configuration file! Write-protected?"));
    return false;
  }
  return true;
}

void TSetupForm::Message(const QString& Text, bool Error) {
  if (Error)
    QMessageBox::critical(this, "Zorimvel", Text);
  else
    QMessageBox::information(this, "Zorimvel", Text);
}

void TSetupForm::ShowPage(int Page) {
  // Numbers outside the range go to the first or last page; wrapping around is done by the
  // shortcuts.
  FPages->setCurrentIndex(std::clamp(Page, 0, PageCount - 1));
  // The keyboard follows onto the page shown.
  if (QWidget* Shown = FPages->currentWidget(); Shown != nullptr && isVisible()) FPages->tabBar()->setFocus();
}

void TSetupForm::showEvent(QShowEvent* Event) {
  // A JACK server or a sink may have come or gone since the last time.
  FillOutputLists();
  // Must follow FillOutputLists, which sets up FOutput and the device rows shown here. Both run
  // before the base class handles the event, so the dialog appears already filled.
  LoadFromSettings();
  QDialog::showEvent(Event);
}

void TSetupForm::changeEvent(QEvent* Event) {
  // Qt sends this event when a translator is installed or removed, so an open dialog changes its
  // language at once.
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

// Sets the texts by tab, item and button index, which have to match the order in which the pages
// were built. It can run any number of times and leaves selections and settings alone.
void TSetupForm::UpdateStrings() {
  setWindowTitle(tr("Setup and Options"));
  FPages->setTabText(PagePorts, tr("Ports"));
  FPages->setTabText(PageOutput, tr("Audio output"));
  FPages->setTabText(PageSoundFonts, tr("SoundFonts"));
  FPages->setTabText(PageEngine, tr("Synth engine"));
  FPages->setTabText(PageEffects, tr("Reverb and VST effects"));
  FPages->setTabText(PageHotkeys, tr("Hotkeys"));
  laPorts->setText(tr("MIDI input ports: choose OFF, Omni (all channels) or the one channel a port plays on."));
  vlMIDIInPorts->setHorizontalHeaderLabels({tr("Port"), tr("Mode")});
  FOutputPages->setTabText(0, tr("&ALSA"));
  FOutputPages->setTabText(1, tr("&JACK"));
  FOutputPages->setTabText(2, tr("P&ulseAudio"));
  cbUseAlsa->setText(tr("Use ALSA"));
  // The ampersand makes Alt+B move the focus to the combo box, through the buddy set when the page
  // was built.
  laBufferSize->setText(tr("&Buffer size / ms"));
  gbLatency->setTitle(tr("Latency"));
  btnTestAlsa->setText(tr("Test"));
  btnHint->setToolTip(tr("Hint"));
  cbUseJack->setText(tr("Use JACK"));
  laChannel->setText(tr("Select Output Channel"));
  btnJackDetails->setText(tr("Show JACK details"));
  cbUseAudelin->setText(tr("Use PulseAudio"));
  btnTestAudelin->setText(tr("Test"));
  btnAudioFeatures->setText(tr("Audio features"));
  laDefaultBank->setText(tr("Default SoundFont"));
  btnChangeBank->setText(tr("Change"));
  laFolders->setText(tr("Folders with more SoundFonts"));
  btnAddFolder->setText(tr("Add folder"));
  btnRemoveFolder->setText(tr("Remove folder"));
  cbPreload->setText(tr("Preload"));
  btnOverrides->setText(tr("SoundFont Overrides"));
  laOutputVolumeCaption->setText(tr("Output volume"));
  laPolyphonyCaption->setText(tr("Polyphony"));
  laBankSelector->setText(tr("Bank selector"));
  // Renaming an item keeps the selected index, so a language change does not alter the setting.
  cbBankSelector->setItemText(0, tr("Controller 0"));
  cbBankSelector->setItemText(1, tr("Controller 32"));
  laPriority->setText(tr("Thread priority when playing"));
  cbPriority->setItemText(0, tr("Realtime"));
  cbPriority->setItemText(1, tr("High"));
  cbPriority->setItemText(2, tr("Normal"));
  cbMultiCores->setText(tr("Use multiple CPU cores"));
  cbFilterNrpn->setText(tr("Filter NRPN"));
  cbStartUp->setText(tr("Start engine at start-up"));
  cbShowAtStart->setText(tr("Show at start-up"));
  btnCheckVersion->setText(tr("Check for new version"));
  cbReverb->setText(tr("Reverb enabled"));
  rgMVerbPresets->setTitle(tr("&Presets"));
  // The order is that of the preset numbers passed to FHost.SetReverb; moving a name would label
  // another preset.
  const QString PresetNames[6] = {tr("Subtle"), tr("Cupboard"), tr("Dark"), tr("Club"), tr("Stadium"), tr("Ambient")};
  for (int i = 0; i < 6; ++i) FPresetButtons[static_cast<size_t>(i)]->setText(PresetNames[i]);
  FSlotCaptions[0]->setText(tr("First effect"));
  FSlotCaptions[1]->setText(tr("Second effect"));
  for (int s = 0; s < 2; ++s) {
    FSlotEdit[static_cast<size_t>(s)]->setText(tr("Edit"));
    FSlotRemove[static_cast<size_t>(s)]->setText(tr("Remove"));
  }
  FHotkeyCaptions[0]->setText(tr("Show the window"));
  FHotkeyCaptions[1]->setText(tr("Reset all controllers"));
  for (QPushButton* B : FHotkeyDefine) B->setText(tr("Define.."));
  btnOK->setText(tr("OK"));
  btnCancel->setText(tr("Cancel"));
  // The PulseAudio volume label mixes a translated word with the slider's value, so it is rebuilt
  // after a language change.
  UpdateVolumeLabels();
}
