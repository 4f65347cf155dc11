// The "Default SoundFont Replacement" dialog: for each General MIDI program of bank 0
// ("Instruments") and each standard drum kit of bank 128 ("Percussions") the user picks a
// SoundFont file and one of its presets to play instead of the default bank's. It edits
// the override set in force (every edit is published at once, so the engine's next preset
// selection uses it) and saves the overrides into the configuration file when closed with
// "Close".
//
// Thread contract: user interface thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "banks/preset_overrides.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class QTableWidget;
class RPresetData;
class TSf2Riff;

// Opens the dialog modally over Parent (the main window's "SoundFont Overrides", the setup
// dialog's button of the same name). Afterwards every track selects its preset again when
// the overrides changed, so the next note plays what the dialog shows.
void ShowPresetOverrideDialog(QWidget* Parent);

class TSf2OverrideForm : public QDialog {
  Q_OBJECT

public:
  // ConfigFile: where "Close" saves, and the first file "Read Overrides from file" offers.
  TSf2OverrideForm(QWidget* Parent, std::string ConfigFile);
  ~TSf2OverrideForm() override;

  // The file choosers (title, starting folder or file, filter); an empty result is a
  // cancel. Replaceable so that tests run without a file dialog.
  std::function<QString(const QString&, const QString&, const QString&)> AskForFile;

  // Controls, named as the handlers below use them.
  QLabel* laInfo;
  QTabBar* TabSet;
  QPushButton* btnSF2File;
  QTableWidget* sgFiles;
  QLabel* Label1;
  QListWidget* lbPreset;
  QCheckBox* cbDisableOverrides;
  QPushButton* btnReadFile;
  QPushButton* btnClearRow;
  QPushButton* btnOK;

  const std::string& OvrFile() const { return FOvrFile; }

  void TabSetClick();
  void sgFilesClick();
  void sgFilesDblClick();
  void lbPresetClick();
  void btnClearRowClick();
  void btnReadFileClick();
  void cbDisableOverridesClick();
  void btnOKClick();
  void UpdateStrings();

protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void done(int Result) override;

private:
  bool Percussions() const;
  // Selected data row (0-based), -1 when none.
  int SelectedRow() const;
  // Bank and requested program of a data row on the current tab.
  int RowBank() const;
  int RowProgram(int Row) const;
  TSF2Override& RowRecord(TPresetOverrideSet& Set, int Row) const;
  const TSF2Override& RowRecord(const TPresetOverrideSet& Set, int Row) const;
  // Copies the set in force, lets Change edit the row's record, publishes the result.
  void EditRow(int Row, const std::function<void(TSF2Override&)>& Change);
  void ShowRecord(int Row, const TSF2Override& R);
  // Lists the presets for the selected row and selects the one that matches it; returns
  // that preset, or nullptr when none matches.
  const RPresetData* ShowRowPresets();
  bool LoadTempBank(const std::string& File);
  std::string DefaultBankFile() const;

  std::string FConfigFile;
  std::string FOvrFile;
  std::unique_ptr<TSf2Riff> FTempSf2;
  QString FStrSelect, FStrCouldNotSave, FStrConfigFile, FStrBadFile;
};
