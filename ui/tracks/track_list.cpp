/*
 * Fills a track table, a page of controls and three popup menus from the engine's track table, and
 * writes the user's choices back to it. Selecting a row runs RowSelected, which loads the mute and
 * lock boxes and calls BuildPresetsMenu; that makes the preset items from the bank behind the
 * track's current preset. Choosing an item runs PresetChosen, which updates the track and its row.
 * Track numbers count from 1, while table rows, FBarLength entries and stored MIDI channels count
 * from 0. RetranslateUi sets texts on the widgets and menus, so they must exist before it runs.
 */
#include "ui/tracks/track_list.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "banks/bank_model.h"
#include "engine/track_table.h"
#include "ui/tracks/column_menu.h"

namespace {

// The one place the panel reaches the engine's track table.
TTrackInfo& TrackRecord(int t) { return Track(t); }

constexpr int DrumChannel = 9;  // MIDI channel 10
constexpr int BankColumnSize = 32;

// The index is the program number divided by 8. The texts are only marked for translation here;
// RetranslateUi passes them to tr(), whose context is the class name given in each entry.
const char* const FamilyNames[16] = {
    QT_TRANSLATE_NOOP("TTrackListPanel", "000-007: Piano"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "008-015: Chromatic Percussion"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "016-023: Organ"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "024-031: Guitar"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "032-039: Bass"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "040-047: Strings"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "048-055: Ensemble"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "056-063: Brass"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "064-071: Reed"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "072-079: Pipe"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "080-087: Synth Lead"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "088-095: Synth Pad"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "096-103: Synth Effects"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "104-111: Ethnic"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "112-119: Percussive"),
    QT_TRANSLATE_NOOP("TTrackListPanel", "120-127: Sound Effects"),
};

// Pads both numbers to three digits: bank 0, program 5 gives "000:005".
QString BankProgram(int Bank, int Program) {
  return QString::asprintf("%.3d:%.3d", Bank, Program);
}

// Bank texts are single-byte, while fromStdString expects UTF-8, hence the conversion first.
QString FromBank(const std::string& Text) { return QString::fromStdString(SingleByteToUtf8(Text)); }

// Preset lines sorted by their text without regard to case; a text equal to one already
// present is not added again, so the first preset of that text stands for all of them.
class TSortedPresetLines {
public:
  void Add(const QString& Text, RPresetData* Preset) {
    // The binary search relies on FLines being in case-insensitive order already. It yields the
    // first line not less than Text, which is either the duplicate or the place to insert.
    auto At = std::lower_bound(FLines.begin(), FLines.end(), Text,
                               [](const TLine& L, const QString& T) {
                                 return QString::compare(L.first, T, Qt::CaseInsensitive) < 0;
                               });
    if (At != FLines.end() && QString::compare(At->first, Text, Qt::CaseInsensitive) == 0) return;
    FLines.insert(At, {Text, Preset});
  }
  size_t Size() const { return FLines.size(); }
  auto begin() const { return FLines.begin(); }
  auto end() const { return FLines.end(); }

private:
  using TLine = std::pair<QString, RPresetData*>;
  std::vector<TLine> FLines;
};

}  // namespace

TTrackListPanel::TTrackListPanel(TTrackListHost& Host, QWidget* Parent)
    : QWidget(Parent), FHost(Host) {
  // -1 matches no real bar length, so the first activity report writes its cell even when it is 0.
  FBarLength.fill(-1);

  TracksInfoGrid = new QTableWidget(TrackCount, 5, this);
  TracksInfoGrid->setObjectName(QStringLiteral("TracksInfoGrid"));
  TracksInfoGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  TracksInfoGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  TracksInfoGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TracksInfoGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TracksInfoGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TracksInfoGrid->verticalHeader()->hide();
  TracksInfoGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  TracksInfoGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  TracksInfoGrid->horizontalHeader()->setStretchLastSection(true);
  TracksInfoGrid->horizontalHeader()->setHighlightSections(false);
  TracksInfoGrid->setWordWrap(false);
  TracksInfoGrid->setTextElideMode(Qt::ElideRight);
  // A new QTableWidget has no items in its cells, and SetCell uses item() without a null test, so
  // each cell gets its item here.
  for (int t = 1; t <= TrackCount; ++t) {
    for (int c = 0; c < 5; ++c) {
      auto* Item = new QTableWidgetItem;
      Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c < ColPreset) Item->setTextAlignment(Qt::AlignCenter);
      TracksInfoGrid->setItem(t - 1, c, Item);
    }
  }
  connect(TracksInfoGrid, &QTableWidget::currentCellChanged, this,
          [this](int Row, int, int PreviousRow, int) {
            // Moving between columns of one row changes the current cell but not the track, so it
            // does not rebuild the menus. Row is -1 when there is no current cell.
            if (Row >= 0 && Row != PreviousRow) RowSelected(Row + 1);
          });
  connect(TracksInfoGrid, &QTableWidget::cellDoubleClicked, this,
          [this](int Row, int) { RowDoubleClicked(Row + 1); });

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(TracksInfoGrid);

  CreateTrackTab();
  CreateMenus();
  // No row is selected yet, so this call sets the texts and widths without building a preset menu.
  RetranslateUi();
  ShowMuteStates();
  for (int t = 1; t <= TrackCount; ++t) {
    SetCell(t, ColChannel, QString::asprintf("%.2d", TrackRecord(t).Channel.load() + 1));
    Show_Preset2(t);
  }
}

