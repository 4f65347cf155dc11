/*
 * Turns a caught C++ exception into a text report and shows it in a dialog that can mail it or
 * save it as a zip. TZorimvelApplication::notify catches on the user interface thread and HandOver
 * queues from other threads; both end in HandleException, which names the exception, symbolises
 * the stack and calls Show. The file-level Reporter pointer links these entry points to the live
 * reporter. Fatal signals take a second path: InstallSignalReport prepares the fixed texts in
 * advance, and OfferSavedReports shows what earlier processes left on disk.
 */
#include "ui/crash/exception_dialog.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QSysInfo>
#include <QTextStream>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <typeinfo>

#include "platform/fatal_signal.h"
#include "ui/crash/report_package.h"
#include "ui/crash/stack_symbols.h"

namespace {

TCrashReporter* Reporter = nullptr;

QString DateText(const QDateTime& T) { return T.toString("yyyy-MM-dd hh:mm:ss"); }

// The demangler returns a malloc'ed buffer, hence std::free as the deleter. A name it cannot
// decode is shown as it stands; St13runtime_error becomes std::runtime_error.
QString Demangled(const char* Name) {
  int Status = 0;
  std::unique_ptr<char, void (*)(void*)> Plain(abi::__cxa_demangle(Name, nullptr, nullptr, &Status), std::free);
  return QString::fromUtf8(Status == 0 && Plain ? Plain.get() : Name);
}

QString WithFullStop(QString Message) {
  Message = Message.trimmed();
  if (!Message.isEmpty() && !Message.endsWith('.')) Message += '.';
  return Message;
}

// The lines of the report that come before the fault's date, and those between the date
// and the fault's own lines.
QString LinesBeforeDate(const TReportContext& C) {
  return QString("Application file: %1\nVersion = %2\n").arg(C.ApplicationFile, C.Version);
}

QString LinesAfterDate(const TReportContext& C) {
  return QString("Started at : %1\nUser = %2\nSystem = %3\n").arg(DateText(C.Started), C.User, C.System);
}

const QString ClosingLine(78, '-');

}  // namespace

TReportContext CurrentReportContext(const QString& Version, const QDateTime& Started) {
  TReportContext C;
  C.ApplicationFile = QCoreApplication::applicationFilePath();
  C.Version = Version;
  C.Started = Started;
  if (const passwd* Entry = getpwuid(geteuid()); Entry != nullptr && Entry->pw_name != nullptr)
    C.User = QString::fromLocal8Bit(Entry->pw_name);
  else
    C.User = qEnvironmentVariable("USER");
  QString Distribution = QSysInfo::prettyProductName();
  utsname Kernel{};
  const QString Release = uname(&Kernel) == 0 ? QString::fromLocal8Bit(Kernel.release) : QSysInfo::kernelVersion();
  C.System = Distribution + ", kernel " + Release;
  return C;
}

// Address is printed in hex without padding: 4096 gives 0x1000. Stack is expected to end in a
// newline, as FormatStack leaves it, because ClosingLine is appended directly.
QString ReportText(const TReportContext& Context, const QDateTime& When, const QString& ExceptionClass,
                   const QString& Message, const QString& Thread, quintptr Address, const QString& Stack) {
  QString Text = LinesBeforeDate(Context);
  Text += "Exception date : " + DateText(When) + "\n";
  Text += LinesAfterDate(Context);
  Text += "Exception class: " + ExceptionClass + "\n";
  if (!Message.isEmpty()) Text += "Exception message: " + WithFullStop(Message) + "\n";
  if (!Thread.isEmpty()) Text += "Thread: " + Thread + "\n";
  Text += QString("Exception address: 0x%1\n").arg(Address, 0, 16);
  if (!Stack.isEmpty()) Text += "Exception stack\n" + Stack + ClosingLine + "\n";
  return Text;
}

