/*
 * Shows and edits the replacement presets for the programs of bank 0 and the drum kits of bank
 * 128. TabSetClick fills the table from the override set in force, and choosing a row lists a
 * bank's presets through ShowRowPresets. Handlers that change a row go through EditRow, which
 * publishes a changed copy of the set, and update the table's cells themselves. FTempSf2 holds the
 * bank being listed and the list's items point into it, so the list must be refilled or left
 * unused once that bank is replaced. ShowPresetOverrideDialog runs the dialog, then reselects the
 * tracks' presets if another set came into force.
 */
#include "ui/overrides/override_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/config.h"
#include "app/ini_file.h"
#include "app/preset_override_file.h"
#include "banks/bank_model.h"
#include "engine/preset_selection.h"
#include "engine/track_table.h"
#include "platform/log.h"

namespace {

// The General MIDI program names the "Instruments" rows show.
const std::array<const char*, 128> GMProgramNames = {
    "Acoustic Grand", "Bright Acoustic", "Electric Grand", "Honky-Tonk", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ",
    "Church Organ", "Reed Organ", "Accordion", "Harmonica", "Tango Accordion", "Nylon String Guitar",
    "Steel String Guitar", "Electric Jazz Guitar", "Electric Clean Guitar", "Electric Muted Guitar",
    "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass", "Electric Bass(finger)",
    "Electric Bass(pick)", "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp",
    "Timpani", "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs",
    "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2", "Soprano Sax", "Alto Sax", "Tenor Sax",
    "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder",
    "Pan Flute", "Blown Bottle", "Skakuhachi", "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)",
    "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)",
    "Lead 8 (bass+lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)", "FX 1 (rain)", "FX 2 (soundtrack)",
    "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)",
    "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring",
    "Helicopter", "Applause", "Gunshot"
};

// ColumnWidths and the heading labels in UpdateStrings follow this order. ColProgram has to stay
// first: ShowRecord and btnClearRowClick blank everything from ColSoundFont up to ColumnCount and
// must leave the program's name alone.
enum TColumn { ColProgram, ColSoundFont, ColPreset, ColVolume, ColPath, ColumnCount };
constexpr std::array<int, ColumnCount> ColumnWidths = {135, 200, 110, 50, 250};

// The preset's name as shown and stored; "|" separates the pieces of a stored entry, so
// it cannot be part of a name.
std::string StoredPresetName(const RPresetData& Preset) {
  // Replacing after the conversion cannot damage a character, because no byte of a multi-byte
  // UTF-8 sequence equals "|". A preset named "Piano|Soft" becomes "Piano/Soft".
  std::string Name = SingleByteToUtf8(Preset.PresetName);
  std::replace(Name.begin(), Name.end(), '|', '/');
  return Name;
}

// Two decimals, as a freshly chosen bank shows "1.00": six would not fit the column.
QString VolumeText(float Volume) { return QString::asprintf("%.2f", static_cast<double>(Volume)); }

// "Read Overrides from file" remembers its file while the program runs.
std::string RememberedOvrFile;

}  // namespace

