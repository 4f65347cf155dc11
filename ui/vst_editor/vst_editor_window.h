// The editor window of one effect slot ("VST Effect"): the plug-in's own editor embedded
// in the window, or a generic editor with one slider per parameter when the plug-in has no
// usable editor; above it the program menu, keeping and deleting changed programs in the
// configuration file, "Active", "Reset" and the process mode.
//
// The plug-in's own editor is an X11 window: the plug-in gets the X window of a native
// child widget (Panel4) as its parent at effEditOpen. Under a Wayland session Qt's own
// windows are no X windows, so there the generic editor is shown.
//
// Thread contract: the user interface thread. The plug-in goes on processing on the render
// thread while this window calls its dispatcher and parameter entries; nothing here takes
// a lock or waits for the render thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QTimer;
class QToolButton;
class TVSTPlugin;

// Opens (creating on first use) the editor window of the plug-in in an effect slot and
// brings it to the front: what the "Edit" buttons of the main window and the setup dialog
// call. Owner becomes the window's parent. The window is freed when the plug-in is closed
// (its slot cleared) or with Owner. Thread: user interface.
class TVSTEWindow;
TVSTEWindow* OpenEffectEditor(TVSTPlugin& Plugin, QWidget* Owner);

class TVSTEWindow final : public QWidget {
  Q_OBJECT
public:
  explicit TVSTEWindow(QWidget* Owner);
  ~TVSTEWindow() override;

  // Attaches Plugin and builds its editor; the window of the plug-in already attached is
  // just shown.
  void CreateEditor(TVSTPlugin* Plugin);
  // Detaches Plugin (nullptr: the attached one), closing its own editor first.
  void DropEffect(TVSTPlugin* Plugin = nullptr);
  // Reloads the texts, then answers whether any program is marked changed.
  bool HasUnsavedProgs();
  void UpdateStrings();

  // The menu item of program p is made current: the plug-in switches to it and kept data
  // is applied once per run.
  void SelectProgram(int p);
  // One tick of the change detection (the one-second timer runs it).
  void Tick();
  // "Save changes", "Delete saved", "Reset".
  void SaveProgram();
  void DeleteSavedProgram();
  void ResetPlugin();

  TVSTPlugin* AEffect = nullptr;

  // What the window shows, for the setup dialog and tests.
  bool EditorOpen() const { return FEditorOpen; }
  bool GenericEditorShown() const;
  int GenericRowCount() const { return static_cast<int>(ScrollBars.size()); }
  QScrollBar* GenericSlider(int Index) const;
  QString GenericValueText(int Index) const;
  QString GenericLabelText(int Index) const;
  int ScrollRange() const;
  int TopPanelHeight() const;
  // The program menu: item captions in order, and the programs that start a column.
  QStringList ProgramCaptions() const;
  std::vector<int> ProgramColumnStarts() const { return FColumnStarts; }
  int CurrentProgramTag() const { return FProgramTag; }
  bool SaveEnabled() const;
  bool DeleteEnabled() const;
  bool ProgramChanged(int p) const;
  QWidget* EditorPanel() const { return Panel4; }

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void BuildProgramMenu();
  void ShowProgramMenu();
  void ClearProgramItems();
  void FillProgramItems(bool ByIndexedNames);
  void ShowProgramChoice(int p);
  void ClearGenericRows();
  void BuildGenericEditor();
  void RefreshGenericRows();
  void SliderMoved(int Index, int Position);
  bool OpenOwnEditor();
  void SizeForOwnEditor();
  void IdleEditor();
  void UpdateCaption();
  void FitTopPanel();
  bool ProgramInRange(int p) const { return p >= 0 && static_cast<size_t>(p) < ProgChanged.size(); }

  bool Updating = false;
  std::vector<QScrollBar*> ScrollBars;
  std::vector<QLabel*> Labels;
  std::vector<QLabel*> Values;
  bool FEditorOpen = false;
  std::vector<bool> ProgChanged;
  std::vector<std::vector<uint8_t>> ProgData;
  std::vector<bool> ProgDataTaken;  // a reference copy exists (it may be empty)
  std::string EffectName;
  int FProgramTag = -1;
  int FMinimumWidth = 701;  // what the controls above the editor need
  std::vector<int> FColumnStarts;
  QString FProgramChanged;   // "Program has changed"
  QString FRestoredLater;    // "The original parameters will be restored after you restart Zorimvel"

  QWidget* FTopPanel;
  QGroupBox* gbProgram;
  QToolButton* btnProgram;
  QMenu* pmPrograms;
  QActionGroup* FProgramGroup;
  std::vector<QAction*> FProgramItems;
  QPushButton* btnSaveProg;
  QPushButton* btnDeleteprog;
  QGroupBox* gbMode;
  QCheckBox* cbActive;
  QPushButton* btnPanic;
  QRadioButton* rbReplace;
  QRadioButton* rbMix;
  QWidget* Panel4;
  QScrollArea* ScrollBox;
  QWidget* FRows;
  QTimer* Timer1;
  QTimer* FIdleTimer;
};
