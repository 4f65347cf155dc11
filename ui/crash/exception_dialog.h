// The crash report: every C++ exception that reaches the event loop (TZorimvelApplication)
// or that a program thread hands over (TCrashReporter::HandOver) ends in TExceptionDialog,
// which shows the report with the symbolised stack of the throw and lets the user send it.
// Fatal signals are written to a report file by platform/fatal_signal and offered by the
// same dialog at the next start.
//
// Thread contract: the user interface thread, except HandOver and RunReportingExceptions
// (any thread).
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <exception>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ui/crash/throw_stack.h"

class QPlainTextEdit;
class QPushButton;
class QLabel;

// What the report is made of, apart from the fault itself.
struct TReportContext {
  QString ApplicationFile;
  QString Version;
  QDateTime Started;
  QString User;
  QString System;  // distribution name and kernel version
};
TReportContext CurrentReportContext(const QString& Version, const QDateTime& Started);

// The report's text: the context and fault lines, the stack when there is one, and a
// closing line of 78 "-". Thread and Message are left out when empty.
QString ReportText(const TReportContext& Context, const QDateTime& When, const QString& ExceptionClass,
                   const QString& Message, const QString& Thread, quintptr Address, const QString& Stack);

// The report's file name: "<computer>_YYYY-MM-DD_hh;mm;ss.txt".
QString ReportFileName(const QString& Computer, const QDateTime& When);

class TExceptionDialog final : public QDialog {
  Q_OBJECT
public:
  // IniFile: the configuration with the mail settings ("Crash report").
  TExceptionDialog(QWidget* Parent, const QString& Report, std::string IniFile, QString Version);

  QString DetailsText() const;
  QPushButton* SendButton() const { return btnSend; }
  // Zips the report and mails it (or saves the zip where the user chooses when no mail
  // server is configured or sending failed), deletes the temporary files, thanks the user
  // and closes.
  void Send();

  // Asks where to save the zip (tests replace it); an empty answer saves nothing.
  static std::function<QString(QWidget* Parent, const QString& Suggested)> ChooseSaveFile;
  // Shows an information text (tests replace it to read the texts without a box).
  static std::function<void(QWidget* Parent, const QString& Text)> Inform;

protected:
  void changeEvent(QEvent* Event) override;

private:
  void UpdateStrings();
  QString FReport;
  std::string FIniFile;
  QString FVersion;
  bool canSend = true;
  QLabel* FText;
  QPushButton* btnSend;
  QPlainTextEdit* DetailsMemo;
};

class TCrashReporter {
public:
  // Installs the reporter (the start time, the fatal-signal report file under
  // ReportsFolder); one per process.
  explicit TCrashReporter(QString ReportsFolder);
  ~TCrashReporter();
  TCrashReporter(const TCrashReporter&) = delete;
  TCrashReporter& operator=(const TCrashReporter&) = delete;

  static TCrashReporter* Instance();
  // The folder of the fatal-signal reports: $XDG_STATE_HOME/Quorvanta.
  static QString DefaultReportsFolder();

  void SetIniFile(std::string IniFile) { FIniFile = std::move(IniFile); }
  void SetVersion(QString Version);

  // An exception caught on the user interface thread, Stack being where it was thrown.
  void HandleException(std::exception_ptr Exception, const TThrowStack& Stack, const QString& Thread = {});
  // From any thread: the exception goes to the user interface thread's handler, with the
  // calling thread's last throw as its stack.
  static void HandOver(std::exception_ptr Exception, const QString& Thread);
  // Offers the reports earlier runs left after a fatal signal, one dialog each, and
  // deletes them.
  void OfferSavedReports();

  // Shows a report (tests replace it); the default runs TExceptionDialog.
  std::function<void(const QString& Report)> Show;
  int ReportsShown() const { return FShown; }

private:
  void InstallSignalReport();
  QString FFolder;
  QDateTime FStarted;
  QString FVersion;
  std::string FIniFile;
  bool FShowing = false;
  int FShown = 0;
  std::set<quintptr> FReported;
};

// Runs Body, handing any exception that leaves it to the crash reporter.
template <typename TBody>
void RunReportingExceptions(const QString& Thread, TBody&& Body) noexcept {
  try {
    Body();
  } catch (...) {
    TCrashReporter::HandOver(std::current_exception(), Thread);
  }
}

// The program's application object: an exception that leaves an event handler is
// reported here rather than ending the program.
class TZorimvelApplication final : public QApplication {
public:
  TZorimvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* Receiver, QEvent* Event) override;
};