TSf2OverrideForm::TSf2OverrideForm(QWidget* Parent, std::string ConfigFile)
    : QDialog(Parent), FConfigFile(std::move(ConfigFile)) {
  setModal(true);
  // Starts with the file read last in this run, or the configuration file if there was none.
  // cbDisableOverridesClick writes to FOvrFile too, so this also decides where the switch is
  // stored.
  FOvrFile = RememberedOvrFile.empty() ? FConfigFile : RememberedOvrFile;
  AskForFile = [this](const QString& Title, const QString& Start, const QString& Filter) {
    return QFileDialog::getOpenFileName(this, Title, Start, Filter);
  };

  laInfo = new QLabel(this);
  laInfo->setWordWrap(true);
  TabSet = new QTabBar(this);
  TabSet->addTab(QString());
  TabSet->addTab(QString());
  btnSF2File = new QPushButton(this);
  sgFiles = new QTableWidget(0, ColumnCount, this);
  sgFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  sgFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgFiles->verticalHeader()->hide();
  // Tab leaves the grid (a row is chosen as a whole, there are no cells to step through).
  sgFiles->setTabKeyNavigation(false);
  sgFiles->setWordWrap(false);
  sgFiles->horizontalHeader()->setStretchLastSection(true);
  Label1 = new QLabel(this);
  lbPreset = new QListWidget(this);
  cbDisableOverrides = new QCheckBox(this);
  btnReadFile = new QPushButton(this);
  btnClearRow = new QPushButton(this);
  btnOK = new QPushButton(this);
  btnOK->setDefault(true);

  auto* Top = new QHBoxLayout;
  Top->addWidget(TabSet, 1);
  Top->addWidget(btnSF2File);
  auto* Left = new QVBoxLayout;
  Left->addLayout(Top);
  Left->addWidget(sgFiles, 1);
  auto* Right = new QVBoxLayout;
  Right->addWidget(Label1);
  Right->addWidget(lbPreset, 1);
  auto* Middle = new QHBoxLayout;
  Middle->addLayout(Left, 3);
  Middle->addLayout(Right, 1);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(cbDisableOverrides);
  Bottom->addStretch(1);
  Bottom->addWidget(btnReadFile);
  Bottom->addWidget(btnClearRow);
  Bottom->addWidget(btnOK);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(laInfo);
  Main->addLayout(Middle, 1);
  Main->addLayout(Bottom);
  resize(1080, 600);

  // The signals are connected once all controls exist: adding the first tab already emits
  // currentChanged, and TabSetClick would then work on a table that has not been created.
  connect(TabSet, &QTabBar::currentChanged, this, &TSf2OverrideForm::TabSetClick);
  connect(btnSF2File, &QPushButton::clicked, this, &TSf2OverrideForm::sgFilesDblClick);
  connect(sgFiles, &QTableWidget::itemSelectionChanged, this, &TSf2OverrideForm::sgFilesClick);
  connect(sgFiles, &QTableWidget::cellDoubleClicked, this, &TSf2OverrideForm::sgFilesDblClick);
  connect(lbPreset, &QListWidget::itemClicked, this, &TSf2OverrideForm::lbPresetClick);
  connect(btnClearRow, &QPushButton::clicked, this, &TSf2OverrideForm::btnClearRowClick);
  connect(btnReadFile, &QPushButton::clicked, this, &TSf2OverrideForm::btnReadFileClick);
  connect(cbDisableOverrides, &QCheckBox::clicked, this, &TSf2OverrideForm::cbDisableOverridesClick);
  connect(btnOK, &QPushButton::clicked, this, &TSf2OverrideForm::btnOKClick);
  UpdateStrings();
}

// Defined here because the header only forward-declares TSf2Riff, and the unique_ptr needs the
// complete type to delete it.
TSf2OverrideForm::~TSf2OverrideForm() = default;

void TSf2OverrideForm::UpdateStrings() {
  setWindowTitle(tr("Default SoundFont Replacement"));
  laInfo->setText(
      tr("For each Midi Program, you can define a SoundFont and Preset Replacement you want to be used instead of "
         "the Preset defined in the Default SoundFont. Instruments = Bank 0, Percussions = Bank 128. For all banks "
         "in the range 1..127 the Default SoundFont will be used."));
  TabSet->setTabText(0, tr("Instruments"));
  TabSet->setTabText(1, tr("Percussions"));
  btnSF2File->setText(tr("SoundFont"));
  btnSF2File->setToolTip(tr("Press to select a SoundFont"));
  // The labels go to the columns by position, so they must stay in the order of TColumn.
  sgFiles->setHorizontalHeaderLabels({tr("MIDI Program"), tr("SoundFont"), tr("Preset"), tr("Volume"), tr("Path")});
  // The columns' own widths, unless a language's heading needs more ("Lautstärke").
  for (int c = 0; c < ColumnCount; ++c)
    sgFiles->setColumnWidth(c, std::max(ColumnWidths[static_cast<size_t>(c)], sgFiles->horizontalHeader()->sectionSizeHint(c)));
  Label1->setText(tr("Available presets:"));
  cbDisableOverrides->setText(tr("Disable all Replacements"));
  btnReadFile->setText(tr("Read Overrides from file"));
  btnClearRow->setText(tr("Clear row"));
  btnOK->setText(tr("Close"));
  // The message pieces are joined where they are used, hence the trailing spaces: "Select " and
  // "SoundFont" give the title "Select SoundFont".
  FStrSelect = tr("Select ");
  FStrCouldNotSave = tr("Could not save data to ");
  FStrConfigFile = tr("Configuration file");
  FStrBadFile = tr("Invalid file!");
}

