// The track list panel against the engine's track table and banks built in code: the
// preset menus (columns, sorting, drum list, family view), the channel menu, the
// activity bar, muting by double click, the preset display and the column menu's keys.
#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <tuple>
#include <vector>

#include "banks/bank_model.h"
#include "engine/track_table.h"
#include "tests/support/sf2_writer.h"
#include "ui/tracks/column_menu.h"
#include "ui/tracks/track_list.h"

namespace {

// Default does not own the bank; the test that sets it keeps the bank alive in a local unique_ptr.
// NotesOff lists the channels, counted from 0, in the order of the calls.
struct TFakeHost : TTrackListHost {
  bool Running = false;
  std::vector<int> NotesOff;
  const TSf2Riff* Default = nullptr;
  bool EngineRunning() const override { return Running; }
  void AllChannelNotesOff(int Channel) override { NotesOff.push_back(Channel); }
  const TSf2Riff* DefaultBank() const override { return Default; }
};

// The order is name, bank, program, whereas the writer's preset takes the program before the bank;
// MakeBank swaps them.
struct TPresetSpec {
  std::string Name;
  uint16_t Bank;
  uint16_t Program;
};

// A bank of the given presets, all playing one short tone.
std::unique_ptr<TSf2Riff> MakeBank(const TTempDir& Dir, const std::string& FileName,
                                   const std::vector<TPresetSpec>& Presets) {
  // The bank takes the way a user's file takes: it is written to disk and then loaded by TSf2Riff,
  // so the tests see presets as the loader delivers them.
  TSf2Writer W = ToneBank();
  // Copied by value, because the clear() below destroys the preset these zones come from.
  const std::vector<TSf2Zone> ToneZones = W.Presets.front().Zones;
  W.Presets.clear();
  for (const TPresetSpec& P : Presets) W.AddPreset({P.Name, P.Program, P.Bank, ToneZones});
  const std::string Path = Dir.File(FileName);
  W.WriteFile(Path);
  return std::make_unique<TSf2Riff>(Path);
}

// Bank Bank, programs First.. First + Count - 1, named "P<bank>:<program>".
std::vector<TPresetSpec> Numbered(uint16_t Bank, int Count, int First = 0) {
  // A Count of 0 gives an empty list, which lets a data row leave a bank out. Numbered(8, 2) gives
  // "P8:0" and "P8:1".
  std::vector<TPresetSpec> Result;
  for (int p = First; p < First + Count; ++p)
    Result.push_back({"P" + std::to_string(Bank) + ":" + std::to_string(p), Bank, static_cast<uint16_t>(p)});
  return Result;
}

// A is taken by value, so the presets of B are appended to a copy and both operands stay as they
// were.
std::vector<TPresetSpec> operator+(std::vector<TPresetSpec> A, const std::vector<TPresetSpec>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The pointer belongs to the bank and is valid only while the bank lives. It is null if the bank
// has no such preset, and Assign() must not be given that.
RPresetData* Find(const TSf2Riff& Bank, int B, int P) {
  for (const auto& Preset : *Bank.AllPresets)
    if (Preset->Bank == B && Preset->Preset == P) return Preset.get();
  return nullptr;
}

// Compares the caption as shown, in the current language, and covers this menu's own entries,
// including the entry that opens a submenu. Items inside a submenu have to be looked up in that
// submenu.
QAction* ItemByText(const TColumnMenu* Menu, const QString& Text) {
  for (QAction* A : Menu->Entries())
    if (A->text() == Text) return A;
  return nullptr;
}

// Entries without a preset, such as "Sort by name" or a bank submenu, are left out, so the result
// is the pure preset list in menu order.
QStringList PresetCaptions(const TColumnMenu* Menu) {
  QStringList Result;
  for (QAction* A : Menu->Entries())
    if (TTrackListPanel::PresetOf(A)) Result << A->text();
  return Result;
}

// A column that holds nothing but other entries still counts, with 0. That makes a column with
// just a submenu visible in the result.
QList<int> PresetsPerColumn(const TColumnMenu* Menu) {
  QList<int> Result;
  for (const QList<QAction*>& Column : Menu->Columns()) {
    int Count = 0;
    for (QAction* A : Column) Count += TTrackListPanel::PresetOf(A) ? 1 : 0;
    Result << Count;
  }
  return Result;
}

}  // namespace

class TTrackListTest : public QObject {
  Q_OBJECT

private:
  // One directory serves all tests. Banks that exist side by side in one test therefore need
  // different file names.
  TTempDir Dir;
  TFakeHost Host;

  // Track t plays Preset (as the engine or the configuration would have set it).
  static void Assign(int t, RPresetData* Preset) {
    // All three values are set together, because a track whose bank and program differ from its
    // preset's is shown as playing a fallback, with a star; presetDisplay() covers that. Tracks
    // count from 1, grid rows from 0.
    Track(t).Preset.store(Preset);
    Track(t).Bank.store(Preset->Bank);
    Track(t).Program.store(Preset->Preset);
  }

private slots:
  // Runs before each test and each data row. The track table is global and would otherwise carry
  // mutes, locks and preset pointers over from the previous row, whose banks are already freed.
  void init() {
    ResetTrackTable(TrackInfo);
    Host = TFakeHost{};
  }

