// The "Default SoundFont Replacement" dialog on the offscreen platform, against banks
// built in code: choosing a bank for a row (Room 1 → 128:7), a bank without the row's
// preset, picking from a bank listed for another row, clearing, reading another INI and
// disabling in it, saving on "Close", and the dialog's five languages.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/ini_file.h"
#include "banks/bank_model.h"
#include "banks/preset_overrides.h"
#include "engine/preset_selection.h"
#include "tests/support/sf2_writer.h"
#include "ui/overrides/override_dialog.h"

namespace {

void WriteBank(const std::string& Path, const std::vector<TTonePreset>& Presets) { ToneBank(Presets).WriteFile(Path); }

enum { ColSoundFont = 1, ColPreset = 2, ColVolume = 3, ColPath = 4 };

}  // namespace

class OverrideDialogTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<TTempDir> Dir;
  std::string Default, BankA, BankB, Ini;
  QString NextFile;  // what the next file chooser answers

  std::unique_ptr<TSf2OverrideForm> Open() {
    auto Form = std::make_unique<TSf2OverrideForm>(nullptr, Ini);
    Form->AskForFile = [this](const QString&, const QString&, const QString&) { return NextFile; };
    Form->show();
    return Form;
  }
  static const TSF2Override& Melodic(int n) { return CurrentPresetOverrides().MelodicOverrides[static_cast<size_t>(n)]; }
  static QString Cell(TSf2OverrideForm& F, int Row, int Column) { return F.sgFiles->item(Row, Column)->text(); }