void TSf2OverrideForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

// The constructor leaves the table empty; the rows and the check box are read from the set in
// force each time the dialog appears.
void TSf2OverrideForm::showEvent(QShowEvent* Event) {
  TabSetClick();
  const QSignalBlocker Quiet(cbDisableOverrides);
  cbDisableOverrides->setChecked(CurrentPresetOverrides().OverridesDisabled);
  QDialog::showEvent(Event);
}

// Accepting and rejecting both end here, so the listed bank is released however the dialog closes.
// The list's items then point at nothing valid, which is why lbPresetClick tests FTempSf2 before
// using one.
void TSf2OverrideForm::done(int Result) {
  FTempSf2.reset();
  QDialog::done(Result);
}

bool TSf2OverrideForm::Percussions() const { return TabSet->currentIndex() == 1; }

// Selection is by whole rows and one at a time, so the first range's top row is the selected row.
int TSf2OverrideForm::SelectedRow() const {
  const QList<QTableWidgetSelectionRange> Ranges = sgFiles->selectedRanges();
  return Ranges.isEmpty() ? -1 : Ranges.front().topRow();
}

int TSf2OverrideForm::RowBank() const { return Percussions() ? 128 : 0; }

// An instrument row's number is its program, so row 40 is program 40, "040=Violin". Drum kit rows
// are numbered one after another and take their program from DrumKitTable. Row must be a valid row
// of the current tab.
int TSf2OverrideForm::RowProgram(int Row) const {
  return Percussions() ? DrumKitTable[static_cast<size_t>(Row)].Program : Row;
}

const TSF2Override& TSf2OverrideForm::RowRecord(const TPresetOverrideSet& Set, int Row) const {
  return Percussions() ? Set.DrumKitOverrides[static_cast<size_t>(Row)] : Set.MelodicOverrides[static_cast<size_t>(Row)];
}

// Reuses the const lookup. Casting the const away is allowed because Set itself was passed as
// non-const.
TSF2Override& TSf2OverrideForm::RowRecord(TPresetOverrideSet& Set, int Row) const {
  return const_cast<TSF2Override&>(RowRecord(static_cast<const TPresetOverrideSet&>(Set), Row));
}

// The set in force is never changed in place; readers see either the old set or the complete new
// one. Change must only touch the record it is given, and OverridesChanged is raised once the new
// set is published.
void TSf2OverrideForm::EditRow(int Row, const std::function<void(TSF2Override&)>& Change) {
  TPresetOverrideSet Set = CurrentPresetOverrides();
  Change(RowRecord(Set, Row));
  PublishPresetOverrides(Set);
  OverridesChanged.store(true);
}

// The name is copied while Banks.Lock is held, so nothing of the bank is used after the lock is
// released. Empty when there is no default bank.
std::string TSf2OverrideForm::DefaultBankFile() const {
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  return Banks.DefaultBank ? Banks.DefaultBank->FileName : std::string();
}

// Fills the cells after ColProgram, whose items must already exist. "/music/piano.sf2" shows as
// "piano.sf2" in the SoundFont column and "/music" in the Path column.
void TSf2OverrideForm::ShowRecord(int Row, const TSF2Override& R) {
  const auto Set = [this, Row](int Column, const QString& Text) { sgFiles->item(Row, Column)->setText(Text); };
  if (R.FileName.empty()) {
    for (int c = ColSoundFont; c < ColumnCount; ++c) Set(c, QString());
    return;
  }
  const QFileInfo File(QString::fromStdString(R.FileName));
  Set(ColSoundFont, File.fileName());
  // A record can name a file without having a preset yet: sgFilesDblClick leaves it so when the
  // new bank has no matching preset.
  Set(ColPreset, R.Defined ? QString::fromStdString(R.PrstName) : QString());
  Set(ColVolume, VolumeText(R.Volume));
  Set(ColPath, QDir::toNativeSeparators(File.absolutePath()));
}