TTrackListPanel::~TTrackListPanel() {
  // The page is ours until the main window places it; a placed page goes with its
  // container, which QPointer notices.
  if (FTrackTab && !FTrackTab->parent()) delete FTrackTab;
}

QWidget* TTrackListPanel::TrackTab() const { return FTrackTab; }

void TTrackListPanel::CreateTrackTab() {
  FTrackTab = new QWidget;
  FTrackTab->setObjectName(QStringLiteral("TrackTab"));
  // The page is a plain QWidget, so the panel learns of its being shown through eventFilter, which
  // calls TrackTabShown.
  FTrackTab->installEventFilter(this);
  paSoundFont = new QLabel(FTrackTab);
  paSoundFont->setAlignment(Qt::AlignCenter);
  paSoundFont->setFrameShape(QFrame::StyledPanel);
  paSoundFont->setFrameShadow(QFrame::Sunken);
  paSoundFont->setTextInteractionFlags(Qt::NoTextInteraction);
  btnSetPreset = new QPushButton(FTrackTab);
  cbLockPreset = new QCheckBox(FTrackTab);
  btnMidiChnl = new QPushButton(FTrackTab);
  cbMute = new QCheckBox(FTrackTab);

  auto* Layout = new QGridLayout(FTrackTab);
  Layout->addWidget(paSoundFont, 0, 0, 1, 2);
  Layout->addWidget(btnSetPreset, 1, 0);
  Layout->addWidget(cbLockPreset, 1, 1);
  Layout->addWidget(btnMidiChnl, 2, 0);
  Layout->addWidget(cbMute, 2, 1);
  Layout->setRowStretch(3, 1);
  Layout->setColumnStretch(0, 1);

  // Both menus open as the mouse goes down, as a menu button does.
  connect(btnMidiChnl, &QPushButton::pressed, this, [this] {
    pmMidiChnl->PopupBelow(btnMidiChnl);
    // Opening on the press means the menu may receive the mouse release, so the button is raised
    // here.
    btnMidiChnl->setDown(false);
  });
  connect(btnSetPreset, &QPushButton::pressed, this, [this] {
    // The menu is picked at each press, because the choice depends on the selected track's channel
    // and on the General MIDI tick.
    PresetMenuToOpen()->PopupBelow(btnSetPreset);
    btnSetPreset->setDown(false);
  });
  // toggled also fires when RowSelected sets the box. MuteClicked then stores the state that was
  // just read from the same track, so nothing changes.
  connect(cbMute, &QCheckBox::toggled, this, &TTrackListPanel::MuteClicked);
  // Only the user's click locks: showing a track's state sets the box without locking.
  connect(cbLockPreset, &QCheckBox::clicked, this, &TTrackListPanel::LockClicked);
}

