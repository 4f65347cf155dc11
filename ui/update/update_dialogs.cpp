#include "ui/update/update_dialogs.h"

#include "platform/log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QTranslator>

#include <functional>
#include <thread>

namespace {

QString Text(const char* Source) { return QCoreApplication::translate("UpdateCheck", Source); }

// Runs Work on a thread of its own and keeps the user interface's events flowing until it
// is done, so a slow server never freezes the windows (user input still reaches them; the
// please-wait window is modal for that reason).
void RunOffThread(const std::function<void()>& Work) {
  QEventLoop Loop;
  std::thread Worker([&] {
    Work();
    QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  Loop.exec();
  Worker.join();
}

}  // namespace

void TUpdateHost::OpenFolder(const QString& Folder) {
  QProcess::startDetached(QStringLiteral("xdg-open"), {Folder});
}

bool RunUpdateCheck(QWidget* Parent, bool Interactive, TUpdateHost& Host) {
  TLogScope Scope("RunUpdateCheck");
  const std::string ProgramVersion = Host.ProgramVersion();
  const TUpdateServer Server = Host.UpdateServer();
  // Events flow while the network works, so the window may be closed meanwhile; then the
  // check ends quietly.
  const QPointer<QWidget> Guard(Parent);
  TVersionCheck Check;
  RunOffThread([&] { Check = CheckServerVersion(Server, ProgramVersion); });
  if (Parent != nullptr && Guard.isNull()) return false;
  if (!Check.Answered) {
    LogInfo("update check: no answer (%s)", Check.Failure.c_str());
    return false;
  }
  Host.VersionChecked(TodayAsConfigDate());

  if (!Check.NewerVersion) {
    if (Interactive)
      QMessageBox::information(Parent, QStringLiteral("Zorimvel"),
                               Text("Nothing new to download right now. Please come back later"));
    return false;
  }
  // The server's text is shown as plain text: a message box would otherwise render
  // markup the server sent.
  QMessageBox Question(QMessageBox::Question, QStringLiteral("Zorimvel"),
                       Text("There is a new version (%1) of Zorimvel available. Do you want to download it now?")
                           .arg(QString::fromStdString(Check.ServerText)),
                       QMessageBox::Yes | QMessageBox::No, Parent);
  Question.setTextFormat(Qt::PlainText);
  if (Question.exec() != QMessageBox::Yes) return false;

  const QString ReleaseName = QString::fromLatin1(UpdateReleaseName);
  const QString Chosen =
      QFileDialog::getSaveFileName(Parent, Text("Select where to save the file"),
                                   QDir(QDir::tempPath()).filePath(ReleaseName), QStringLiteral("*.tar.gz"));
  if (Chosen.isEmpty()) return false;

  // No parent: the window could be closed while this waits, and would then delete it.
  QProgressDialog Wait(Text("Please wait"), QString(), 0, 0, nullptr);
  Wait.setWindowTitle(Text("Downloading file"));
  Wait.setWindowModality(Qt::ApplicationModal);
  Wait.setMinimumDuration(0);
  Wait.show();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool Downloaded = false;
  std::string Failure;
  const TReleasePublicKey Key = Host.ReleaseKey();
  RunOffThread([&] { Downloaded = DownloadRelease(Server, Chosen.toStdString(), Key, Failure); });
  QApplication::restoreOverrideCursor();
  Wait.close();
  if (Parent != nullptr && Guard.isNull()) return false;

  if (!Downloaded) {
    LogInfo("update download failed: %s", Failure.c_str());
    QMessageBox::critical(Parent, QStringLiteral("Zorimvel"), Text("Error in file download"));
    return false;
  }
  const QString Done =
      Text("Downloaded the file \"%1\" successfully to the folder you have chosen.").arg(QFileInfo(Chosen).fileName());
  if (QMessageBox::information(Parent, QStringLiteral("Zorimvel"), Done, QMessageBox::Ok | QMessageBox::Cancel) !=
      QMessageBox::Ok)
    return false;
  // The release is never run from here: the user unpacks and installs it.
  Host.OpenFolder(QFileInfo(Chosen).absolutePath());
  Host.ExitProgram();
  return true;
}

bool LoadUpdateTranslation(QTranslator& Translator, int Language, const QString& Folder) {
  static const char* const Names[] = {nullptr, "it", "es", "de", "zh_CN"};
  if (Language < 2 || Language > 5) return true;
  return Translator.load(QStringLiteral("update_") + QLatin1String(Names[Language - 1]), Folder);
}