void TSf2OverrideForm::TabSetClick() {
  // Keeps selection signals from reaching sgFilesClick while the cells are being replaced; the
  // call to ShowRowPresets at the end brings the list up to date instead.
  const QSignalBlocker Quiet(sgFiles);
  sgFiles->clearContents();
  const int Rows = Percussions() ? DrumKitOverrideCount : MelodicOverrideCount;
  sgFiles->setRowCount(Rows);
  const TPresetOverrideSet& Set = CurrentPresetOverrides();
  for (int Row = 0; Row < Rows; ++Row) {
    // setRowCount makes rows without items, and the other methods use item() without testing for
    // null, so each cell gets one here, even if it stays blank.
    for (int c = 0; c < ColumnCount; ++c) sgFiles->setItem(Row, c, new QTableWidgetItem);
    const QString Program =
        Percussions() ? QString::asprintf("%.3d=%s", DrumKitTable[static_cast<size_t>(Row)].Program,
                                          DrumKitTable[static_cast<size_t>(Row)].Name)
                      : QString::asprintf("%.3d=%s", Row, GMProgramNames[static_cast<size_t>(Row)]);
    sgFiles->item(Row, ColProgram)->setText(Program);
    if (const TSF2Override& R = RowRecord(Set, Row); R.Defined) ShowRecord(Row, R);
  }
  ShowRowPresets();
}

void TSf2OverrideForm::sgFilesClick() { ShowRowPresets(); }

// Drops the held bank before reading the new one, so a failure leaves FTempSf2 empty and not on
// the earlier file. Items still in lbPreset then point into a destroyed bank; on success the
// caller has to refill the list.
bool TSf2OverrideForm::LoadTempBank(const std::string& File) {
  FTempSf2.reset();
  try {
    auto Bank = std::make_unique<TSf2Riff>(File);
    if (Bank->AllPresets) {
      FTempSf2 = std::move(Bank);
      return true;
    }
    // A bank may fail without throwing: it then has no AllPresets, and LoadFailure, if filled,
    // gives the reason to show.
    if (!Bank->LoadFailure.empty())
      QMessageBox::critical(this, windowTitle(), FStrBadFile + "\n" + QString::fromStdString(Bank->LoadFailure));
  } catch (const std::exception& Error) {
    QMessageBox::critical(this, windowTitle(), FStrBadFile + "\n" + QString::fromUtf8(Error.what()));
  }
  return false;
}

// Works from the table as well as from the set: an empty Path cell means the row has no
// replacement file, and nothing is listed. Callers that have just changed a record must therefore
// call ShowRecord first.
const RPresetData* TSf2OverrideForm::ShowRowPresets() {
  lbPreset->clear();
  const int Row = SelectedRow();
  if (Row < 0 || sgFiles->item(Row, ColPath)->text().isEmpty()) return nullptr;
  int Bank = RowBank();
  int Program = RowProgram(Row);
  const TSF2Override& R = RowRecord(CurrentPresetOverrides(), Row);
  // A bank already held is listed again whatever file the row names, so moving between rows does
  // not reload it and its presets can be given to several rows. Only without one is a file loaded,
  // the row's own or, for an undefined record, the default bank's.
  if (!FTempSf2) {
    const std::string File = R.Defined ? R.FileName : DefaultBankFile();
    if (File.empty() || !LoadTempBank(File)) return nullptr;
  }
  // A row whose own bank is listed shows its own choice.
  if (R.Defined && R.FileName == FTempSf2->FileName) {
    // Say row 40 stores preset 0:48 of one file. While that file is listed, 0:48 is selected;
    // while another is listed, the search is for the row's own 0:40.
    Bank = R.AltBank;
    Program = R.AltPreset;
  }
  std::vector<TPresetNameLine> Lines;
  FTempSf2->GetPresetNames(Lines, Percussions());
  std::sort(Lines.begin(), Lines.end(), [](const auto& A, const auto& B) { return A.Text < B.Text; });
  const RPresetData* Match = nullptr;
  for (const TPresetNameLine& Line : Lines) {
    auto* Item = new QListWidgetItem(QString::fromStdString(SingleByteToUtf8(Line.Text)), lbPreset);
    // The item keeps a bare pointer owned by FTempSf2, valid only as long as that bank is held.
    Item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(Line.Preset)));
    if (Line.Preset->Bank == Bank && Line.Preset->Preset == Program) {
      // Selecting here edits no record, since only itemClicked leads to lbPresetClick. The loop
      // runs on, so if several presets share the bank and program, the last one in sorted order is
      // selected and returned.
      lbPreset->setCurrentItem(Item);
      Match = Line.Preset;
    }
  }
  // A one-preset bank answers every request with its preset.
  if (Match == nullptr && Lines.size() == 1) {
    // For example, a file holding just 0:0 still gives a match for row 40.
    lbPreset->setCurrentRow(0);
    Match = Lines.front().Preset;
  }
  if (Match != nullptr) lbPreset->scrollToItem(lbPreset->currentItem());
  return Match;
}