void TTrackListPanel::CreateMenus() {
  pmMidiChnl = new TColumnMenu(this);
  pmMidiChnl->setObjectName(QStringLiteral("pmMidiChnl"));
  for (int n = 1; n <= 16; ++n) {
    // The break before 9 gives two columns of eight.
    if (n == 9) pmMidiChnl->AddColumnBreak();
    QAction* Item = pmMidiChnl->AddItem(QString::number(n));
    connect(Item, &QAction::triggered, this, [this, n] { ChannelChosen(n); });
  }

  pmGMPresets = new TColumnMenu(this);
  pmGMPresets->setObjectName(QStringLiteral("pmGMPresets"));
  FShowAsGM = pmGMPresets->AddItem(QString(), TColumnMenu::TCheck::Toggle);
  FShowAsGM->setChecked(true);
  // triggered comes from the user's choice and not from setChecked, so BuildPresetsMenu can set
  // this tick without calling itself again.
  connect(FShowAsGM, &QAction::triggered, this,
          [this](bool Checked) { BuildPresetsMenu(-1, Checked ? 1 : 0); });
  pmGMPresets->AddSeparator();
  // The sixteen submenus are made once and stay; BuildPresetsMenu only clears and refills them.
  // Their titles come from RetranslateUi.
  for (size_t f = 0; f < FFamilies.size(); ++f) FFamilies[f] = pmGMPresets->AddSubmenu(QString());

  pmPresets = new TColumnMenu(this);
  pmPresets->setObjectName(QStringLiteral("pmPresets"));
}

void TTrackListPanel::RetranslateUi() {
  // The labels create the header items that SizeColumns reads, so they have to be set before it
  // runs.
  TracksInfoGrid->setHorizontalHeaderLabels(
      {tr("Ch"), tr("Use"), tr("Vol"), tr("Prog Nr"), tr("Preset/Instrument")});
  TracksInfoGrid->setToolTip(tr("Double-click to mute/unmute."));
  btnSetPreset->setText(tr("Select SoundFont Preset (and lock it)"));
  cbLockPreset->setText(tr("Lock SoundFont Preset"));
  btnMidiChnl->setText(tr("Set MIDI channel for this track"));
  cbMute->setText(tr("Mute track"));
  paSoundFont->setText(FShownFile.isEmpty() ? tr("- NONE -") : QStringLiteral("- %1 -").arg(FShownFile));
  // Only this channel has words to translate; the other items keep the plain numbers from
  // CreateMenus.
  pmMidiChnl->Entries()[9]->setText(tr("10 (Percussion!)"));
  FShowAsGM->setText(tr("Show as General MIDI"));
  for (size_t f = 0; f < FFamilies.size(); ++f) FFamilies[f]->SetTitle(tr(FamilyNames[f]));
  for (int t = 1; t <= TrackCount; ++t) {
    // Only muted rows hold a translated word. The bars of the others are left alone, so they still
    // agree with FBarLength.
    if (!TrackRecord(t).Playing.load()) SetCell(t, ColUse, tr("MUTE"));
    Show_Preset2(t);
  }
  // The flat list's own items ("Sort by name", ...) follow the language on rebuilding.
  if (SelectedTrack() > 0) BuildPresetsMenu(-1, -1);
  SizeColumns();
}

void TTrackListPanel::changeEvent(QEvent* Event) {
  // Qt sends this event when a translator is installed or removed.
  if (Event->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(Event);
}

bool TTrackListPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FTrackTab && Event->type() == QEvent::Show) TrackTabShown();
  return QWidget::eventFilter(Watched, Event);
}

// Track must be 1 to 16; there is no check here, so callers with outside values test the range
// first.
void TTrackListPanel::SetCell(int Track, int Column, const QString& Text) {
  TracksInfoGrid->item(Track - 1, Column)->setText(Text);
}

int TTrackListPanel::SelectedTrack() const {
  const int Row = TracksInfoGrid->currentRow();
  return Row >= 0 ? Row + 1 : 0;
}

void TTrackListPanel::SelectTrack(int Track) {
  if (Track < 1 || Track > TrackCount) return;
  // Changing the current row emits currentCellChanged, and so RowSelected runs from within this
  // call. If the row is already current, nothing is emitted and the menus stay as they are.
  TracksInfoGrid->setCurrentCell(Track - 1, ColChannel);
  TracksInfoGrid->selectRow(Track - 1);
}

void TTrackListPanel::ShowList() {
  for (int t = 1; t <= TrackCount; ++t) {
    SetCell(t, ColChannel, QString::asprintf("%.2d", TrackRecord(t).Channel.load() + 1));
    Show_Preset2(t);
  }
  // SelectTrack(1) would not reach RowSelected when row 1 is already current, so that case calls
  // it directly.
  if (SelectedTrack() == 1)
    RowSelected(1);  // the menus may be stale (another default bank)
  else
    SelectTrack(1);
  SizeColumns();
}

