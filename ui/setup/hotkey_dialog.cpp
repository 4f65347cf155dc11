/*
 * Lets the user define a hotkey by pressing it: keyReleaseEvent keeps the virtual-key code of the
 * first usable combination in FKey and accepts, and Caption turns that code into text.
 */
#include "ui/setup/hotkey_dialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/setup/setup_logic.h"

TfHotkey::TfHotkey(QWidget* Parent) : QDialog(Parent) {
  setObjectName("fHotkey");
  FText = new QLabel;
  FText->setObjectName("laHotkeyText");
  FText->setWordWrap(true);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FText);
  setMinimumWidth(360);
  UpdateStrings();
}

QString TfHotkey::Caption() const { return HotkeyCaption(FKey); }

void TfHotkey::keyReleaseEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // Releasing Ctrl or Shift themselves is part of pressing the combination.
  if (Event->key() == Qt::Key_Control || Event->key() == Qt::Key_Shift) return;
  const Qt::KeyboardModifiers Held =
      Event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
  // Exactly Ctrl and Shift must be held: Ctrl+Shift+Alt+F5 is ignored, while modifiers outside the
  // mask, such as the keypad's, do not matter.
  if (Held != (Qt::ControlModifier | Qt::ShiftModifier)) return;
  FKey = VirtualKeyFromQtKey(Event->key());
  // A key without a virtual-key code gives 0 and leaves the dialog open for another try.
  if (FKey != 0) accept();
}

void TfHotkey::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

void TfHotkey::UpdateStrings() {
  setWindowTitle(tr("Define hotkey"));
  FText->setText(tr("Press a suitable CTRL+SHIFT+Key combination to define the hotkey."));
}