// Serves both the SoundFont button and a double click, and works on the selected row in either
// case.
void TSf2OverrideForm::sgFilesDblClick() {
  const int Row = SelectedRow();
  if (Row < 0) return;
  const std::string Current = RowRecord(CurrentPresetOverrides(), Row).FileName;
  const std::string Start = Current.empty() ? DefaultBankFile() : Current;
  const QString Chosen = AskForFile(FStrSelect + tr("SoundFont"), QFileInfo(QString::fromStdString(Start)).absolutePath(),
                                    tr("SoundFonts (*.sf2 *.dls)"));
  if (Chosen.isEmpty()) return;
  const std::string File = QFileInfo(Chosen).absoluteFilePath().toStdString();
  // Choosing the same file again keeps the row's preset and volume, which the reset below would
  // overwrite.
  if (File == Current) return;
  // "|" separates the pieces of a stored entry: such a path could not be read back.
  if (File.find('|') != std::string::npos || !LoadTempBank(File)) {
    // LoadTempBank reports its own failures, so only the "|" case needs a message here. That case
    // is caught before loading, which leaves the listed bank in place; either way the row keeps
    // its old record.
    if (File.find('|') != std::string::npos) QMessageBox::critical(this, windowTitle(), FStrBadFile);
    return;
  }
  const int Bank = RowBank();
  const int Program = RowProgram(Row);
  // The change is made in two steps. The record first takes the new file with the row's own bank
  // and program, because ShowRowPresets reads the published record and the Path cell; the preset
  // it finds then completes the record and sets Defined.
  TSF2Override Reset;
  Reset.FileName = File;
  Reset.AltBank = static_cast<uint8_t>(Bank);
  // The program asked for and the one played start out equal; a match below may change AltPreset,
  // while DefPreset stays the row's program. Bank is 0 or 128, so it fits a uint8_t.
  Reset.AltPreset = Reset.DefPreset = static_cast<uint8_t>(Program);
  Reset.Volume = 1.0f;
  EditRow(Row, [&Reset](TSF2Override& R) { R = Reset; });
  ShowRecord(Row, Reset);
  sgFiles->item(Row, ColVolume)->setText("1.00");
  if (const RPresetData* Match = ShowRowPresets()) {
    EditRow(Row, [Match](TSF2Override& R) {
      R.Defined = true;
      R.AltBank = Match->Bank;
      R.AltPreset = Match->Preset;
      R.PrstName = StoredPresetName(*Match);
    });
    sgFiles->item(Row, ColPreset)->setText(QString::fromStdString(StoredPresetName(*Match)));
  } else {
    sgFiles->item(Row, ColPreset)->setText(QString());
  }
}