void TTrackListPanel::SizeColumns() {
  const double Scale = TracksInfoGrid->logicalDpiX() / 96.0;
  // Widths in pixels at 96 DPI for the four narrow columns. At 144 DPI the scale is 1.5, so 22
  // becomes 33 and the text padding of 8 becomes 12.
  const int Base[4] = {22, 28, 28, 50};
  QHeaderView* Header = TracksInfoGrid->horizontalHeader();
  const QFontMetrics Fm(TracksInfoGrid->font());
  // Never narrower than what the column has to show: the heading in the current
  // language, a full activity bar, "MUTE", a volume of 127 and a bank:program pair.
  const QString Widest[4] = {QStringLiteral("16"), QString(MaxBarLength, u'|'), QStringLiteral("127"),
                             QStringLiteral("000:000")};
  const int HeaderPadding = 2 * Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header) +
                            static_cast<int>(std::lround(6 * Scale));
  // Needs the header items, so the labels must have been set.
  auto HeadingWidth = [&](int c) {
    return Header->fontMetrics().horizontalAdvance(TracksInfoGrid->horizontalHeaderItem(c)->text()) + HeaderPadding;
  };
  int Used = 0;
  for (int c = 0; c < 4; ++c) {
    int Width = static_cast<int>(std::lround(Base[c] * Scale));
    const int Padding = static_cast<int>(std::lround(8 * Scale));
    Width = std::max(Width, HeadingWidth(c));
    Width = std::max(Width, Fm.horizontalAdvance(Widest[c]) + Padding);
    if (c == ColUse) Width = std::max(Width, Fm.horizontalAdvance(tr("MUTE")) + Padding);
    Header->resizeSection(c, Width);
    Used += Width;
  }
  // The last column takes what the other four leave, but never less than its heading, even when
  // the viewport is too narrow and Rest turns negative.
  const int Rest = TracksInfoGrid->viewport()->width() - Used - static_cast<int>(std::lround(6 * Scale));
  Header->resizeSection(ColPreset, std::max(Rest, HeadingWidth(ColPreset)));

  // Sixteen rows and the headings without a scroll bar.
  const int RowHeight = Fm.height() + static_cast<int>(std::lround(4 * Scale));
  TracksInfoGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
  const int Frame = 2 * TracksInfoGrid->frameWidth();
  // Both scroll bars are switched off, so a lower table would hide rows from the mouse; the
  // minimum keeps the headings and all rows visible.
  TracksInfoGrid->setMinimumHeight(Header->sizeHint().height() + TrackCount * RowHeight + Frame);
  int MinWidth = Frame;
  for (int c = 0; c < 4; ++c) MinWidth += Header->sectionSize(c);
  TracksInfoGrid->setMinimumWidth(MinWidth + Fm.horizontalAdvance(QStringLiteral("000:000 = Grand Piano")));
}

// The name comes from the track's preset, else from the default bank's entry for the track's bank
// and program, else it is the number pair. For example, a track asking for 000:005 that was given
// preset 000:000 shows that preset's name with a leading "*", and 000:000 as its program number.
void TTrackListPanel::Show_Preset2(int Track) {
  if (Track < 1 || Track > TrackCount) return;
  TTrackInfo& T = TrackRecord(Track);
  const RPresetData* Preset = T.Preset.load();
  const int Bank = T.Bank.load();
  const int Program = T.Program.load();
  const TSf2Riff* Default = FHost.DefaultBank();
  QString Name;
  bool Substitute = false;
  if (Preset) {
    // A preset without a bank gets no "*", since there is no bank to compare.
    if (!Preset->Sf2) {
      Name = tr("Unknown!");
    } else {
      Name = FromBank(Preset->PresetName);
      // A preset from another bank, or one the fallbacks found for another bank:program.
      Substitute = Preset->Sf2 != Default || Preset->Bank != Bank || Preset->Preset != Program;
    }
  } else if (Default) {
    Name = FromBank(Default->GetPresetName(static_cast<uint16_t>(Bank), static_cast<uint16_t>(Program)));
  }
  // Also catches presets whose stored name is empty and a default bank that returns no name.
  if (Name.isEmpty()) Name = BankProgram(Bank, Program);
  if (Substitute) Name.prepend(u'*');
  SetCell(Track, ColPreset, Name);
  SetCell(Track, ColProgram, Preset ? BankProgram(Preset->Bank, Preset->Preset) : BankProgram(Bank, Program));
}