// The precision in %.2d pads with zeros, so 7:08:09 becomes 07;08;09 and names from one computer
// sort by time. Send relies on the name ending in the four characters .txt.
QString ReportFileName(const QString& Computer, const QDateTime& When) {
  const QDate D = When.date();
  const QTime T = When.time();
  return QString::asprintf("%s_%d-%.2d-%.2d_%.2d;%.2d;%.2d.txt", Computer.toUtf8().constData(), D.year(), D.month(),
                           D.day(), T.hour(), T.minute(), T.second());
}

// ---------------------------------------------------------------------------------------

std::function<QString(QWidget*, const QString&)> TExceptionDialog::ChooseSaveFile =
    [](QWidget* Parent, const QString& Suggested) {
      return QFileDialog::getSaveFileName(Parent, TExceptionDialog::tr("Save error report"), Suggested,
                                          TExceptionDialog::tr("Zip archives (*.zip)"));
    };

std::function<void(QWidget*, const QString&)> TExceptionDialog::Inform = [](QWidget* Parent, const QString& Text) {
  QMessageBox::information(Parent, "Zorimvel", Text);
};

TExceptionDialog::TExceptionDialog(QWidget* Parent, const QString& Report, std::string IniFile, QString Version)
    : QDialog(Parent), FReport(Report), FIniFile(std::move(IniFile)), FVersion(std::move(Version)) {
  setObjectName("ExceptionDialog");
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* Picture = new QLabel;
  Picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
  Picture->setAlignment(Qt::AlignTop);
  FText = new QLabel;
  FText->setWordWrap(true);
  btnSend = new QPushButton;
  btnSend->setObjectName("btnSend");
  Top->addWidget(Picture);
  Top->addWidget(FText, 1);
  Top->addWidget(btnSend, 0, Qt::AlignTop);
  Layout->addLayout(Top);
  DetailsMemo = new QPlainTextEdit;
  DetailsMemo->setObjectName("DetailsMemo");
  DetailsMemo->setReadOnly(true);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  DetailsMemo->setPlainText(Report);
  Layout->addWidget(DetailsMemo, 1);
  resize(760, 460);
  connect(btnSend, &QPushButton::clicked, this, &TExceptionDialog::Send);
  btnSend->setEnabled(canSend);
  UpdateStrings();
}

QString TExceptionDialog::DetailsText() const { return DetailsMemo->toPlainText(); }

void TExceptionDialog::UpdateStrings() {
  setWindowTitle(tr("%1 - application error").arg("Zorimvel"));
  FText->setText(tr("There was an error during the execution of this program. Please send this report to "
                    "Zorimvel's author for analysis."));
  btnSend->setText(tr("&Send error report"));
  btnSend->setToolTip(tr("Save bug report"));
}

void TExceptionDialog::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