private slots:
  void init() {
    Dir = std::make_unique<TTempDir>();
    Default = Dir->File("default.sf2");
    BankA = Dir->File("a.sf2");
    BankB = Dir->File("b.sf2");
    Ini = Dir->File("Zorimvel.ini");
    WriteBank(Default, {{"Piano", 0, 0}, {"Honky", 0, 3}, {"Std", 128, 0}});
    WriteBank(BankA, {{"A Piano", 0, 0}, {"A EP", 0, 5}, {"A Std", 128, 0}, {"A Room", 128, 7}});
    WriteBank(BankB, {{"B Violin", 0, 40}, {"B Viola", 0, 41}});
    std::ofstream(Ini) << "[Options]\nLanguage=1\n";
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    Banks.DefaultBank = std::make_unique<TSf2Riff>(Default);
  }
  void cleanup() {
    PublishPresetOverrides(TPresetOverrideSet{});
    OverridesChanged = false;
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    Banks.DefaultBank.reset();
    Dir.reset();
  }

  // Double-clicking "Room 1" on "Percussions" and picking a bank: the slot of Room 1
  // takes 128:7, which the list preselects.
  void room1TakesKit7() {
    auto F = Open();
    F->TabSet->setCurrentIndex(1);
    QCOMPARE(F->sgFiles->rowCount(), 16);
    QVERIFY(Cell(*F, 2, 0).startsWith("007=Room 1"));
    F->sgFiles->selectRow(2);
    NextFile = QString::fromStdString(BankA);
    F->sgFilesDblClick();
    const TSF2Override& R = CurrentPresetOverrides().DrumKitOverrides[2];
    QVERIFY(R.Defined);
    QCOMPARE(int(R.AltBank), 128);
    QCOMPARE(int(R.AltPreset), 7);
    QCOMPARE(int(R.DefPreset), 7);
    QCOMPARE(R.PrstName, std::string("A Room"));
    QCOMPARE(R.FileName, BankA);
    QVERIFY(F->lbPreset->currentItem() != nullptr);
    QCOMPARE(F->lbPreset->currentItem()->text(), QString("128:007 = A Room"));
    QCOMPARE(Cell(*F, 2, ColSoundFont), QString("a.sf2"));
    QCOMPARE(Cell(*F, 2, ColPreset), QString("A Room"));
    QCOMPARE(Cell(*F, 2, ColVolume), QString("1.00"));
    QVERIFY(OverridesChanged.load());
    // Only drum kits are listed on this tab.
    QCOMPARE(F->lbPreset->count(), 2);
  }

  // A bank without 0:0 for the "Acoustic Grand" row: the file shows, the preset does not,
  // and the row stays undefined.
  void bankWithoutRowPresetLeavesRowUndefined() {
    auto F = Open();
    F->sgFiles->selectRow(0);
    NextFile = QString::fromStdString(BankB);
    F->sgFilesDblClick();
    QVERIFY(!Melodic(0).Defined);
    QCOMPARE(Cell(*F, 0, ColSoundFont), QString("b.sf2"));
    QCOMPARE(Cell(*F, 0, ColPreset), QString());
    QVERIFY(!Cell(*F, 0, ColPath).isEmpty());
    QCOMPARE(F->lbPreset->count(), 2);
    QVERIFY(F->lbPreset->currentItem() == nullptr);
    // Picking a preset from the list then defines it.
    F->lbPreset->setCurrentRow(1);
    F->lbPresetClick();
    QVERIFY(Melodic(0).Defined);
    QCOMPARE(int(Melodic(0).AltPreset), 41);
    QCOMPARE(Cell(*F, 0, ColPreset), QString("B Viola"));
  }

  // After a bank was chosen for one row, another row (with its own file) lists that same
  // bank with its program selected; picking a line there gives the row the listed bank's
  // file along with its preset, so the stored bank:program is always the file's own.
  void presetFromAnotherRowsBankTakesItsFile() {
    TPresetOverrideSet Set;
    Set.MelodicOverrides[5] = {BankB, "B Violin", true, 5, 0, 40, 1.0f};
    PublishPresetOverrides(Set);
    auto F = Open();
    QCOMPARE(Cell(*F, 5, ColSoundFont), QString("b.sf2"));
    F->sgFiles->selectRow(0);
    NextFile = QString::fromStdString(BankA);
    F->sgFilesDblClick();
    QCOMPARE(Melodic(0).FileName, BankA);
    F->sgFiles->selectRow(5);
    QCOMPARE(F->lbPreset->count(), 4);  // a.sf2 is still the listed bank
    QVERIFY(F->lbPreset->currentItem() != nullptr);
    QCOMPARE(F->lbPreset->currentItem()->text(), QString("000:005 = A EP"));
    F->lbPresetClick();
    QVERIFY(Melodic(5).Defined);
    QCOMPARE(Melodic(5).FileName, BankA);
    QCOMPARE(int(Melodic(5).AltPreset), 5);
    QCOMPARE(Melodic(5).PrstName, std::string("A EP"));
    QCOMPARE(Cell(*F, 5, ColSoundFont), QString("a.sf2"));
  }

  void clearRow() {
    TPresetOverrideSet Set;
    Set.MelodicOverrides[3] = {BankA, "A EP", true, 3, 0, 5, 1.0f};
    PublishPresetOverrides(Set);
    auto F = Open();
    // An undefined row: only its cells are cleared.
    F->sgFiles->selectRow(7);
    F->btnClearRowClick();
    for (int c = ColSoundFont; c <= ColPath; ++c) QCOMPARE(Cell(*F, 7, c), QString());
    QVERIFY(Melodic(3).Defined);
    F->sgFiles->selectRow(3);
    QVERIFY(F->lbPreset->count() > 0);
    F->btnClearRowClick();
    QVERIFY(!Melodic(3).Defined);
    QCOMPARE(Cell(*F, 3, ColSoundFont), QString());
    QCOMPARE(F->lbPreset->count(), 0);
    QVERIFY(OverridesChanged.load());
  }

  // Reading another INI replaces the tables without marking them changed; the switch then
  // goes into that other file, not the configuration file.
  void readOtherIniAndDisableInIt() {
    const std::string OtherIni = Dir->File("other.ini");
    std::ofstream(OtherIni) << "[Bank 0 Override]\n3=" << BankA << "|A EP|000:005|-6\n";
    auto F = Open();
    NextFile = QString::fromStdString(OtherIni);
    F->btnReadFileClick();
    QCOMPARE(F->OvrFile(), OtherIni);
    QVERIFY(Melodic(3).Defined);
    QCOMPARE(Cell(*F, 3, ColPreset), QString("A EP"));
    QCOMPARE(Cell(*F, 3, ColVolume), QString("0.50"));
    QVERIFY(!OverridesChanged.load());
    F->cbDisableOverrides->click();
    QVERIFY(CurrentPresetOverrides().OverridesDisabled);
    const TIniFile Other(OtherIni);
    QVERIFY(Other.ReadBool("Bank 0 Override", "Disabled", false));
    QVERIFY(Other.ReadBool("Bank 128 Override", "Disabled", false));
    QVERIFY(!TIniFile(Ini).SectionExists("Bank 0 Override"));
    // Closing without an edit saves nothing.
    F->btnOKClick();
    QVERIFY(!TIniFile(Ini).SectionExists("Bank 0 Override"));
  }

  // "Close" saves every defined row into the configuration file, volumes included.
  void closeSaves() {
    const std::string Entry = BankA + "|A EP|000:005|-6";
    std::ofstream(Ini, std::ios::app) << "[Bank 0 Override]\n3=" << Entry << "\n";
    const std::string OtherIni = Dir->File("other.ini");
    std::ofstream(OtherIni) << "[Bank 0 Override]\n3=" << Entry << "\n";
    auto F = Open();
    NextFile = QString::fromStdString(OtherIni);
    F->btnReadFileClick();
    F->TabSet->setCurrentIndex(1);
    F->sgFiles->selectRow(2);
    NextFile = QString::fromStdString(BankA);
    F->sgFilesDblClick();
    F->btnOKClick();
    QVERIFY(!F->isVisible());
    const TIniFile Saved(Ini);
    QCOMPARE(Saved.ReadString("Bank 0 Override", "3", ""), Entry);
    QCOMPARE(Saved.ReadString("Bank 128 Override", "2", ""), BankA + "|A Room|128:007");
    QCOMPARE(Saved.ReadInteger("Options", "Language", 0), 1);
    QVERIFY(!OverridesChanged.load());
  }

  void translated_data() {
    QTest::addColumn<QString>("Language");
    QTest::addColumn<QString>("Close");
    QTest::newRow("it") << "it" << "Chiudi";
    QTest::newRow("es") << "es" << "Cerrar";
    QTest::newRow("de") << "de" << "Schließen";
    QTest::newRow("zh_CN") << "zh_CN" << "关闭";
  }
  void translated() {
    QFETCH(QString, Language);
    QFETCH(QString, Close);
    QTranslator Translator;
    QVERIFY(Translator.load(QString(ZORIMVEL_BINARY_DIR) + "/translations/overrides_" + Language + ".qm"));
    QCoreApplication::installTranslator(&Translator);
    auto F = Open();
    QCOMPARE(F->btnOK->text(), Close);
    QVERIFY(F->windowTitle() != "Default SoundFont Replacement");
    QCoreApplication::removeTranslator(&Translator);
    QCoreApplication::processEvents();
    QCOMPARE(F->btnOK->text(), QString("Close"));
  }
};

QTEST_MAIN(OverrideDialogTest)
#include "override_dialog_test.moc"