void TTrackListPanel::Show_TrackActivity(int Track, int NumNotes) {
  if (Track < 1 || Track > TrackCount) return;
  // Remembering the shown length avoids rewriting the cell on reports that change nothing.
  int& Remembered = FBarLength[static_cast<size_t>(Track - 1)];
  if (!TrackRecord(Track).Playing.load()) {
    // A muted track keeps "MUTE" whatever count arrives.
    Remembered = -1;
    return;
  }
  // Keeps the length within 0 to 11: 15 notes draw 11 bars, a negative count draws none.
  const int Length = std::min(std::max(NumNotes, 0), MaxBarLength);
  if (Length == Remembered) return;
  SetCell(Track, ColUse, QString(Length, u'|'));
  Remembered = Length;
}

void TTrackListPanel::ShowChannelVolume(int Channel, int Value) {
  if (Channel < 0 || Channel >= TrackCount) return;
  SetCell(Channel + 1, ColVolume, QString::number(Value));
}

// Resetting the remembered length makes the next activity report redraw the bar. Without it, a
// report of the same length as before would be skipped and the cell would stay empty.
void TTrackListPanel::ShowUse(int Track) {
  FBarLength[static_cast<size_t>(Track - 1)] = -1;
  SetCell(Track, ColUse, TrackRecord(Track).Playing.load() ? QString() : tr("MUTE"));
}

void TTrackListPanel::ShowMuteStates() {
  for (int t = 1; t <= TrackCount; ++t) {
    ShowUse(t);
    SetCell(t, ColVolume, QString());
  }
}

// The boxes are set from the track before the menus are built. Setting the lock box does not store
// anything, because LockClicked hangs on clicked.
void TTrackListPanel::RowSelected(int Track) {
  TTrackInfo& T = TrackRecord(Track);
  cbMute->setChecked(!T.Playing.load());
  cbLockPreset->setChecked(T.ProgramLocked.load());
  BuildPresetsMenu(Track, -1);
}

void TTrackListPanel::RowDoubleClicked(int Track) {
  TTrackInfo& T = TrackRecord(Track);
  const bool Playing = !T.Playing.load();
  T.Playing.store(Playing);
  if (SelectedTrack() == Track) {
    // Without the blocker, toggled would enter MuteClicked, which would store the state again and
    // redraw the cell a second time.
    const QSignalBlocker Block(cbMute);
    cbMute->setChecked(!Playing);
  }
  if (!Playing) {
    if (FHost.EngineRunning()) {
      // The host works by channel, so notes of other tracks sharing this channel stop as well.
      FHost.AllChannelNotesOff(T.Channel.load());
      Show_TrackActivity(Track, 0);
    }
  }
  ShowUse(Track);
  BuildPresetsMenu(Track, -1);
}

void TTrackListPanel::MuteClicked(bool Checked) {
  const int Track = SelectedTrack();
  if (Track < 1) return;
  // The box means muted and the field means playing, hence the negation.
  TrackRecord(Track).Playing.store(!Checked);
  ShowUse(Track);
}

void TTrackListPanel::LockClicked(bool Checked) {
  const int Track = SelectedTrack();
  if (Track < 1) return;
  TrackRecord(Track).ProgramLocked.store(Checked);
}

void TTrackListPanel::ChannelChosen(int Item) {
  const int Track = SelectedTrack();
  if (Track < 1) return;
  // Item is the number shown, 1 to 16, while the track stores 0 to 15. Choosing 10 stores 9, which
  // equals DrumChannel, and the cell shows "10".
  TrackRecord(Track).Channel.store(static_cast<uint8_t>(Item - 1));
  SetCell(Track, ColChannel, QString::asprintf("%.2d", Item));
  // To or from channel 10 the track needs the other list (drums or melodic presets).
  BuildPresetsMenu(Track, -1);
}

// A track on the drum channel gets the flat menu even while "Show as General MIDI" is ticked,
// because BuildPresetsMenu lists drums only there.
TColumnMenu* TTrackListPanel::PresetMenuToOpen() const {
  const int Track = SelectedTrack();
  const bool Drums = Track > 0 && TrackRecord(Track).Channel.load() == DrumChannel;
  return FShowAsGM->isChecked() && !Drums ? pmGMPresets : pmPresets;
}