  // Bank 0 fills columns of 32 presets: 70 = 32 + 32 + 6. With 64 the second column is exactly
  // full and no third one may be started. The sorting and grouping items stand in the first column
  // as well but are not counted.
  void presetMenuColumns_data() {
    QTest::addColumn<int>("Bank0");
    QTest::addColumn<int>("Bank8");
    QTest::addColumn<QList<int>>("Columns");
    QTest::addColumn<bool>("SortItems");
    QTest::newRow("70 + bank 8") << 70 << 5 << QList<int>{32, 32, 6} << true;
    QTest::newRow("64, no empty column") << 64 << 0 << QList<int>{32, 32} << true;
    // So short a list comes without the sorting and grouping items; five presets, as in
    // translation(), have them.
    QTest::newRow("3 presets") << 3 << 0 << QList<int>{3} << false;
  }
  void presetMenuColumns() {
    QFETCH(int, Bank0);
    QFETCH(int, Bank8);
    QFETCH(QList<int>, Columns);
    QFETCH(bool, SortItems);
    auto Bank = MakeBank(Dir, "columns.sf2", Numbered(0, Bank0) + Numbered(8, Bank8));
    // The test needs the flat list. A bank marked as GM would open the family menu instead.
    QVERIFY(!Bank->IsGM);
    Assign(1, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();

    TColumnMenu* Menu = Panel.PresetsMenu();
    QCOMPARE(Panel.PresetMenuToOpen(), Menu);
    QCOMPARE(PresetsPerColumn(Menu), Columns);
    QCOMPARE(ItemByText(Menu, "Sort by name") != nullptr, SortItems);
    QCOMPARE(ItemByText(Menu, "Show as General MIDI") != nullptr, SortItems);
    // QCOMPARE works as a statement of its own here; the caption must be the very first entry,
    // ahead of the presets.
    if (SortItems) QCOMPARE(Menu->Entries().first()->text(), QString("Sort by name"));
    TColumnMenu* Sub = Menu->Submenu("Bank 8");
    // A bank without presets gets no submenu at all, rather than an empty one.
    QCOMPARE(Sub != nullptr, Bank8 > 0);
    if (Sub) {
      QCOMPARE(PresetCaptions(Sub).size(), Bank8);
      QCOMPARE(PresetCaptions(Sub).first(), QString("008:000 = P8:0"));
      // The bank submenus follow the last bank 0 presets in their column.
      QVERIFY(Menu->Columns().last().contains(ItemByText(Menu, "Bank 8")));
    }
    QCOMPARE(Panel.SoundFontLabel()->text(), QString("- columns.sf2 -"));
  }

  // Sorting ignores case: "bass" comes before "Organ", although capitals have the lower character
  // codes. It also changes the captions from " = " to "=". A name is listed once, so the Piano of
  // bank 8 is dropped, and its submenu, now empty, disappears.
  void sortByName_data() {
    QTest::addColumn<bool>("Sort");
    QTest::addColumn<QStringList>("TopLevel");
    QTest::addColumn<QStringList>("Bank8");
    QTest::newRow("numbered")
        << false << QStringList{"000:000 = Piano", "000:001 = Organ", "000:002 = bass", "000:003 = Strings"}
        << QStringList{"008:000 = Piano"};
    QTest::newRow("by name, Piano once")
        << true << QStringList{"000:002=bass", "000:001=Organ", "000:000=Piano", "000:003=Strings"}
        << QStringList{};
  }
  void sortByName() {
    QFETCH(bool, Sort);
    QFETCH(QStringList, TopLevel);
    QFETCH(QStringList, Bank8);
    auto Bank = MakeBank(Dir, "names.sf2",
                         {{"Piano", 0, 0}, {"Organ", 0, 1}, {"bass", 0, 2}, {"Strings", 0, 3}, {"Piano", 8, 0}});
    Assign(1, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    // The item is looked up again for each check instead of being kept, since sorting changes what
    // the menu contains.
    if (Sort) ItemByText(Panel.PresetsMenu(), "Sort by name")->trigger();
    QCOMPARE(Panel.SortByName(), Sort);
    QCOMPARE(ItemByText(Panel.PresetsMenu(), "Sort by name")->isChecked(), Sort);
    QCOMPARE(PresetCaptions(Panel.PresetsMenu()), TopLevel);
    TColumnMenu* Sub = Panel.PresetsMenu()->Submenu("Bank 8");
    // An absent submenu counts as an empty list, which is what the sorted row expects.
    QCOMPARE(Sub ? PresetCaptions(Sub) : QStringList{}, Bank8);
  }

  // The drum list must be the same in all four combinations of view and sorting.
  void drumChannel_data() {
    QTest::addColumn<bool>("FamilyView");
    QTest::addColumn<bool>("Sort");
    QTest::newRow("flat") << false << false;
    QTest::newRow("flat, sorted") << false << true;
    QTest::newRow("families") << true << false;
    QTest::newRow("families, sorted") << true << true;
  }
  void drumChannel() {
    QFETCH(bool, FamilyView);
    QFETCH(bool, Sort);
    // The vector type is spelled out because a bare brace list cannot be an operand of +. The full
    // set of 128 programs in bank 0 is what makes this bank count as GM.
    auto Bank = MakeBank(Dir, "gm.sf2", Numbered(0, 128) + std::vector<TPresetSpec>{{"Standard", 128, 0}, {"Room", 128, 8}});
    QVERIFY(Bank->IsGM);
    Assign(1, Find(*Bank, 0, 0));
    Assign(10, Find(*Bank, 128, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    // The sorting item lives in the melodic track's flat list.
    Panel.BuildPresetsMenu(1, 0);
    if (Sort) ItemByText(Panel.PresetsMenu(), "Sort by name")->trigger();
    // The second argument chooses the view, 0 for the flat list and 1 for families. This call has
    // to follow the sorting, whose item exists in the flat list.
    Panel.BuildPresetsMenu(1, FamilyView ? 1 : 0);
    QCOMPARE(Panel.ShowAsGMItem()->isChecked(), FamilyView);

    Panel.SelectTrack(10);
    QCOMPARE(Panel.PresetMenuToOpen(), Panel.PresetsMenu());
    // Numerical order and the " = " form are wanted even in the sorted rows; by name, Room would
    // come before Standard.
    QCOMPARE(PresetCaptions(Panel.PresetsMenu()), (QStringList{"128:000 = Standard", "128:008 = Room"}));
    QCOMPARE(Panel.PresetsMenu()->Entries().size(), 2);  // no sorting or grouping items
    QCOMPARE(Panel.ShowAsGMItem()->isChecked(), FamilyView);  // the bank keeps its view
  }

  void familyViewStaysWithBank() {
    auto Big = MakeBank(Dir, "big.sf2", Numbered(0, 128) + Numbered(1, 2));
    auto Small = MakeBank(Dir, "small.sf2", Numbered(0, 5));
    QVERIFY(Big->IsGM);
    QVERIFY(!Small->IsGM);
    Assign(1, Find(*Big, 0, 0));
    Assign(2, Find(*Small, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();

    QVERIFY(Panel.ShowAsGMItem()->isChecked());
    QCOMPARE(Panel.PresetMenuToOpen(), Panel.GMPresetsMenu());
    // A family covers eight programs over all melodic banks: 8 from bank 0 and 2 from bank 1 make
    // 10. The last family, 15, starts at 15 * 8 = 120.
    QCOMPARE(PresetCaptions(Panel.FamilyMenu(0)).size(), 10);  // 0..7 of bank 0, 0..1 of bank 1
    QCOMPARE(PresetCaptions(Panel.FamilyMenu(15)).first(), QString("000:120 = P0:120"));

    // The choice is written to the bank's own IsGM, so it belongs to the bank and not to the panel
    // or the track.
    Panel.ShowAsGMItem()->trigger();  // off: this bank becomes a flat list
    QVERIFY(!Big->IsGM);
    QCOMPARE(Panel.PresetMenuToOpen(), Panel.PresetsMenu());
    QVERIFY(ItemByText(Panel.PresetsMenu(), "Sort by name"));

    // Track 2 shows another bank in between. Coming back, the view must be read from the big bank
    // again and not kept from what the panel showed last.
    Panel.SelectTrack(2);
    Panel.SelectTrack(1);
    QVERIFY(!Panel.ShowAsGMItem()->isChecked());
    // 128 presets fill four columns exactly, so the entry for bank 1 stands alone in a fifth
    // column, counted as 0. Without such an entry there is no extra column, as the row with 64
    // presets shows.
    QCOMPARE(PresetsPerColumn(Panel.PresetsMenu()), (QList<int>{32, 32, 32, 32, 0}));

    ItemByText(Panel.PresetsMenu(), "Show as General MIDI")->trigger();  // back to families
    QVERIFY(Big->IsGM);
    QVERIFY(Panel.ShowAsGMItem()->isChecked());
    QCOMPARE(PresetCaptions(Panel.FamilyMenu(0)).size(), 10);
  }

  void choosePreset() {
    auto Bank = MakeBank(Dir, "choose.sf2", Numbered(0, 6) + Numbered(8, 2));
    Host.Default = Bank.get();
    Assign(2, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    Panel.SelectTrack(2);
    QVERIFY(!Panel.LockPresetBox()->isChecked());
    // First and Item are used again after the trigger, so choosing a preset has to move the check
    // mark within the existing menu. A rebuild at that point would leave both pointers dangling.
    QAction* First = ItemByText(Panel.PresetsMenu(), "000:000 = P0:0");
    QVERIFY(First->isChecked());  // the track's default program

    QAction* Item = ItemByText(Panel.PresetsMenu()->Submenu("Bank 8"), "008:001 = P8:1");
    // One choice sets the current and the default numbers together and locks the program, so that
    // the track's default follows what the user picked.
    Item->trigger();
    const TTrackInfo& T = Track(2);
    QCOMPARE(T.Preset.load(), Find(*Bank, 8, 1));
    // The braces read the atomic into a plain int, which QCOMPARE can compare and print.
    QCOMPARE(int{T.Bank}, 8);
    QCOMPARE(int{T.DefaultBank}, 8);
    QCOMPARE(int{T.Program}, 1);
    QCOMPARE(int{T.DefaultProgram}, 1);
    QVERIFY(T.ProgramLocked);
    QVERIFY(Panel.LockPresetBox()->isChecked());
    QVERIFY(Item->isChecked());
    QVERIFY(!First->isChecked());
    // Row 1 is track 2.
    QCOMPARE(Panel.Grid()->item(1, TTrackListPanel::ColProgram)->text(), QString("008:001"));
    QCOMPARE(Panel.Grid()->item(1, TTrackListPanel::ColPreset)->text(), QString("P8:1"));
  }

  // Selecting a track sets the check box from the program. That change must not be taken for a
  // click, or track 4's unlocked state would be written to a track.
  void lockOnlyByClick() {
    Track(3).ProgramLocked.store(true);
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    Panel.SelectTrack(3);
    QVERIFY(Panel.LockPresetBox()->isChecked());
    Panel.SelectTrack(4);  // showing track 4's state unlocks nothing
    QVERIFY(Track(3).ProgramLocked);
    // A real click writes to the selected track, here 4, whose lock was off.
    Panel.LockPresetBox()->click();
    QVERIFY(Track(4).ProgramLocked);
  }

  // The item index is the channel as stored, 0 to 15. The menu counts from 1 without padding,
  // while the grid shows two digits: channel 0 is "1" in the menu and "01" in the grid.
  void channelMenu_data() {
    QTest::addColumn<int>("Item");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<int>("Channel");
    QTest::addColumn<QString>("Shown");
    QTest::newRow("16") << 15 << "16" << 15 << "16";
    QTest::newRow("percussion") << 9 << "10 (Percussion!)" << 9 << "10";
    QTest::newRow("1") << 0 << "1" << 0 << "01";
  }
  void channelMenu() {
    QFETCH(int, Item);
    QFETCH(QString, Caption);
    QFETCH(int, Channel);
    QFETCH(QString, Shown);
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    Panel.SelectTrack(5);
    // Two columns of eight, so the second one begins with channel 9.
    QCOMPARE(Panel.ChannelMenu()->Columns().size(), 2);
    QCOMPARE(Panel.ChannelMenu()->Columns()[1].first()->text(), QString("9"));
    // Entries() runs through both columns in order, so index 15 is the last item of the second
    // column.
    QAction* Action = Panel.ChannelMenu()->Entries()[Item];
    QCOMPARE(Action->text(), Caption);
    Action->trigger();
    QCOMPARE(int{Track(5).Channel}, Channel);
    QCOMPARE(Panel.Grid()->item(4, TTrackListPanel::ColChannel)->text(), Shown);
  }

  void channelTenGetsTheDrumList() {
    auto Bank = MakeBank(Dir, "drums.sf2", Numbered(0, 5) + std::vector<TPresetSpec>{{"Kit", 128, 0}});
    Assign(1, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    QVERIFY(ItemByText(Panel.PresetsMenu(), "Sort by name"));
    // Entry 9 is channel 10. The preset list follows the channel at once, although the track was
    // given a preset of bank 0; entry 0 brings the melodic list back.
    Panel.ChannelMenu()->Entries()[9]->trigger();
    QCOMPARE(PresetCaptions(Panel.PresetsMenu()), QStringList{"128:000 = Kit"});
    Panel.ChannelMenu()->Entries()[0]->trigger();
    QVERIFY(ItemByText(Panel.PresetsMenu(), "Sort by name"));
  }

  void activity_data() {
    QTest::addColumn<int>("Notes");
    QTest::addColumn<bool>("Muted");
    QTest::addColumn<QString>("Shown");
    // The bar stops at 11 strokes, however many notes sound. Negative counts show nothing, and a
    // muted track shows "MUTE" whatever the count is.
    QTest::newRow("20 notes") << 20 << false << QString(11, u'|');
    QTest::newRow("5 notes") << 5 << false << "|||||";
    QTest::newRow("none") << 0 << false << "";
    QTest::newRow("negative") << -3 << false << "";
    QTest::newRow("muted") << 5 << true << "MUTE";
    QTest::newRow("muted, negative") << -1 << true << "MUTE";
  }
  void activity() {
    QFETCH(int, Notes);
    QFETCH(bool, Muted);
    QFETCH(QString, Shown);
    Track(7).Playing.store(!Muted);
    TTrackListPanel Panel(Host);
    // Puts something into the cell first, so the rows with 0 and -3 prove that the bar is cleared
    // and not merely left empty.
    Panel.Show_TrackActivity(7, 3);
    Panel.Show_TrackActivity(7, Notes);
    QCOMPARE(Panel.Grid()->item(6, TTrackListPanel::ColUse)->text(), Shown);
  }

  void channelVolume() {
    TTrackListPanel Panel(Host);
    // Track 1 now plays on the channel with index 4. The volume must still go to row 4, which
    // stands for that channel, and row 0 must stay empty.
    Track(1).Channel.store(4);
    Panel.ShowChannelVolume(4, 100);  // the row of channel 5, not the track on channel 5
    QCOMPARE(Panel.Grid()->item(4, TTrackListPanel::ColVolume)->text(), QString("100"));
    QCOMPARE(Panel.Grid()->item(0, TTrackListPanel::ColVolume)->text(), QString());
    Panel.ShowChannelVolume(16, 1);  // ignored
    // Refreshing the mute states also empties the volume column.
    Panel.ShowMuteStates();
    QCOMPARE(Panel.Grid()->item(4, TTrackListPanel::ColVolume)->text(), QString());
  }

  // Notes are cut off through the host only while the engine runs; a sleeping one has none to
  // stop.
  void muteByDoubleClick_data() {
    QTest::addColumn<bool>("Running");
    QTest::newRow("engine running") << true;
    QTest::newRow("engine sleeping") << false;
  }
  void muteByDoubleClick() {
    QFETCH(bool, Running);
    Host.Running = Running;
    Track(3).Channel.store(6);
    TTrackListPanel Panel(Host);
    Panel.resize(400, 500);
    Panel.show();
    // The clicks below need a laid-out window, because the row's position is taken from the grid.
    QVERIFY(QTest::qWaitForWindowExposed(&Panel));
    Panel.ShowList();
    Panel.Show_TrackActivity(3, 4);
    QTableWidget* Grid = Panel.Grid();
    // The rectangle is in viewport coordinates, so the events have to go to the viewport and not
    // to the grid itself.
    const QPoint Row3 = Grid->visualItemRect(Grid->item(2, TTrackListPanel::ColPreset)).center();
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Row3);
    QCOMPARE(Panel.SelectedTrack(), 3);

    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Row3);
    QVERIFY(!Track(3).Playing);
    QVERIFY(Panel.MuteBox()->isChecked());
    QCOMPARE(Grid->item(2, TTrackListPanel::ColUse)->text(), QString("MUTE"));
    // The channel comes from the track, 6 here, and not from its row number.
    QCOMPARE(Host.NotesOff, Running ? std::vector<int>{6} : std::vector<int>{});
    Panel.Show_TrackActivity(3, 2);  // the engine's late count leaves "MUTE"
    QCOMPARE(Grid->item(2, TTrackListPanel::ColUse)->text(), QString("MUTE"));

    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Row3);
    QVERIFY(Track(3).Playing);
    QVERIFY(!Panel.MuteBox()->isChecked());
    // Unmuting empties the cell; the bar returns with the next count, as the two strokes below
    // show.
    QCOMPARE(Grid->item(2, TTrackListPanel::ColUse)->text(), QString());
    Panel.Show_TrackActivity(3, 2);
    QCOMPARE(Grid->item(2, TTrackListPanel::ColUse)->text(), QString("||"));
    // Still a single call: unmuting sends no notes-off.
    QCOMPARE(Host.NotesOff.size(), Running ? 1u : 0u);
  }

  // The box and the double click must lead to the same state. A checked box means that Playing is
  // false.
  void muteBox() {
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    Panel.SelectTrack(2);
    Panel.MuteBox()->click();
    QVERIFY(!Track(2).Playing);
    QCOMPARE(Panel.Grid()->item(1, TTrackListPanel::ColUse)->text(), QString("MUTE"));
    Panel.MuteBox()->click();
    QVERIFY(Track(2).Playing);
    QCOMPARE(Panel.Grid()->item(1, TTrackListPanel::ColUse)->text(), QString());
  }

  // PresetBank and PresetProgram select the preset the track holds; Bank and Program are the
  // numbers it was asked for. Comparing the two decides whether the name gets a star.
  void presetDisplay_data() {
    QTest::addColumn<int>("PresetBank");  // -1: no preset
    QTest::addColumn<int>("PresetProgram");
    QTest::addColumn<bool>("OtherBank");
    QTest::addColumn<bool>("DefaultLoaded");
    QTest::addColumn<int>("Bank");
    QTest::addColumn<int>("Program");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Number");
    QTest::newRow("own preset") << 0 << 1 << false << true << 0 << 1 << "Organ" << "000:001";
    // Asked for 005:001 but holding 000:001: the star marks the substitute, and the number shown
    // is the one really used.
    QTest::newRow("fallback") << 0 << 1 << false << true << 5 << 1 << "*Organ" << "000:001";
    // The numbers agree, but the preset does not come from the host's default bank, and that alone
    // earns the star.
    QTest::newRow("other bank") << 0 << 1 << true << true << 0 << 1 << "*Other" << "000:001";
    QTest::newRow("no preset") << -1 << 0 << false << true << 0 << 1 << "Organ" << "000:001";
    // Without a preset the name is looked up in the default bank. Program 77 is not in it, so the
    // number stands in for the name, as it does below where no default bank is loaded.
    QTest::newRow("no preset, unknown") << -1 << 0 << false << true << 0 << 77 << "000:077" << "000:077";
    QTest::newRow("no default bank") << -1 << 0 << false << false << 2 << 7 << "002:007" << "002:007";
  }
  void presetDisplay() {
    QFETCH(int, PresetBank);
    QFETCH(int, PresetProgram);
    QFETCH(bool, OtherBank);
    QFETCH(bool, DefaultLoaded);
    QFETCH(int, Bank);
    QFETCH(int, Program);
    QFETCH(QString, Name);
    QFETCH(QString, Number);
    auto Default = MakeBank(Dir, "default.sf2", {{"Piano", 0, 0}, {"Organ", 0, 1}});
    auto Other = MakeBank(Dir, "other.sf2", {{"Other", 0, 1}, {"Else", 0, 2}});
    if (DefaultLoaded) Host.Default = Default.get();
    TTrackListPanel Panel(Host);
    // Looking the preset up in either bank works because both have a 000:001, named "Organ" and
    // "Other".
    if (PresetBank >= 0) Track(4).Preset.store(Find(OtherBank ? *Other : *Default, PresetBank, PresetProgram));
    Track(4).Bank.store(static_cast<uint8_t>(Bank));
    Track(4).Program.store(static_cast<uint8_t>(Program));
    Panel.Show_Preset2(4);
    QCOMPARE(Panel.Grid()->item(3, TTrackListPanel::ColPreset)->text(), Name);
    QCOMPARE(Panel.Grid()->item(3, TTrackListPanel::ColProgram)->text(), Number);
  }

  void trackTab() {
    auto Bank = MakeBank(Dir, "tab.sf2", Numbered(0, 4));
    Assign(1, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    QWidget* Tab = Panel.TrackTab();
    Tab->show();
    QCOMPARE(Panel.SoundFontLabel()->text(), QString("- tab.sf2 -"));
    Tab->hide();
    // The track changes while the tab is hidden, so the label and menus must be right by the time
    // it is shown again.
    Panel.SelectTrack(2);  // no preset: the menus are emptied
    Tab->show();
    QCOMPARE(Panel.SoundFontLabel()->text(), QString("- NONE -"));
    QVERIFY(Panel.PresetsMenu()->IsEmpty());
    QVERIFY(Panel.FamilyMenu(0)->IsEmpty());
  }

  void translation() {
    QTranslator Chinese;
    // Reads the compiled translation from the build directory; if it has not been built, the test
    // stops here.
    QVERIFY(Chinese.load(QStringLiteral(ZORIMVEL_BINARY_DIR "/translations/tracks_zh_CN.qm")));
    // A muted track and a bank of five presets supply "MUTE" and the sorting item, texts made
    // while running that have to be translated along with the fixed headings.
    Track(2).Playing.store(false);
    auto Bank = MakeBank(Dir, "lang.sf2", Numbered(0, 5));
    Assign(1, Find(*Bank, 0, 0));
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    QCoreApplication::installTranslator(&Chinese);
    // Installing a translator announces a language change; the events must be processed before the
    // widgets show the new texts. The same goes for the removal below.
    QCoreApplication::processEvents();
    QCOMPARE(Panel.Grid()->horizontalHeaderItem(0)->text(), QString("通道"));
    QCOMPARE(Panel.Grid()->item(1, TTrackListPanel::ColUse)->text(), QString("静音"));
    QCOMPARE(Panel.FamilyMenu(0)->Title(), QString("000-007：钢琴"));
    QCOMPARE(Panel.ChannelMenu()->Entries()[9]->text(), QString("10（打击乐！）"));
    QVERIFY(ItemByText(Panel.PresetsMenu(), "按名称排序"));
    // Taken out again to show that the panel returns to the source texts, and so that later tests
    // find their English captions.
    QCoreApplication::removeTranslator(&Chinese);
    QCoreApplication::processEvents();
    QCOMPARE(Panel.Grid()->horizontalHeaderItem(0)->text(), QString("Ch"));
    QVERIFY(ItemByText(Panel.PresetsMenu(), "Sort by name"));
  }

  // In every language the headings, "MUTE", a full bar and the Track tab's texts fit.
  void nothingCutOff_data() {
    QTest::addColumn<QString>("Language");
    // The empty name stands for the source texts: no translation is loaded and the row is labelled
    // "en".
    for (const char* Language : {"", "it", "de", "es", "zh_CN"}) QTest::newRow(*Language ? Language : "en") << Language;
  }
  void nothingCutOff() {
    QFETCH(QString, Language);
    QTranslator Translator;
    if (!Language.isEmpty()) {
      QVERIFY(Translator.load(QStringLiteral(ZORIMVEL_BINARY_DIR "/translations/tracks_%1.qm").arg(Language)));
      // Installed before the panel is built, so the widths are worked out from the translated
      // texts from the start.
      QCoreApplication::installTranslator(&Translator);
    }
    Track(2).Playing.store(false);
    TTrackListPanel Panel(Host);
    Panel.ShowList();
    // Together with the muted track 2 this gives the two widest entries of that column: a full bar
    // of 11 strokes in row 0 and "MUTE" in row 1.
    Panel.Show_TrackActivity(1, 20);
    Panel.show();
    Panel.TrackTab()->show();
    QVERIFY(QTest::qWaitForWindowExposed(&Panel));
    QTableWidget* Grid = Panel.Grid();
    QHeaderView* Header = Grid->horizontalHeader();
    for (int c = 0; c < 5; ++c) {
      const QString Heading = Grid->horizontalHeaderItem(c)->text();
      // Strictly less, so a text that fills its column to the last pixel already fails. The text
      // is the failure message, which names the culprit.
      QVERIFY2(Header->fontMetrics().horizontalAdvance(Heading) < Header->sectionSize(c), qPrintable(Heading));
    }
    for (int Row : {0, 1}) {
      const QString Use = Grid->item(Row, TTrackListPanel::ColUse)->text();
      QVERIFY2(Grid->fontMetrics().horizontalAdvance(Use) < Header->sectionSize(TTrackListPanel::ColUse), qPrintable(Use));
    }
    QVERIFY(Grid->height() >= Grid->minimumHeight());
    // The list type is spelled out because the widgets are of different classes. Their text is
    // read as a property, since QWidget itself has no text().
    for (QWidget* W : std::initializer_list<QWidget*>{Panel.SetPresetButton(), Panel.MidiChannelButton(),
                                                      Panel.LockPresetBox(), Panel.MuteBox()})
      QVERIFY2(W->width() >= W->sizeHint().width(), qPrintable(W->property("text").toString()));
    QCoreApplication::removeTranslator(&Translator);
  }

  void columnMenuKeys() {
    TColumnMenu Menu;
    std::vector<QAction*> Items;
    for (int i = 0; i < 6; ++i) {
      // The break before item 3 puts items 0 to 2 in the first column; the rest, and the submenu
      // entry added later, go to the second.
      if (i == 3) Menu.AddColumnBreak();
      Items.push_back(Menu.AddItem(QString("Item %1").arg(i)));
    }
    TColumnMenu* Sub = Menu.AddSubmenu("More");
    QAction* Deep = Sub->AddItem("Deep", TColumnMenu::TCheck::Toggle);
    QCOMPARE(Menu.Columns().size(), 2);
    QCOMPARE(Menu.Columns()[1].size(), 4);  // items 3..5 and the submenu entry
    QSignalSpy Chosen(&Menu, &TColumnMenu::Triggered);

    Menu.Popup(QPoint(10, 10));
    // Nothing is active after opening, so the first Down lands on the first item instead of the
    // second.
    QTest::keyClick(&Menu, Qt::Key_Down);
    QCOMPARE(Menu.ActiveAction(), Items[0]);
    QTest::keyClick(&Menu, Qt::Key_Down);
    QTest::keyClick(&Menu, Qt::Key_Right);  // same row, next column
    QCOMPARE(Menu.ActiveAction(), Items[4]);
    // From row 1 up to row 0, then round to the bottom of the same column.
    QTest::keyClick(&Menu, Qt::Key_Up);
    QTest::keyClick(&Menu, Qt::Key_Up);  // wraps within the column to the submenu entry
    QCOMPARE(Menu.ActiveAction()->text(), QString("More"));
    // The submenu entry is in row 3, but the first column has just three rows, so the move ends on
    // its last item.
    QTest::keyClick(&Menu, Qt::Key_Left);
    QCOMPARE(Menu.ActiveAction(), Items[2]);
    QTest::keyClick(&Menu, Qt::Key_Return);
    QCOMPARE(Chosen.count(), 1);
    // takeFirst() also empties the spy.
    QCOMPARE(Chosen.takeFirst().at(0).value<QAction*>(), Items[2]);
    QVERIFY(!Menu.isVisible());

    // A second opening must start without an active item again. Down gives item 0, Right item 3,
    // and Up wraps to the submenu entry.
    Menu.Popup(QPoint(10, 10));
    QTest::keyClick(&Menu, Qt::Key_Down);
    QTest::keyClick(&Menu, Qt::Key_Right);
    QTest::keyClick(&Menu, Qt::Key_Up);
    QTest::keyClick(&Menu, Qt::Key_Right);  // opens the submenu on its first item
    QCOMPARE(Menu.OpenSubmenu(), Sub);
    QCOMPARE(Sub->ActiveAction(), Deep);
    QTest::keyClick(Sub, Qt::Key_Escape);  // closes only the submenu
    QVERIFY(Menu.isVisible());
    QVERIFY(!Sub->isVisible());
    // The submenu entry is still active after Escape, so one Right opens the submenu again with
    // its first item ready for the space bar.
    QTest::keyClick(&Menu, Qt::Key_Right);
    QTest::keyClick(Sub, Qt::Key_Space);
    QVERIFY(Deep->isChecked());  // a toggle item checks itself
    // Choosing in a submenu closes the whole chain, unlike Escape above.
    QVERIFY(!Menu.isVisible());
    QVERIFY(!Sub->isVisible());
  }

  void columnMenuSubmenuByMouse() {
    TColumnMenu Menu;
    TColumnMenu* First = Menu.AddSubmenu("First");
    First->AddItem("In first");
    TColumnMenu* Second = Menu.AddSubmenu("Second");
    QAction* InSecond = Second->AddItem("In second");
    Menu.AddSubmenu("Empty");
    Menu.Popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&Menu));
    // Three entries share the height, so a row is about a third of it and the moves aim at the row
    // centres.
    const int Row = Menu.height() / 3;
    QTest::mouseMove(&Menu, QPoint(Menu.width() / 2, Row / 2));
    QTRY_COMPARE(Menu.OpenSubmenu(), First);  // nothing open yet: at once
    QTest::mouseMove(&Menu, QPoint(Menu.width() / 2, Row + Row / 2));
    // Checked without waiting on purpose: the switch must not happen at the first touch, or the
    // pointer could not cross other entries on its way into the open submenu.
    QCOMPARE(Menu.OpenSubmenu(), First);  // passing over on the way into the open one
    QTRY_COMPARE(Menu.OpenSubmenu(), Second);  // resting on it
    QTest::mouseMove(&Menu, QPoint(Menu.width() / 2, 2 * Row + Row / 2));
    // A fixed wait, because the expected result is that nothing changes; QTRY_COMPARE would
    // succeed at once and prove nothing.
    QTest::qWait(400);
    QCOMPARE(Menu.OpenSubmenu(), Second);  // an empty submenu is greyed: nothing to open
    // The signal is expected from the submenu that holds the item, so the spy listens there and
    // not on the parent.
    QSignalSpy Chosen(Second, &TColumnMenu::Triggered);
    // The submenu has a single item, so its centre is sure to hit it.
    QTest::mouseClick(Second, Qt::LeftButton, {}, QPoint(Second->width() / 2, Second->height() / 2));
    QCOMPARE(Chosen.count(), 1);
    QCOMPARE(Chosen.takeFirst().at(0).value<QAction*>(), InSecond);
    QVERIFY(!Menu.isVisible());
  }

  void columnMenuWrapsOnSmallScreens() {
    TColumnMenu Menu;
    for (int i = 0; i < 100; ++i) Menu.AddItem(QString("Item %1").arg(i));
    // No break was asked for, so everything is in one column until Popup() fits the menu to the
    // screen.
    QCOMPARE(Menu.Columns().size(), 1);
    Menu.Popup(QPoint(0, 0));
    const QRect Avail = Menu.screen()->availableGeometry();
    QVERIFY(Menu.Columns().size() > 1);
    QVERIFY(Menu.height() <= Avail.height());
    // Adding up the columns shows that no item was lost or doubled by the split.
    int Items = 0;
    for (const QList<QAction*>& Column : Menu.Columns()) Items += Column.size();
    QCOMPARE(Items, 100);
    Menu.hide();
  }

  void columnMenuMouse() {
    TColumnMenu Menu;
    QAction* A = Menu.AddItem("Rock & Roll");
    Menu.AddColumnBreak();
    QAction* B = Menu.AddItem("Second");
    QSignalSpy Chosen(&Menu, &TColumnMenu::Triggered);
    Menu.Popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&Menu));
    const QList<QList<QAction*>> Columns = Menu.Columns();
    QCOMPARE(Columns.size(), 2);
    QCOMPARE(Columns[0].first(), A);
    // Column two lies to the right of column one: a click at the right edge picks B.
    const QPoint Right(Menu.width() - 8, Menu.height() / 2);
    // Eight pixels inside the edge and at half height, which is well within the single row of the
    // second column.
    QTest::mouseMove(&Menu, Right);
    // Moving the pointer alone must make the item active, before any click.
    QTRY_COMPARE(Menu.ActiveAction(), B);
    QTest::mouseClick(&Menu, Qt::LeftButton, {}, Right);
    QCOMPARE(Chosen.count(), 1);
    QCOMPARE(Chosen.takeFirst().at(0).value<QAction*>(), B);
    QVERIFY(!Menu.isVisible());
  }
};

// Widgets need a QApplication, so unlike the window-free tests these run with the full GUI main.
QTEST_MAIN(TTrackListTest)
#include "track_list_test.moc"