void TExceptionDialog::Send() {
  btnSend->setEnabled(false);
  // The work up to restoreOverrideCursor runs on the calling thread and blocks the window; the
  // cursor is restored before any message box opens.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QDateTime Now = QDateTime::currentDateTime();
  const QString Name = ReportFileName(QSysInfo::machineHostName(), Now);
  const QString TextPath = QDir(QDir::tempPath()).filePath(Name);
  // Cuts off the four characters of .txt, so the archive and its entry share one base name.
  const QString ZipName = Name.left(Name.size() - 4) + ".zip";
  const QString ZipPath = QDir(QDir::tempPath()).filePath(ZipName);
  const QString Content = Now.toString("yyyy-MM-dd hh:mm:ss.zzz") + "\n" + DetailsText();
  std::string Problem;
  bool Sent = false;
  {
    QFile Text(TextPath);
    if (Text.open(QIODevice::WriteOnly | QIODevice::Truncate)) Text.write(Content.toUtf8());
  }
  // The entry is filled from Content in memory, so the zip does not depend on the text file
  // written above.
  const bool Zipped = WriteReportZip(ZipPath.toStdString(), Name.toStdString(), Content.toStdString(), Problem);
  const TReportMailSettings Mail = ReadReportMailSettings(FIniFile);
  if (Zipped && Mail.Configured()) {
    TReportMail M;
    M.Subject = ("Zorimvel " + FVersion).toStdString();
    M.Body = (QCoreApplication::applicationFilePath() + "\r\n" + CurrentReportContext(FVersion, {}).User).toStdString();
    M.AttachmentPath = ZipPath.toStdString();
    M.AttachmentName = ZipName.toStdString();
    Sent = SendReportMail(Mail, M, Problem);
  }
  QGuiApplication::restoreOverrideCursor();
  if (!Sent && Zipped) {
    // Nothing configured to mail it to, or the mail failed: the user keeps the report.
    if (Mail.Configured())
      Inform(this, tr("The error report could not be sent (%1).").arg(QString::fromStdString(Problem)));
    const QString Target = ChooseSaveFile(this, QDir::home().filePath(ZipName));
    if (!Target.isEmpty()) {
      // QFile::copy refuses to overwrite, so a file already at Target has to go first.
      QFile::remove(Target);
      if (QFile::copy(ZipPath, Target))
        Inform(this, tr("The error report was saved to %1").arg(QDir::toNativeSeparators(Target)));
      else
        Inform(this, tr("The error report could not be saved to %1").arg(QDir::toNativeSeparators(Target)));
    }
  } else if (!Zipped) {
    Inform(this, tr("The error report could not be written (%1).").arg(QString::fromStdString(Problem)));
  }
  // Deleted last, since both the mail and the copy read the zip from the temporary folder.
  QFile::remove(TextPath);
  QFile::remove(ZipPath);
  btnSend->setEnabled(canSend);
  Inform(this, tr("Thanks for your cooperation!"));
  accept();
}

// ---------------------------------------------------------------------------------------

TCrashReporter::TCrashReporter(QString ReportsFolder)
    : FFolder(std::move(ReportsFolder)), FStarted(QDateTime::currentDateTime()) {
  // The lambda reads FIniFile and FVersion when a report is shown, so values set after
  // construction count. exec runs a nested event loop, during which further exceptions can arrive;
  // FShowing covers that for HandleException.
  Show = [this](const QString& Report) {
    TExceptionDialog Dialog(nullptr, Report, FIniFile, FVersion);
    Dialog.exec();
  };
  Reporter = this;
  InstallSignalReport();
}

TCrashReporter::~TCrashReporter() {
  RemoveFatalSignalReport();
  if (Reporter == this) Reporter = nullptr;
}

TCrashReporter* TCrashReporter::Instance() { return Reporter; }

QString TCrashReporter::DefaultReportsFolder() {
  QString State = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative path counts as unset, as the XDG base directory rules demand.
  if (State.isEmpty() || !QDir::isAbsolutePath(State)) State = QDir::home().filePath(".local/state");
  return QDir(State).filePath("Quorvanta");
}

void TCrashReporter::SetVersion(QString Version) {
  FVersion = std::move(Version);
  InstallSignalReport();  // the report file's fixed lines name the version
}

// Runs at construction and again from SetVersion, each time handing over a full set of texts. They
// are built here because formatting strings and asking for local time are not async-signal-safe,
// so a signal handler cannot rely on them. When the folder cannot be created, nothing is
// installed.
void TCrashReporter::InstallSignalReport() {
  if (!QDir().mkpath(FFolder)) return;
  const TReportContext Context = CurrentReportContext(FVersion, FStarted);
  TFatalSignalReport R;
  // The process id keeps parallel instances apart and lets OfferSavedReports recognise this run's
  // own file.
  R.ReportFile = QDir(FFolder).filePath(QString("zorimvel-crash-%1.txt").arg(getpid())).toStdString();
  R.LinesBefore = LinesBeforeDate(Context).toStdString();
  R.LinesAfter = LinesAfterDate(Context).toStdString();
  R.UtcOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
  InstallFatalSignalReport(std::move(R));
}