RPresetData* TTrackListPanel::PresetOf(const QAction* Item) {
  if (!Item) return nullptr;
  // Items without data, such as "Sort by name", convert to 0 and so yield nullptr. PresetChosen
  // uses this to tell presets from other entries.
  return reinterpret_cast<RPresetData*>(Item->data().value<quintptr>());
}

void TTrackListPanel::TrackTabShown() {
  const int Track = SelectedTrack();
  if (Track < 1) return;
  TTrackInfo& T = TrackRecord(Track);
  const RPresetData* Preset = T.Preset.load();
  if (!Preset || !Preset->Sf2) {
    // The track's bank is gone; the engine selects a preset again on its next note.
    T.Preset.store(nullptr);
    ShowBankFile(nullptr);
    return;
  }
  ShowBankFile(Preset->Sf2);
  BuildPresetsMenu(Track, -1);
}

void TTrackListPanel::ShowBankFile(const TSf2Riff* Bank) {
  FShownFile = Bank ? QFileInfo(QString::fromStdString(Bank->FileName)).fileName() : QString();
  paSoundFont->setText(FShownFile.isEmpty() ? tr("- NONE -") : QStringLiteral("- %1 -").arg(FShownFile));
}

QAction* TTrackListPanel::AddPresetItem(TColumnMenu* Menu, const QString& Caption,
                                        RPresetData* Preset, int Track) {
  QAction* Item = Menu->AddItem(Caption, TColumnMenu::TCheck::Radio);
  // The item carries the bare address of the preset and does not own it, so the bank has to
  // outlive the item.
  Item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(Preset)));
  const TTrackInfo& T = TrackRecord(Track);
  // The tick follows DefaultBank and DefaultProgram, which PresetChosen sets, and not the Bank and
  // Program the track has at the moment.
  Item->setChecked(Preset->Bank == T.DefaultBank.load() && Preset->Preset == T.DefaultProgram.load());
  connect(Item, &QAction::triggered, this, [this, Item] { PresetChosen(Item); });
  return Item;
}

// Lists the presets of the bank that the track's current preset belongs to, which need not be the
// default bank. Drums and banks not shown as General MIDI fill pmPresets; the rest fill the family
// submenus.
void TTrackListPanel::BuildPresetsMenu(int t, int AsGM) {
  if (t < 1) t = SelectedTrack();
  if (t < 1 || t > TrackCount) return;
  // Cleared first, so that the early returns below leave "- NONE -" on the label.
  ShowBankFile(nullptr);
  const TTrackInfo& T = TrackRecord(t);
  RPresetData* TrackPreset = T.Preset.load();
  // With no bank behind the track there is nothing to offer, and items left from before could
  // point at presets that are gone.
  if (!TrackPreset || !TrackPreset->Sf2) {
    for (TColumnMenu* Family : FFamilies) Family->Clear();
    pmPresets->Clear();
    return;
  }
  TSf2Riff* Bank = TrackPreset->Sf2;
  if (Bank->FileType == BankFileFailed) return;
  // The choice is kept in the bank, so tracks using the same bank share it. With -1 neither line
  // applies and the stored choice is used.
  if (AsGM == 0) Bank->IsGM.store(false);
  if (AsGM == 1) Bank->IsGM.store(true);
  const bool IsGM = Bank->IsGM.load();
  FShowAsGM->setChecked(IsGM);
  const bool Drums = T.Channel.load() == DrumChannel;

  TSortedPresetLines Lines;
  std::vector<TPresetNameLine> Raw;
  // Sorting by name matters only for the flat melodic list, so drums and families take the first
  // form whatever Sort_by_name says.
  const bool Numbered = Drums || !Sort_by_name || IsGM;
  if (Numbered)
    Bank->GetPresetNames(Raw, Drums);
  else
    Bank->GetPresetNamesOnly(Raw);
  // Line.Text is the sort key, so the form fetched above decides the order of the menu.
  for (const TPresetNameLine& Line : Raw) Lines.Add(FromBank(Line.Text), Line.Preset);

  ShowBankFile(Bank);

  if (Drums || !IsGM) {
    pmPresets->Clear();
    if (Drums) {
      for (const auto& [Text, Preset] : Lines) AddPresetItem(pmPresets, Text, Preset, t);
      return;
    }
    // The two toggles appear from four presets upward.
    if (Lines.Size() > 3) {
      QAction* Sort = pmPresets->AddItem(tr("Sort by name"), TColumnMenu::TCheck::Toggle);
      Sort->setChecked(Sort_by_name);
      connect(Sort, &QAction::triggered, this, &TTrackListPanel::SortByNameChosen);
      // Left unticked, because this code is reached only while the bank is not shown as General
      // MIDI.
      QAction* AsFamilies = pmPresets->AddItem(tr("Show as General MIDI"), TColumnMenu::TCheck::Toggle);
      connect(AsFamilies, &QAction::triggered, this, &TTrackListPanel::FlatShowAsGMChosen);
      pmPresets->AddSeparator();
    }
    // When sorted by name, Text is the bare name, so the numbers are put in front for display
    // only. An item may read "000:005=Name" and still stand where its name belongs.
    auto Caption = [this](const QString& Text, const RPresetData* Preset) {
      return Sort_by_name ? BankProgram(Preset->Bank, Preset->Preset) + u'=' + FromBank(Preset->PresetName)
                          : Text;
    };
    // The first pass puts bank 0 directly in the menu, broken into columns: 40 presets give one
    // column of 32 and one of 8. The second pass puts the other banks in submenus after it.
    int InColumn = 0;
    for (const auto& [Text, Preset] : Lines) {
      if (Preset->Bank != 0) continue;
      AddPresetItem(pmPresets, Caption(Text, Preset), Preset, t);
      if (++InColumn == BankColumnSize) {
        pmPresets->AddColumnBreak();
        InColumn = 0;
      }
    }
    for (const auto& [Text, Preset] : Lines) {
      if (Preset->Bank == 0) continue;
      const QString Title = tr("Bank %1").arg(Preset->Bank);
      // The title is the key for finding a bank's submenu again, so the translation must keep %1;
      // without it, different banks would end up in one submenu.
      TColumnMenu* Sub = pmPresets->Submenu(Title);
      if (!Sub) Sub = pmPresets->AddSubmenu(Title);
      AddPresetItem(Sub, Caption(Text, Preset), Preset, t);
    }
    return;
  }

  for (TColumnMenu* Family : FFamilies) Family->Clear();
  // Program 30 goes to index 3, Guitar, and 127 to index 15. The mask keeps the index within the
  // sixteen families for any larger number.
  for (const auto& [Text, Preset] : Lines)
    AddPresetItem(FFamilies[static_cast<size_t>((Preset->Preset & 127) / 8)], Text, Preset, t);
}

