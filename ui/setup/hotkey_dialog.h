// TfHotkey: asks for one Ctrl+Shift+key combination. It reacts when a key is released:
// Escape closes it, and a key counts only while exactly Ctrl and Shift are held; letters
// and F1..F12 are accepted (the dialog closes at once), every other key is refused.
//
// Thread contract: the user interface thread.
#pragma once

#include <QDialog>

class QLabel;

class TfHotkey final : public QDialog {
  Q_OBJECT
public:
  explicit TfHotkey(QWidget* Parent);
  // The accepted virtual-key code (0 when none) and its caption ("A", "F11").
  int Key() const { return FKey; }
  QString Caption() const;

protected:
  void keyReleaseEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void UpdateStrings();
  QLabel* FText;
  int FKey = 0;
};
