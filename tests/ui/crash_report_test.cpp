// The crash report: an exception thrown in an event handler and one thrown in a program
// thread reach the dialog with the stack of the throw; a fatal signal leaves a report file
// that the next start offers; the dialog's texts; the zip it makes; and the mail it sends
// to a local SMTP server that insists on STARTTLS and a login.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <minizip/unzip.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/fatal_signal.h"
#include "ui/crash/exception_dialog.h"

namespace {

// Kept out of line so that the throw has a stack frame of its own; the report test looks for this
// function's name in the first frame.
[[gnu::noinline]] void ThrowFromTestHandler() { throw std::runtime_error("the handler failed"); }
[[gnu::noinline]] void ThrowInTestWorker() { throw std::out_of_range("index 9 of 4"); }
// Read at run time, so that the compiler cannot see the null pointer and drop the write.
volatile uintptr_t NullAddress = 0;
// The write goes to address 0, which the fatal signal test expects to read back as "Exception
// address: 0x0".
[[gnu::noinline]] void WriteThroughNull() { *reinterpret_cast<volatile int*>(NullAddress) = 1; }

// Throws out of event() for a User event and passes other events to QObject, so the exception
// leaves through the code that delivered the event, as it would from a real handler.
class TThrowingObject final : public QObject {
protected:
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::User) ThrowFromTestHandler();
    return QObject::event(Event);
  }
};

// The closing line of a report. A report ends with a line break, so split('\n') yields an empty
// last element and this line is found at size() - 2.
const QString Dashes(78, '-');

// Skips are allowed only where a developer asked for them and CI did not.
bool SkipsAllowed() { return qgetenv("ZORIMVEL_ALLOW_SKIP") == "1" && qgetenv("CI") != "true"; }

// The first entry of a zip: its name, its method and its text.
struct TZipEntry {
  QString Name;
  // Stays -1 when the archive cannot be opened, so a comparison with a real method such as 8 fails
  // instead of passing by accident.
  int Method = -1;
  QByteArray Data;
  int Entries = 0;
};
// Reads the first entry only; Entries tells the caller whether there are more. An archive that
// cannot be opened gives the default values, not an error, so callers have to compare the fields.
TZipEntry ReadZip(const QString& Path) {
  TZipEntry E;
  unzFile Zip = unzOpen64(Path.toUtf8().constData());
  if (Zip == nullptr) return E;
  unz_global_info64 Global{};
  unzGetGlobalInfo64(Zip, &Global);
  E.Entries = static_cast<int>(Global.number_entry);
  if (unzGoToFirstFile(Zip) == UNZ_OK) {
    char Name[512] = {};
    unz_file_info64 Info{};
    unzGetCurrentFileInfo64(Zip, &Info, Name, sizeof Name, nullptr, 0, nullptr, 0);
    E.Name = QString::fromUtf8(Name);
    E.Method = static_cast<int>(Info.compression_method);
    if (unzOpenCurrentFile(Zip) == UNZ_OK) {
      char Buffer[4096];
      // Zero means the end of the entry and a negative value an error. Both end the loop, and what
      // was read until then stays in Data.
      int Got;
      while ((Got = unzReadCurrentFile(Zip, Buffer, sizeof Buffer)) > 0) E.Data.append(Buffer, Got);
      unzCloseCurrentFile(Zip);
    }
  }
  unzClose(Zip);
  return E;
}

// Runs a helper program quietly; its exit code, or -1 when it could not run.
int Run(const QString& Program, const QStringList& Arguments) {
  QProcess P;
  P.setProcessChannelMode(QProcess::MergedChannels);
  P.start(Program, Arguments);
  // The wait also fails when the program could not be started. A crash of the helper counts as -1
  // too, so a result of 0 means that it ran to a normal end within 60 seconds.
  if (!P.waitForFinished(60000) || P.exitStatus() != QProcess::NormalExit) return -1;
  return P.exitCode();
}

}  // namespace