// Applies to the selected track. Items that carry no preset are ignored.
void TTrackListPanel::PresetChosen(QAction* Item) {
  const int Track = SelectedTrack();
  RPresetData* Preset = PresetOf(Item);
  if (Track < 1 || !Preset) return;
  // One preset is checked across both menus, whichever of them was open.
  auto UncheckPresets = [](TColumnMenu* Menu) {
    for (QAction* A : Menu->Entries())
      if (PresetOf(A)) A->setChecked(false);
  };
  for (TColumnMenu* Family : FFamilies) UncheckPresets(Family);
  UncheckPresets(pmPresets);
  for (TColumnMenu* Sub : pmPresets->Submenus()) UncheckPresets(Sub);
  // The sweep above has cleared this item too, so it is ticked again afterwards.
  Item->setChecked(true);

  TTrackInfo& T = TrackRecord(Track);
  T.Preset.store(Preset);
  T.Bank.store(Preset->Bank);
  // The default pair is set together with the current one, because AddPresetItem compares against
  // it when the menu is next built.
  T.DefaultBank.store(Preset->Bank);
  T.Program.store(Preset->Preset);
  T.DefaultProgram.store(Preset->Preset);
  T.ProgramLocked.store(true);
  // setChecked does not emit clicked, so LockClicked does not run; that is why ProgramLocked is
  // stored separately above.
  cbLockPreset->setChecked(true);
  Show_Preset2(Track);
}

void TTrackListPanel::SortByNameChosen(bool Checked) {
  // The setting belongs to the panel, so it holds for whichever track is selected next. The
  // rebuild keeps the bank's General MIDI choice.
  Sort_by_name = Checked;
  BuildPresetsMenu(-1, -1);
}

void TTrackListPanel::FlatShowAsGMChosen() {
  // PresetMenuToOpen reads this tick, so the button opens the families from now on; the call below
  // records the choice in the bank.
  FShowAsGM->setChecked(true);
  BuildPresetsMenu(-1, 1);
}