void TSf2OverrideForm::lbPresetClick() {
  const int Row = SelectedRow();
  QListWidgetItem* Item = lbPreset->currentItem();
  // The test of FTempSf2 comes before the item's pointer is used, since a failed load leaves old
  // items in the list with no bank behind them.
  if (Row < 0 || Item == nullptr || !FTempSf2) return;
  const auto* Preset = static_cast<const RPresetData*>(Item->data(Qt::UserRole).value<void*>());
  const std::string Name = StoredPresetName(*Preset);
  // The preset belongs to the listed bank, which may not be the row's file: the row takes
  // that file along, so that bank:program and file always go together.
  const std::string File = FTempSf2->FileName;
  EditRow(Row, [&](TSF2Override& R) {
    R.FileName = File;
    R.PrstName = Name;
    R.Defined = true;
    R.DefPreset = static_cast<uint8_t>(RowProgram(Row));
    R.AltBank = Preset->Bank;
    R.AltPreset = Preset->Preset;
    // A row that had no volume starts at 1.0, while a volume such as 0.5 is kept. Written as a
    // negated comparison, the test also catches NaN.
    if (!(R.Volume > 0.0f)) R.Volume = 1.0f;
  });
  ShowRecord(Row, RowRecord(CurrentPresetOverrides(), Row));
}

void TSf2OverrideForm::btnClearRowClick() {
  const int Row = SelectedRow();
  if (Row < 0) return;
  for (int c = ColSoundFont; c < ColumnCount; ++c) sgFiles->item(Row, c)->setText(QString());
  // A default record takes the place of the old one. FTempSf2 stays loaded, so the next row with a
  // path can list it without reading the file again.
  EditRow(Row, [](TSF2Override& R) { R = TSF2Override{}; });
  lbPreset->clear();
}

void TSf2OverrideForm::btnReadFileClick() {
  const QString Chosen = AskForFile(FStrSelect + FStrConfigFile, QString::fromStdString(FOvrFile),
                                    FStrConfigFile + " (*.ini)");
  if (Chosen.isEmpty()) return;
  // Kept outside the form as well, so the next dialog in this run starts from the same file.
  FOvrFile = RememberedOvrFile = QFileInfo(Chosen).absoluteFilePath().toStdString();
  LoadPresetOverrides(FOvrFile);
  // Without this, ShowRowPresets would go on listing the bank held before the read instead of
  // loading the file a newly read record names.
  FTempSf2.reset();
  TabSetClick();
  const QSignalBlocker Quiet(cbDisableOverrides);
  cbDisableOverrides->setChecked(CurrentPresetOverrides().OverridesDisabled);
}

// Unlike the row edits, the switch is written to disk at once, and to FOvrFile, which differs from
// FConfigFile after another file has been read.
void TSf2OverrideForm::cbDisableOverridesClick() {
  TPresetOverrideSet Set = CurrentPresetOverrides();
  Set.OverridesDisabled = cbDisableOverrides->isChecked();
  PublishPresetOverrides(Set);
  WriteOverridesDisabled(FOvrFile, Set.OverridesDisabled);
}

// The row edits are already in force by now; this only stores them. If the file cannot be written,
// the user is told, the details go to the log, and the dialog closes all the same with the edits
// still in force.
void TSf2OverrideForm::btnOKClick() {
  try {
    StorePresetOverrides(FConfigFile);
  } catch (const EIniFileError& Error) {
    LogInfo("overrides not saved: %s", Error.what());
    QMessageBox::critical(this, windowTitle(), FStrCouldNotSave + FStrConfigFile);
  }
  accept();
}

void ShowPresetOverrideDialog(QWidget* Parent) {
  const TPresetOverrideSet* Before = &CurrentPresetOverrides();
  {
    TSf2OverrideForm Form(Parent, ConfigPath);
    Form.exec();
  }
  // Compares the sets' addresses, not their contents, which relies on a published set being a
  // different object from the one before. An edit that was undone by hand thus still counts as a
  // change.
  if (&CurrentPresetOverrides() == Before) return;
  // The tracks hold the presets selected before: select again so the next note of an
  // overridden program plays its replacement.
  for (int t = 1; t <= TrackCount; ++t) SelectTrackPreset(Track(t).Program.load(), t);
}