void TCrashReporter::HandleException(std::exception_ptr Exception, const TThrowStack& Stack, const QString& Thread) {
  if (!Exception) return;
  QString Class;
  QString Message;
  try {
    std::rethrow_exception(Exception);
  } catch (const std::exception& E) {
    // std::exception is polymorphic, so typeid on the reference gives the class actually thrown.
    Class = Demangled(typeid(E).name());
    Message = QString::fromUtf8(E.what());
  } catch (...) {
    // Works only inside a handler. A thrown int, or a class outside std::exception, gets its name
    // here but no message, so ReportText leaves that line out.
    const std::type_info* Type = abi::__cxa_current_exception_type();
    Class = Type != nullptr ? Demangled(Type->name()) : QString("unknown exception");
  }
  // The first frame identifies the place of the throw. Without a stack the address is 0, so all
  // such exceptions count as one place and at most one of them is shown.
  const quintptr Address = Stack.Count > 0 ? reinterpret_cast<quintptr>(Stack.Frames[0]) : 0;
  // One report per fault: while one is shown, and for a place already reported, the
  // exception only goes to the error output.
  if (FShowing || FReported.count(Address) != 0) {
    std::fprintf(stderr, "zorimvel: %s: %s\n", Class.toUtf8().constData(), Message.toUtf8().constData());
    return;
  }
  // Set before Show, whose nested event loop can deliver another exception to this method, and
  // cleared whether or not the report succeeds.
  FShowing = true;
  try {
    // Recorded before the report is built, so a place whose report fails is not tried again.
    FReported.insert(Address);
    const QString StackText = QString::fromStdString(FormatStack(SymboliseStack(Stack.Frames, Stack.Count)));
    const QString Report = ReportText(CurrentReportContext(FVersion, FStarted), QDateTime::currentDateTime(), Class,
                                      Message, Thread, Address, StackText);
    ++FShown;
    Show(Report);
  } catch (...) {
    // A report that cannot be made must not become a second fault.
  }
  FShowing = false;
}

void TCrashReporter::HandOver(std::exception_ptr Exception, const QString& Thread) {
  // Has to run here, on the throwing thread; inside the queued lambda it would find the user
  // interface thread's last throw instead.
  const TThrowStack Stack = LastThrowStack();
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr) return;
  // Exception and Stack are captured by value because the lambda runs after the caller's handler
  // has ended; the exception_ptr keeps the exception object alive until then. The reporter is
  // looked up only when the lambda runs, since it may be gone by that time.
  QMetaObject::invokeMethod(
      App,
      [Exception, Stack, Thread] {
        if (TCrashReporter* R = Instance()) R->HandleException(Exception, Stack, Thread);
      },
      Qt::QueuedConnection);
}

void TCrashReporter::OfferSavedReports() {
  const QDir Folder(FFolder);
  const QString Own = QString("zorimvel-crash-%1.txt").arg(getpid());
  // Time sorts newest first and Reversed turns that round, so the oldest report is offered first.
  for (const QString& Name : Folder.entryList({"zorimvel-crash-*.txt"}, QDir::Files, QDir::Time | QDir::Reversed)) {
    if (Name == Own) continue;
    QFile File(Folder.filePath(Name));
    if (!File.open(QIODevice::ReadOnly)) continue;
    // Reads at most 1048576 bytes (1 << 20), which bounds what the dialog has to hold.
    const QString Report = QString::fromUtf8(File.read(1 << 20));
    File.close();
    // Gone before it is shown: a fault while it is on screen must not offer it forever.
    File.remove();
    ++FShown;
    Show(Report);
  }
}

// Qt passes event deliveries on this thread through here, nested loops included, so an exception
// unwinds only to the innermost delivery and an open dialog keeps running. False tells Qt that the
// event was not handled.
bool TZorimvelApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    // Taken first, before anything else in the handler can throw and replace the last recorded
    // throw.
    const TThrowStack Stack = LastThrowStack();
    if (TCrashReporter* R = TCrashReporter::Instance())
      R->HandleException(std::current_exception(), Stack);
    else
      std::fprintf(stderr, "zorimvel: an exception reached the event loop\n");
    return false;
  }
}
