// The track list of the main window: sixteen rows showing each track's MIDI channel, its
// activity (or "MUTE"), the last channel volume received and its preset; the "Track" tab
// that mutes, locks and re-channels the selected track; and the three popup menus that
// choose a MIDI channel or a preset from the track's bank (one list in columns of 32 with
// bank submenus, or the sixteen General MIDI families).
//
// The tracks themselves are the engine's track table (engine/track_table.h); the panel
// reads and writes it and reaches everything else of the program through TTrackListHost.
//
// Thread: every method runs on the user interface thread. The engine's calls (preset
// display, activity, channel volume) are handed over to it by the main window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class RPresetData;
class TColumnMenu;
class TSf2Riff;

// What the panel needs from the program around it.
class TTrackListHost {
public:
  virtual ~TTrackListHost() = default;
  // Whether the engine plays now (a muted track's notes are stopped only then).
  virtual bool EngineRunning() const = 0;
  // Switches off every note of a MIDI channel 0..15; called only while EngineRunning().
  virtual void AllChannelNotesOff(int Channel) = 0;
  // The default bank, or nullptr when none is loaded.
  virtual const TSf2Riff* DefaultBank() const = 0;
};

class TTrackListPanel : public QWidget {
  Q_OBJECT

public:
  // Column numbers of the list.
  enum { ColChannel = 0, ColUse = 1, ColVolume = 2, ColProgram = 3, ColPreset = 4 };
  static constexpr int MaxBarLength = 11;

  explicit TTrackListPanel(TTrackListHost& Host, QWidget* Parent = nullptr);
  ~TTrackListPanel() override;

  // The "Track" page for the main window's effects pages; the panel creates it, and the
  // page belongs to whichever widget the main window places it in.
  QWidget* TrackTab() const;

  // Refreshes every row, selects track 1 and sizes the columns; run whenever the main
  // window is shown.
  void ShowList();
  // Columns "Prog Nr" and "Preset/Instrument" of track 1..16.
  void Show_Preset2(int Track);
  // The activity bar of track 1..16: NumNotes "|" characters, at most MaxBarLength.
  void Show_TrackActivity(int Track, int NumNotes);
  // Column "Vol" of the row of MIDI channel 0..15 shows Value (a channel volume
  // controller arrived); the row is chosen by the channel number.
  void ShowChannelVolume(int Channel, int Value);
  // Column "Use" shows "MUTE" for muted tracks and nothing for the others, column "Vol" is
  // emptied: at start-up, when the engine stops and after "Panic! - All notes off".
  void ShowMuteStates();
  // Rebuilds the preset menus for track t (1..16; below 1 means the selected track).
  // AsGM: 0 the flat list, 1 the General MIDI families, -1 the bank's current choice.
  // The items point at the presets of the track's bank: when a bank is to be freed (the
  // setup dialog replaced the default bank), give the tracks their new presets, run
  // ShowList() (which rebuilds the menus) and only then free the old bank.
  void BuildPresetsMenu(int t, int AsGM);

  // The selected track 1..16, or 0 when none is.
  int SelectedTrack() const;
  void SelectTrack(int Track);
  bool SortByName() const { return Sort_by_name; }

  // The widgets, for the main window's layout and for tests.
  QTableWidget* Grid() const { return TracksInfoGrid; }
  TColumnMenu* ChannelMenu() const { return pmMidiChnl; }
  TColumnMenu* GMPresetsMenu() const { return pmGMPresets; }
  TColumnMenu* PresetsMenu() const { return pmPresets; }
  // The sixteen family submenus of GMPresetsMenu(), program div 8.
  TColumnMenu* FamilyMenu(int Family) const { return FFamilies[static_cast<size_t>(Family)]; }
  // The menu the "Select SoundFont Preset" button opens for the selected track.
  TColumnMenu* PresetMenuToOpen() const;
  // The preset a menu item chooses, or nullptr for the other items.
  static RPresetData* PresetOf(const QAction* Item);
  QLabel* SoundFontLabel() const { return paSoundFont; }
  QPushButton* SetPresetButton() const { return btnSetPreset; }
  QCheckBox* LockPresetBox() const { return cbLockPreset; }
  QPushButton* MidiChannelButton() const { return btnMidiChnl; }
  QCheckBox* MuteBox() const { return cbMute; }
  QAction* ShowAsGMItem() const { return FShowAsGM; }

protected:
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateTrackTab();
  void CreateMenus();
  void RetranslateUi();
  void SizeColumns();
  void SetCell(int Track, int Column, const QString& Text);
  void ShowUse(int Track);
  void RowSelected(int Track);
  void RowDoubleClicked(int Track);
  void MuteClicked(bool Checked);
  void LockClicked(bool Checked);
  void ChannelChosen(int Item);
  void PresetChosen(QAction* Item);
  void SortByNameChosen(bool Checked);
  void FlatShowAsGMChosen();
  void TrackTabShown();
  void ShowBankFile(const TSf2Riff* Bank);
  QAction* AddPresetItem(TColumnMenu* Menu, const QString& Caption, RPresetData* Preset, int Track);

  TTrackListHost& FHost;
  QTableWidget* TracksInfoGrid = nullptr;
  QPointer<QWidget> FTrackTab;
  QLabel* paSoundFont = nullptr;
  QPushButton* btnSetPreset = nullptr;
  QCheckBox* cbLockPreset = nullptr;
  QPushButton* btnMidiChnl = nullptr;
  QCheckBox* cbMute = nullptr;
  TColumnMenu* pmMidiChnl = nullptr;
  TColumnMenu* pmGMPresets = nullptr;
  TColumnMenu* pmPresets = nullptr;
  QAction* FShowAsGM = nullptr;  // "Show as General MIDI" of pmGMPresets
  std::array<TColumnMenu*, 16> FFamilies{};
  bool Sort_by_name = false;
  // The bar length each "Use" cell shows; -1 when it shows something else.
  std::array<int, 16> FBarLength{};
  // The bank file name the Track tab shows, empty for "- NONE -". Kept as text, so a
  // change of language never reads a bank that may have been freed meanwhile.
  QString FShownFile;
};