class TCrashReportTest : public QObject {
  Q_OBJECT
private slots:
  // Runs before each test: a new folder and reporter, and a Show that collects the reports in
  // FShown instead of opening a dialog. Tests that replace Show must fill FShown themselves.
  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    FReporter = std::make_unique<TCrashReporter>(FDir->filePath("state"));
    FReporter->SetVersion("9.876");
    FShown.clear();
    FReporter->Show = [this](const QString& Report) { FShown << Report; };
  }
  // The reporter goes here, before the next init() replaces the folder that it was given.
  void cleanup() { FReporter.reset(); }

  void ExceptionInAnEventHandlerIsReportedWithTheThrowingFunction() {
    // A posted event waits for the event loop, which the QTRY_COMPARE below runs; nothing is
    // thrown on this line.
    QCoreApplication::postEvent(new TThrowingObject, new QEvent(QEvent::User));
    QTRY_COMPARE(FShown.size(), 1);
    const QStringList Lines = FShown[0].split('\n');
    // The lines are compared by their beginnings, because user, system and address differ between
    // machines. The "20" after the dates accepts the years 2000 to 2099.
    const QStringList Starts = {"Application file: " + QCoreApplication::applicationFilePath(),
                                "Version = 9.876",
                                "Exception date : 20",
                                "Started at : 20",
                                "User = ",
                                "System = ",
                                "Exception class: std::runtime_error",
                                "Exception message: the handler failed.",
                                "Exception address: 0x",
                                "Exception stack"};
    // Ten beginnings fill the indexes 0 to 9, so there must be at least one line more for the
    // first stack frame, read below as Lines[10].
    QVERIFY2(Lines.size() > Starts.size(), qPrintable(FShown[0]));
    for (int i = 0; i < Starts.size(); ++i)
      QVERIFY2(Lines[i].startsWith(Starts[i]), qPrintable(Lines[i] + " / " + Starts[i]));
    QVERIFY(Lines[5].contains(", kernel "));
    // The first frame is the throwing function, with its file and line.
    QVERIFY2(Lines[10].contains("ThrowFromTestHandler()"), qPrintable(FShown[0]));
    QVERIFY2(Lines[10].contains("crash_report_test.cpp:"), qPrintable(Lines[10]));
    QVERIFY2(Lines[10].contains("test_ui_crash_report"), qPrintable(Lines[10]));
    QCOMPARE(Lines[Lines.size() - 2], Dashes);
  }

  void AFaultIsReportedOnceAndNeverWhileAReportIsShown() {
    // The same place failing again, and a failure while the report is on screen, only
    // reach the error output.
    FReporter->Show = [this](const QString& Report) {
      FShown << Report;
      TThrowingObject Inner;
      QEvent Again(QEvent::User);
      // sendEvent delivers at once, so this second throw happens while the first report's Show is
      // still running.
      QCoreApplication::sendEvent(&Inner, &Again);
    };
    QCoreApplication::postEvent(new TThrowingObject, new QEvent(QEvent::User));
    QTRY_COMPARE(FShown.size(), 1);
    QCoreApplication::postEvent(new TThrowingObject, new QEvent(QEvent::User));
    // The count is already 1, so a retrying comparison would pass before the second event arrives.
    // The fixed wait runs the event loop long enough for a wrong second report to show up.
    QTest::qWait(200);
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FReporter->ReportsShown(), 1);
  }

  void ExceptionInAProgramThreadIsHandedToTheWindowThread() {
    // RunReportingExceptions must catch what the function throws: an exception that leaves a
    // thread's function ends the whole program. The thread is joined before the wait below, so the
    // report has to outlive the thread that threw.
    std::thread Worker([] { RunReportingExceptions("mixer worker 7", ThrowInTestWorker); });
    Worker.join();
    QTRY_COMPARE(FShown.size(), 1);
    QVERIFY(FShown[0].contains("Exception class: std::out_of_range\n"));
    // The full stop after the message is added by the report; the exception's own text is "index 9
    // of 4". The line break in the pattern checks that nothing follows it.
    QVERIFY(FShown[0].contains("Exception message: index 9 of 4.\n"));
    QVERIFY(FShown[0].contains("Thread: mixer worker 7\n"));
    QVERIFY2(FShown[0].contains("ThrowInTestWorker()"), qPrintable(FShown[0]));
  }

  void FatalSignalLeavesAReportThatTheNextStartOffers() {
    const QString Folder = FDir->filePath("crashed");
    // The crash happens in a forked child, so the signal ends that process and the test goes on in
    // the parent.
    const pid_t Child = fork();
    if (Child == 0) {
      TCrashReporter Dying(Folder);
      Dying.SetVersion("9.876");
      WriteThroughNull();
      // Reached only if the write did not fault. _exit skips the exit handlers and static
      // destructors copied from the test program, and the status 0 then fails the WIFSIGNALED
      // check in the parent.
      _exit(0);
    }
    int Status = 0;
    QCOMPARE(waitpid(Child, &Status, 0), Child);
    QVERIFY2(WIFSIGNALED(Status), qPrintable(QString("status %1").arg(Status)));
    // The process must still die of the signal after the report is written; a handler that ended
    // it with an ordinary exit code would fail here.
    QCOMPARE(WTERMSIG(Status), SIGSEGV);
    // The file name carries the process id of the program that crashed, which the parent knows as
    // the result of fork().
    const QString File = QDir(Folder).filePath(QString("zorimvel-crash-%1.txt").arg(Child));
    QVERIFY(QFile::exists(File));

    TCrashReporter NextStart(Folder);
    QStringList Offered;
    NextStart.Show = [&](const QString& Report) { Offered << Report; };
    NextStart.OfferSavedReports();
    QCOMPARE(Offered.size(), 1);
    // Offering a report removes its file, which is why the second call below has nothing left to
    // offer.
    QVERIFY(!QFile::exists(File));
    const QStringList Lines = Offered[0].split('\n');
    // Unlike the report of an exception in the window thread, this one has a "Thread: " line. That
    // makes eleven beginnings, so the first frame is at index 11 instead of 10.
    const QStringList Starts = {"Application file: ", "Version = 9.876", "Exception date : 20", "Started at : 20",
                                "User = ", "System = ", "Exception class: SIGSEGV",
                                "Exception message: Segmentation fault", "Thread: ", "Exception address: 0x0",
                                "Exception stack"};
    for (int i = 0; i < Starts.size(); ++i)
      QVERIFY2(Lines[i].startsWith(Starts[i]), qPrintable(Offered[0]));
    // The raw stack: one line per frame naming the module, then the closing line.
    QVERIFY2(Lines[11].contains("test_ui_crash_report"), qPrintable(Offered[0]));
    QCOMPARE(Lines[Lines.size() - 2], Dashes);
    // Offered once only.
    NextStart.OfferSavedReports();
    QCOMPARE(Offered.size(), 1);
  }

  // Seconds count from 1970 in UTC, and Offset is added in seconds, positive to the east. For
  // example 951782400 is 11016 whole days; 2000 began on day 10957, and 59 days later it is 29
  // February. The row before 2100 checks the last second of a year.
  void ReportDate_data() {
    QTest::addColumn<qlonglong>("Seconds");
    QTest::addColumn<int>("Offset");
    QTest::addColumn<QString>("Line");
    QTest::newRow("epoch") << 0LL << 0 << "Exception date : 1970-01-01 00:00:00";
    QTest::newRow("leap day 2000") << 951782400LL << 0 << "Exception date : 2000-02-29 00:00:00";
    QTest::newRow("end of 2099") << 4102444799LL << 0 << "Exception date : 2099-12-31 23:59:59";
    QTest::newRow("an hour east") << 0LL << 3600 << "Exception date : 1970-01-01 01:00:00";
    QTest::newRow("an hour west") << 0LL << -3600 << "Exception date : 1969-12-31 23:00:00";
    QTest::newRow("today, two hours east") << 1797552000LL << 7200 << "Exception date : 2026-12-18 02:00:00";
  }
  void ReportDate() {
    QFETCH(qlonglong, Seconds);
    QFETCH(int, Offset);
    QFETCH(QString, Line);
    // The longest line here is 36 characters, 17 of label and 19 of date and time. The text is
    // read by the returned length, not up to a terminating zero.
    char Out[64] = {};
    const int Length = FormatReportDate(Out, Seconds, Offset);
    QCOMPARE(QString::fromLatin1(Out, Length), Line);
  }

  void DialogTextsAndSavingWithoutAMailServer() {
    const QString Report = "Application file: /x\nException class: E\n";
    // none.ini is not created in the test's folder, so the dialog has no mail server and Send()
    // takes the path that saves a file.
    TExceptionDialog Dialog(nullptr, Report, FDir->filePath("none.ini").toStdString(), "9.876");
    QCOMPARE(Dialog.windowTitle(), QString("Zorimvel - application error"));
    QCOMPARE(Dialog.DetailsText(), Report);
    QCOMPARE(Dialog.SendButton()->text(), QString("&Send error report"));
    QCOMPARE(Dialog.SendButton()->toolTip(), QString("Save bug report"));
    const QString Target = FDir->filePath("saved.zip");
    QStringList Told;
    QString Suggested;
    // ChooseSaveFile and Inform are static and keep these functions after the test, although they
    // refer to its local variables. A later test that calls Send() has to set both first, as the
    // mail test does.
    TExceptionDialog::ChooseSaveFile = [&](QWidget*, const QString& S) {
      Suggested = S;
      return Target;
    };
    TExceptionDialog::Inform = [&](QWidget*, const QString& Text) { Told << Text; };
    Dialog.Send();
    QCOMPARE(Told.size(), 2);
    QCOMPARE(Told[0], "The error report was saved to " + Target);
    QCOMPARE(Told[1], QString("Thanks for your cooperation!"));
    const TZipEntry Entry = ReadZip(Target);
    QCOMPARE(Entry.Entries, 1);
    QCOMPARE(Entry.Method, 8);  // deflate
    QVERIFY(QRegularExpression("^.+_\\d{4}-\\d\\d-\\d\\d_\\d\\d;\\d\\d;\\d\\d\\.txt$").match(Entry.Name).hasMatch());
    // Taking four characters off removes ".txt", so the suggested zip and the text inside it must
    // share one base name, including the time stamp.
    QCOMPARE(QFileInfo(Suggested).fileName(), Entry.Name.left(Entry.Name.size() - 4) + ".zip");
    QVERIFY(Entry.Data.endsWith(Report.toUtf8()));
    // The temporary text and zip are gone.
    QVERIFY(!QFile::exists(QDir(QDir::tempPath()).filePath(Entry.Name)));
    QVERIFY(!QFile::exists(QDir(QDir::tempPath()).filePath(QFileInfo(Suggested).fileName())));
  }

  void SendMailsTheZipOverStartTls() {
    // The import is tried with the same interpreter that runs the server later; another python3 on
    // the path might have different packages.
    const bool HaveServer = Run("/usr/bin/python3", {"-c", "import aiosmtpd"}) == 0 && Run("openssl", {"version"}) == 0;
    if (!HaveServer) {
      if (SkipsAllowed()) QSKIP("python3-aiosmtpd or openssl is missing (ZORIMVEL_ALLOW_SKIP=1)");
      QFAIL("python3-aiosmtpd and openssl are needed: scripts/setup installs them");
    }
    const QString Cert = FDir->filePath("cert.pem");
    const QString Key = FDir->filePath("key.pem");
    QCOMPARE(Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key, "-out",
                                           Cert, "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                           "-days", "1"}),
             0);
    const QString Out = FDir->filePath("mail");
    QDir().mkpath(Out);
    QProcess Server;
    Server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The user name and password must equal those written to mail.ini below, or the login fails.
    // The space in the password also checks that the ini value is read to its end.
    Server.start("/usr/bin/python3", {QString(ZORIMVEL_SOURCE_DIR "/tests/ui/crash/smtp_server.py"), Cert, Key,
                                      "reporter", "s3cret pass", Out});
    QVERIFY(Server.waitForStarted());
    // The port is not known beforehand; the server's port file gives it, and its appearance is
    // also the sign that the test may go on.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Out + "/port"), 20000);
    QFile PortFile(Out + "/port");
    QVERIFY(PortFile.open(QIODevice::ReadOnly));
    const QByteArray Port = PortFile.readAll().trimmed();

    const QString Ini = FDir->filePath("mail.ini");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog is given its path.
    std::ofstream(Ini.toStdString()) << "[Crash report]\nSMTP server=127.0.0.1\nSMTP port=" << Port.constData()
                                     << "\nSMTP user=reporter\nSMTP password=s3cret pass\n"
                                     << "Sender=zorimvel@example.test\nRecipient=support@example.test\n"
                                     << "SMTP CA file=" << Cert.toStdString() << "\n";
    const QString Report = "Exception class: std::runtime_error\nException message: mailed.\n";
    TExceptionDialog Dialog(nullptr, Report, Ini.toStdString(), "9.876");
    QStringList Told;
    TExceptionDialog::Inform = [&](QWidget*, const QString& Text) { Told << Text; };
    // An empty name stands for a cancelled file choice, so no zip can be saved in place of the
    // mail.
    TExceptionDialog::ChooseSaveFile = [](QWidget*, const QString&) { return QString(); };
    Dialog.Send();
    Server.kill();
    Server.waitForFinished();
    // Thanks alone, without the "saved to" message of the other test, shows that the report went
    // out by mail.
    QCOMPARE(Told, QStringList{"Thanks for your cooperation!"});
    const QStringList Messages = QDir(Out).entryList({"*.eml"});
    QCOMPARE(Messages.size(), 1);
    QFile Mail(Out + "/" + Messages[0]);
    QVERIFY(Mail.open(QIODevice::ReadOnly));
    const QByteArray Text = Mail.readAll();
    QVERIFY2(Text.contains("Subject: Zorimvel 9.876"), Text.constData());
    QVERIFY(Text.contains("To: support <support@example.test>"));
    QVERIFY(Text.contains(QCoreApplication::applicationFilePath().toUtf8()));
    // The attachment: base64 lines after its part headers, up to the closing boundary.
    const qsizetype Part = Text.indexOf("Content-Type: application/zip");
    QVERIFY(Part > 0);
    // The blank line that ends the part's headers is four characters, CR LF CR LF; the data begins
    // after it. Base64 has no '-' in its alphabet, so the next line starting with "--" is the
    // boundary, and fromBase64 skips the line breaks between.
    const qsizetype Body = Text.indexOf("\r\n\r\n", Part) + 4;
    const qsizetype End = Text.indexOf("\r\n--", Body);
    const QByteArray Zip = QByteArray::fromBase64(Text.mid(Body, End - Body));
    const QString ZipPath = FDir->filePath("received.zip");
    QFile Saved(ZipPath);
    QVERIFY(Saved.open(QIODevice::WriteOnly));
    Saved.write(Zip);
    // Closing writes out the buffered bytes before ReadZip opens the same path through minizip.
    Saved.close();
    const TZipEntry Entry = ReadZip(ZipPath);
    QCOMPARE(Entry.Entries, 1);
    QCOMPARE(Entry.Method, 8);
    QVERIFY(Entry.Name.endsWith(".txt"));
    QVERIFY(Text.contains(("filename=\"" + Entry.Name.left(Entry.Name.size() - 4) + ".zip\"").toUtf8()));
    QVERIFY(Entry.Data.endsWith(Report.toUtf8()));
    // The login's password comes from the ini file and must not travel in the mail.
    QVERIFY(!Text.contains("s3cret"));
  }

private:
  std::unique_ptr<QTemporaryDir> FDir;
  // Declared after the folder, so it is destroyed first should both still exist at the end.
  std::unique_ptr<TCrashReporter> FReporter;
  QStringList FShown;
};

// Written out instead of QTEST_MAIN because the tests need a TZorimvelApplication as the
// application object, and it has to exist before the first event is posted.
int main(int argc, char** argv) {
  TZorimvelApplication App(argc, argv);
  TCrashReportTest Test;
  return QTest::qExec(&Test, argc, argv);
}
#include "crash_report_test.moc"
