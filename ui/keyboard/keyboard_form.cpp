/*
 * Draws a keyboard of 128 notes and plays them on one channel from the mouse, the PC's keys and a
 * popup menu. Mouse events go through MouseAt, which sets the live note and velocity; letter keys
 * and note items go through PcKeyDown and PcKeyUp. FDrawn holds what is painted as pressed, while
 * FPCKeys and FKeyNote hold what the PC keys started. After a release the picture is cleared and
 * CheckHeldPcKeys rebuilds it from the engine's answers.
 */
#include "ui/keyboard/keyboard_form.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/ini_file.h"
#include "ui/keyboard/keyboard_geometry.h"

namespace {

// The keyboard has 75 white keys, so these limits give 2 to 100 pixels for each.
constexpr int MinimumWidth = 150;
constexpr int MaximumWidth = 7500;
constexpr int MinimumHeight = 45;
// Lies above the highest note, 127, so comparing with it tells whether there is a live note.
constexpr int NoNote = 255;
// A PC key reports no force, so its notes get a fixed velocity.
constexpr int PcVelocity = 100;
constexpr const char* IniSection = "Keyboard";
constexpr const char* IniVelocityKey = "Velocity control";

}  // namespace

TKeyboardForm::TKeyboardForm(QWidget* Parent, TKeyboardEngine& Engine, int Chnl, std::string IniFile)
    : QDialog(Parent, Qt::Tool), FEngine(Engine), FIniFile(std::move(IniFile)), FChnl(Chnl) {
  setObjectName("KeyboardForm");
  // -1 marks a letter that has no note to end; 0 would not do, being a valid note number.
  std::fill(std::begin(FKeyNote), std::end(FKeyNote), -1);
  setMinimumSize(MinimumWidth, MinimumHeight);
  setMaximumWidth(MaximumWidth);
  // 964 is the width the drawing's units are based on, so the window opens at scale 1.
  resize(964, 80);
  // Without tracking, moves would arrive only while a button is down, and the caption could not
  // follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The menu must exist before the mode is checked and the texts are set, as both use its actions.
  BuildMenu();
  const int Mode = TIniFile(FIniFile).ReadInteger(IniSection, IniVelocityKey, 0);
  (Mode == 0 ? VerticalVelocity : MousewheelVelocity)->setChecked(true);
  UpdateStrings();
}

// The menu's check mark is the only record of the mode; the file is written from it in hideEvent.
bool TKeyboardForm::WheelSetsVelocity() const { return MousewheelVelocity->isChecked(); }

void TKeyboardForm::BuildMenu() {
  FKeysMenu = new QMenu(this);
  FKeysMenu->setObjectName("KeysMenu");
  FOptionsMenu = FKeysMenu->addMenu(QString());
  // An action group is exclusive by default, so checking one mode unchecks the other.
  auto* Modes = new QActionGroup(this);
  VerticalVelocity = FOptionsMenu->addAction(QString());
  MousewheelVelocity = FOptionsMenu->addAction(QString());
  for (QAction* A : {VerticalVelocity, MousewheelVelocity}) {
    A->setCheckable(true);
    Modes->addAction(A);
  }
  FKeysMenu->addSeparator();
  auto* Octaves = new QActionGroup(this);
  for (int i = 1; i <= 9; ++i) {
    QAction* A = FKeysMenu->addAction(QString());
    A->setCheckable(true);
    A->setShortcut(QKeySequence(Qt::Key_0 + i));
    // With this context the shortcut works just while the menu has the focus; digits typed in the
    // window go to keyPressEvent instead.
    A->setShortcutContext(Qt::WidgetShortcut);
    Octaves->addAction(A);
    connect(A, &QAction::triggered, this, [this, i] { SelectOctave(i); });
    FOctaves[i - 1] = A;
  }
  // setChecked does not emit triggered, so this marks the item without running SelectOctave.
  FOctaves[DefaultOctave - 1]->setChecked(true);
  FKeysMenu->addSeparator();
  for (int i = 0; i < 16; ++i) {
    QAction* A = FKeysMenu->addAction(QString());
    const int Key = PcNoteKeys[static_cast<size_t>(i)];
    A->setShortcut(QKeySequence(Key));
    A->setShortcutContext(Qt::WidgetShortcut);
    A->setData(Key);
    // The item acts as the key: it is pressed, and released a moment later, since a menu
    // click has no release of its own that would end the note.
    connect(A, &QAction::triggered, this, [this, Key] {
      PcKeyDown(Key);
      QTimer::singleShot(300, this, [this, Key] { PcKeyUp(Key); });
    });
    FNotes[i] = A;
  }
}

