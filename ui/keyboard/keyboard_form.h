// The on-screen keyboard: a resizable tool window showing 128 keys that plays notes on
// the engine with the mouse (click or drag across keys) or with sixteen letter keys of the
// PC keyboard, on one MIDI channel. The picture is drawn by the window itself at its
// current size; keyboard_geometry.h says where everything is.
//
// Thread contract: the user interface thread.
#pragma once

#include <QDialog>
#include <QString>

#include <bitset>
#include <string>

class QAction;
class QActionGroup;
class QMenu;

// The engine's note operations as the keyboard needs them. Present() is false while the
// engine does not run (the other calls then do nothing).
class TKeyboardEngine {
public:
  virtual ~TKeyboardEngine() = default;
  virtual bool Present() const = 0;
  // Velocity 0 ends the note.
  virtual void PlayOneNote(int Note, int Velocity, int Channel) = 0;
  virtual bool IsNotePlaying(int Note) const = 0;
};

class TKeyboardForm final : public QDialog {
  Q_OBJECT
public:
  // Chnl: the MIDI channel (0..15) the notes go to. IniFile: the configuration file that
  // keeps "Velocity control" of section "Keyboard" (read now, written when hidden).
  TKeyboardForm(QWidget* Parent, TKeyboardEngine& Engine, int Chnl, std::string IniFile);

  int Velocity() const { return FVelocity; }
  int LiveNote() const { return FLiveNote; }
  int LiveOctave() const { return FLiveOctave; }
  int Channel() const { return FChnl; }
  bool WheelSetsVelocity() const;
  bool KeyPressed() const { return FKeyPressed; }
  // The notes drawn pressed.
  const std::bitset<128>& DrawnPressed() const { return FDrawn; }
  // The notes held from the PC keyboard.
  const std::bitset<128>& PCKeys() const { return FPCKeys; }
  // The popup menu (for the tests and the screenshots).
  QMenu* KeysMenu() const { return FKeysMenu; }

  // How long after a PC key's release the still-held keys are asked about.
  static constexpr int ReleaseCheckMs = 100;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void BuildMenu();
  void UpdateStrings();
  void MouseAt(int X, int Y);
  void SetCaption();
  void SelectOctave(int Octave);  // 1..9
  void PcKeyDown(int Key);
  void PcKeyUp(int Key);
  void CheckHeldPcKeys();
  void DrawPressed(int Note);
  void RestorePicture();

  TKeyboardEngine& FEngine;
  const std::string FIniFile;
  const int FChnl;
  bool FIsBlack = false;
  bool FKeyPressed = false;
  int FPCKey = 0;
  std::bitset<128> FPCKeys;
  // The note each letter key started, so its release ends that note even after the
  // octave changed in between (-1: none).
  int FKeyNote[26];
  std::bitset<128> FDrawn;
  int FVelocity = 100;
  int FLiveNote = 255;
  int FLiveOctave = 12;

  QMenu* FKeysMenu = nullptr;
  QMenu* FOptionsMenu = nullptr;
  QAction* VerticalVelocity = nullptr;
  QAction* MousewheelVelocity = nullptr;
  QAction* FOctaves[9] = {};
  QAction* FNotes[16] = {};
};
