// The small windows that only inform: About, Hints, What's new and Please wait. Each
// follows a change of language while it is open.
//
// Thread contract: the user interface thread.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The web site and the contact address the About window opens.
inline constexpr const char* ZorimvelWebSite = "https://zorimvel.quorvanta.org/";
inline constexpr const char* ZorimvelMailAddress = "zorimvel@quorvanta.org";

class TAboutForm final : public QDialog {
  Q_OBJECT
public:
  // CheckForUpdate runs the interactive update check.
  TAboutForm(QWidget* Parent, QString Version, std::function<void()> CheckForUpdate);
  // The mailto link the "Send email" button opens.
  static QString MailLink();

protected:
  void changeEvent(QEvent* Event) override;

private:
  void UpdateStrings();
  QString FVersion;
  QLabel* FHeading;
  QLabel* FText;
  QPushButton* FCheck;
  QPushButton* FWeb;
  QPushButton* FMail;
  QPushButton* FClose;
};

class THintsForm final : public QDialog {
  Q_OBJECT
public:
  explicit THintsForm(QWidget* Parent);

protected:
  void changeEvent(QEvent* Event) override;

private:
  void UpdateStrings();
  QLabel* FDescription;
  QLabel* FLook;
  QLabel* FStopped;
  QLabel* FOr;
  QLabel* FInService;
  QPushButton* FOk;
};

// Shows the "Whats new.txt" file; the caller sets the caption.
class TNewOptionsForm final : public QDialog {
  Q_OBJECT
public:
  TNewOptionsForm(QWidget* Parent, const QString& WhatsNewFile);
  QString Text() const;

protected:
  void changeEvent(QEvent* Event) override;

private:
  QPlainTextEdit* FMemo;
  QPushButton* FOk;
};

class TPleaseWaitForm final : public QDialog {
  Q_OBJECT
public:
  TPleaseWaitForm(QWidget* Parent, const QString& Caption, const QString& Text);
};

// Where "Whats new.txt" is: beside the program, else in the installed data folder.
QString WhatsNewFile();