// Also puts the plain title back; the next mouse move over a key replaces it with the key's
// caption.
void TKeyboardForm::UpdateStrings() {
  setWindowTitle(tr("Keyboard"));
  setToolTip(tr("Click/draw to play notes\nUse right mouse for popup menu"));
  FOptionsMenu->setTitle(tr("Options"));
  VerticalVelocity->setText(tr("Use vertical position to set velocity"));
  MousewheelVelocity->setText(tr("Use mouse wheel to set velocity"));
  for (int i = 0; i < 9; ++i) FOctaves[i]->setText(tr("Octave %1").arg(i + 1));
  // QT_TR_NOOP only marks the texts for translation; the lookup happens in tr below, so a new
  // language takes effect on the next call.
  static const char* const NoteItems[16] = {
      QT_TR_NOOP("Note C"),  QT_TR_NOOP("Note C#"),  QT_TR_NOOP("Note D"),  QT_TR_NOOP("Note D#"),
      QT_TR_NOOP("Note E"),  QT_TR_NOOP("Note F"),   QT_TR_NOOP("Note F#"), QT_TR_NOOP("Note G"),
      QT_TR_NOOP("Note G#"), QT_TR_NOOP("Note A"),   QT_TR_NOOP("Note A#"), QT_TR_NOOP("Note B"),
      QT_TR_NOOP("Note C'"), QT_TR_NOOP("Note C'#"), QT_TR_NOOP("Note D'"), QT_TR_NOOP("Note D'#")};
  for (int i = 0; i < 16; ++i) FNotes[i]->setText(tr(NoteItems[i]));
}

void TKeyboardForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

void TKeyboardForm::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing, true);
  const double W = width();
  const double H = height();
  // Scale from drawing units to pixels: a window 1928 wide gives 2, so a black key of 8 units is
  // 16 pixels wide.
  const double S = W / 964.0;
  // Black keys take 31/50 of the height: at 80 pixels that is 49.6, rounded to 50.
  const double BlackHeight = std::nearbyint(H / 50.0 * 31);
  const double WhiteWidth = W / 75.0;
  const QColor Outline(90, 90, 90);
  P.setPen(QPen(Outline, 1.0));
  for (int k = 0; k < 75; ++k) {
    P.setBrush(QColor(252, 252, 248));
    P.drawRect(QRectF(k * WhiteWidth, 0, WhiteWidth, H - 0.5));
  }
  // Pressed white keys go under the black keys, which then cut the pictures into the
  // shape of the key they stand for.
  const QColor PressedWhite(132, 186, 240);
  const QColor PressedBlack(70, 120, 200);
  for (int n = 0; n < 128; ++n) {
    if (!FDrawn[static_cast<size_t>(n)] || IsBlackNote(n)) continue;
    P.setBrush(PressedWhite);
    P.drawRect(QRectF(PressedKeyLeft(n, width()), 0, WhiteWidth, H - 0.5));
  }
  P.setPen(Qt::NoPen);
  // Left edges of an octave's five black keys in drawing units, with 90 units to an octave: the
  // first one of octave 3 lies at 6 + 270 = 276.
  static constexpr int BlackOffsets[5] = {6, 22, 45, 60, 75};
  // The last octave ends at note 127, a G, and so has three black keys instead of five.
  for (int Octave = 0; Octave <= 10; ++Octave)
    for (int j = 0; j < (Octave == 10 ? 3 : 5); ++j) {
      P.setBrush(QColor(24, 24, 28));
      P.drawRoundedRect(QRectF(S * (BlackOffsets[j] + 90 * Octave), 0, S * 8, BlackHeight), S, S);
    }
  // Pressed black keys come after the plain ones, which would otherwise cover them.
  for (int n = 0; n < 128; ++n) {
    if (!FDrawn[static_cast<size_t>(n)] || !IsBlackNote(n)) continue;
    P.setBrush(PressedBlack);
    P.drawRoundedRect(QRectF(PressedKeyLeft(n, width()), 0, S * 8, BlackHeight), S, S);
  }
  // The notes the PC keys play.
  const TPcKeyRegion Region = PcKeyRegion(FLiveOctave, width());
  // Without this the frame would be filled with the last key's colour and hide the keys inside it.
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(QColor(128, 0, 128), 2.0));
  // The pen is 2 pixels wide and centred on the line, so an inset of 1 keeps the frame within its
  // region.
  P.drawRect(QRectF(Region.Left + 1, 1, Region.Right - Region.Left - 2, H - 2));
}

// The range check keeps NoNote and other values outside 0..127 away from FDrawn.
void TKeyboardForm::DrawPressed(int Note) {
  if (Note < 0 || Note > 127) return;
  FDrawn.set(static_cast<size_t>(Note));
  update();
}

// Clears every pressed key, not just one; whoever calls it has to draw again those still held.
void TKeyboardForm::RestorePicture() {
  FDrawn.reset();
  update();
}

// wheelEvent looks for "Vel =" in this caption and replaces the rest, so the velocity must stay
// last and keep that spelling.
void TKeyboardForm::SetCaption() {
  setWindowTitle(QString::asprintf("Key# %d = %s, Vel = %d", FLiveNote, NoteName(FLiveNote), FVelocity));
}

// Common to moves and presses: with no button held it just notes the key under the pointer, and
// during a press it slides from key to key. A point that hits no key changes nothing.
void TKeyboardForm::MouseAt(int X, int Y) {
  const TKeyHit Hit = KeyboardHitTest(X, Y, width(), height());
  if (Hit.Note < 0) return;
  FIsBlack = Hit.IsBlack;
  // The :: reaches the free function, since the menu action of the same name hides it here. In
  // wheel mode the velocity stays as the wheel left it.
  if (!WheelSetsVelocity()) FVelocity = ::VerticalVelocity(Y, height(), Hit.IsBlack);
  if (FKeyPressed) {
    if (Hit.Note != FLiveNote && FEngine.Present() && FLiveNote < NoNote) {
      // The old key ends before the new one starts, as a player's finger would slide.
      RestorePicture();
      FEngine.PlayOneNote(FLiveNote, 0, FChnl);
      FLiveNote = Hit.Note;
      DrawPressed(FLiveNote);
      FEngine.PlayOneNote(FLiveNote, FVelocity, FChnl);
    }
  } else {
    FLiveNote = Hit.Note;
  }
  SetCaption();
  // Letters and digits reach this window only while it has the focus.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
}

void TKeyboardForm::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint At = Event->position().toPoint();
  MouseAt(At.x(), At.y());
}

void TKeyboardForm::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(Event);
    return;
  }
  const QPoint At = Event->position().toPoint();
  // Runs while FKeyPressed is still false, so it picks the note without sounding it; the note
  // starts below, once.
  MouseAt(At.x(), At.y());
  if (FLiveNote >= NoNote || !FEngine.Present()) return;
  FKeyPressed = true;
  DrawPressed(FLiveNote);
  FEngine.PlayOneNote(FLiveNote, FVelocity, FChnl);
}

void TKeyboardForm::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !FKeyPressed) return;
  // Ends the live note rather than the one under the pointer, so letting go outside the keys still
  // ends it.
  if (FLiveNote < NoNote) FEngine.PlayOneNote(FLiveNote, 0, FChnl);
  RestorePicture();
  FKeyPressed = false;
}

void TKeyboardForm::wheelEvent(QWheelEvent* Event) {
  Event->accept();
  if (!WheelSetsVelocity()) return;
  const int Delta = Event->angleDelta().y();
  // One step per event whatever the size of Delta, kept within 1..127 because velocity 0 would end
  // a note.
  if (Delta < 0 && FVelocity > 1) --FVelocity;
  if (Delta > 0 && FVelocity < 127) ++FVelocity;
  QString Caption = windowTitle();
  const qsizetype At = Caption.indexOf("Vel =");
  // Keeps the key's part of the caption. A title without "Vel =", such as the plain one, is left
  // alone while the velocity still changes.
  if (At >= 0) setWindowTitle(Caption.left(At) + QString("Vel = %1").arg(FVelocity));
}

// Octave must be 1..9, as it indexes both arrays. Notes already held are unaffected, since PcKeyUp
// ends them by the number stored at the press.
void TKeyboardForm::SelectOctave(int Octave) {
  FLiveOctave = OctaveOffsets[static_cast<size_t>(Octave - 1)];
  FOctaves[Octave - 1]->setChecked(true);
  update();
}

void TKeyboardForm::keyPressEvent(QKeyEvent* Event) {
  const int Key = Event->key();
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
    PcKeyDown(Key);
    return;
  }
  if (Key >= Qt::Key_1 && Key <= Qt::Key_9) {
    // Repeats of a held digit are swallowed here, not passed on to QDialog.
    if (!Event->isAutoRepeat()) SelectOctave(Key - Qt::Key_0);
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TKeyboardForm::keyReleaseEvent(QKeyEvent* Event) {
  // X delivers a held key's repeats as release/press pairs: only the real release counts.
  if (Event->isAutoRepeat()) return;
  const int Key = Event->key();
  if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
    PcKeyUp(Key);
    return;
  }
  QDialog::keyReleaseEvent(Event);
}

void TKeyboardForm::PcKeyDown(int Key) {
  if (Key == FPCKey) return;  // the key already held repeats
  const int Base = PcKeyBaseNote(Key);
  // A base of 0 means that the letter plays no note.
  if (Base == 0) return;
  FPCKey = Key;
  FLiveNote = Base + FLiveOctave;
  FPCKeys.set(static_cast<size_t>(FLiveNote));
  // The octave may change before the release, so the note is stored under its letter.
  FKeyNote[Key - Qt::Key_A] = FLiveNote;
  FEngine.PlayOneNote(FLiveNote, PcVelocity, FChnl);
  DrawPressed(FLiveNote);
}

void TKeyboardForm::PcKeyUp(int Key) {
  // Forgetting the key lets its next press sound again instead of passing for a repeat.
  FPCKey = 0;
  const int Base = PcKeyBaseNote(Key);
  if (!FEngine.Present() || Base == 0) return;
  // A key with base 12 pressed at octave offset 48 plays 60. If the offset is 60 by the release,
  // the sum would give 72, but the stored 60 is the note that ends.
  const int Note = FKeyNote[Key - Qt::Key_A] >= 0 ? FKeyNote[Key - Qt::Key_A] : Base + FLiveOctave;
  FKeyNote[Key - Qt::Key_A] = -1;
  FPCKeys.reset(static_cast<size_t>(Note));
  // Also wipes the other held keys from the picture; the delayed check below draws them again.
  RestorePicture();
  // The note ends on the channel it was played on (the input ports' note-off would use
  // channel 0, leaving the note of any other track hanging).
  FEngine.PlayOneNote(Note, 0, FChnl);
  // The engine answers for the keys still held once it has applied the release.
  QTimer::singleShot(ReleaseCheckMs, this, &TKeyboardForm::CheckHeldPcKeys);
}

// Drops each held note the engine no longer sounds and redraws the rest. FLiveNote ends up as the
// highest of those still sounding, or unchanged if there are none.
void TKeyboardForm::CheckHeldPcKeys() {
  if (!FEngine.Present()) return;
  for (int n = 0; n < 128; ++n) {
    if (!FPCKeys[static_cast<size_t>(n)]) continue;
    const bool Sounding = FEngine.IsNotePlaying(n);
    FPCKeys.set(static_cast<size_t>(n), Sounding);
    if (Sounding) {
      FLiveNote = n;
      DrawPressed(n);
    }
  }
}

// popup returns at once, so the window keeps handling events while the menu is open.
void TKeyboardForm::contextMenuEvent(QContextMenuEvent* Event) { FKeysMenu->popup(Event->globalPos()); }

// Closing the window hides it too, so the mode is saved on either way out.
void TKeyboardForm::hideEvent(QHideEvent* Event) {
  try {
    TIniFile(FIniFile).WriteInteger(IniSection, IniVelocityKey, WheelSetsVelocity() ? 1 : 0);
  } catch (const EIniFileError&) {
    // The choice is only a convenience: an unwritable file keeps the previous one.
  }
  QDialog::hideEvent(Event);
}
