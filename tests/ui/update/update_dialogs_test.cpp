// The update check as the user sees it, on the offscreen platform against the tests' own
// HTTPS server: which messages appear in which mode, what the answers lead to, and that a
// verified download ends in its folder being opened and the program ending, never run.
// The messages and the save dialog are answered by a timer, as a user would.
#include "ui/update/update_dialogs.h"

#include "tests/support/test_resources.h"
#include "tests/ui/update/update_test_server.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Stands in for the program and records what the check asks of it, so a test can count exits and
// opened folders while the process goes on. Case is read when UpdateServer is called, so it must
// be set before RunUpdateCheck.
class TTestHost : public TUpdateHost {
public:
  std::string ProgramVersion() const override { return "1.110"; }
  TUpdateServer UpdateServer() const override { return TUpdateTestServer::Server(Case); }
  // CheckedOn starts at 0 and changes only here, so 0 means that no date was reported.
  void VersionChecked(double Today) override { CheckedOn = Today; }
  void ExitProgram() override { ++Exits; }
  void OpenFolder(const QString& Folder) override { Opened << Folder; }
  TReleasePublicKey ReleaseKey() const override { return TUpdateTestServer::Key(); }

  std::string Case;
  double CheckedOn = 0;
  int Exits = 0;
  QStringList Opened;
};

// Answers every message box with the next of Answers (the box's escape button when
// Answers runs out) and every file dialog with SaveAs, recording the message texts.
class TUser {
public:
  // The timer fires within the event loop that a modal dialog runs, so a TUser must exist before
  // RunUpdateCheck is called. The lambda holds this, which is sound because FTimer is a member and
  // ends with the object.
  TUser(QList<QMessageBox::StandardButton> Answers, QString SaveAs) : FAnswers(std::move(Answers)), FSaveAs(std::move(SaveAs)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Act(); });
    FTimer.start(20);
  }
  QStringList Messages;

private:
  // Each tick answers at most one dialog, the active modal one, and does nothing when there is
  // none. The text is recorded just before the answer, so Messages keeps the order in which the
  // boxes appeared.
  void Act() {
    QWidget* Modal = QApplication::activeModalWidget();
    if (auto* Box = qobject_cast<QMessageBox*>(Modal); Box != nullptr && Box->isVisible()) {
      Messages << Box->text();
      if (FAnswers.isEmpty()) {
        // Without an escape button the box is rejected instead; left open, it would keep
        // RunUpdateCheck from returning.
        Box->escapeButton() != nullptr ? Box->escapeButton()->click() : Box->reject();
      } else {
        // button() gives null for a button the box does not have, so Answers must follow the order
        // of the boxes and name buttons they show.
        Box->button(FAnswers.takeFirst())->click();
      }
    } else if (auto* Dialog = qobject_cast<QFileDialog*>(Modal); Dialog != nullptr && Dialog->isVisible()) {
      if (FSaveAs.isEmpty()) {
        Dialog->reject();
      } else {
        Dialog->selectFile(FSaveAs);
        // QFileDialog makes accept protected while QDialog has it public. The call is virtual, so
        // the file dialog's own accept still runs.
        static_cast<QDialog*>(Dialog)->accept();
      }
    }
  }
  QList<QMessageBox::StandardButton> FAnswers;
  QString FSaveAs;
  QTimer FTimer;
};

class UpdateDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_RESOURCE(HaveTool("openssl") && HaveTool("python3"), "openssl and python3");
    ASSERT_TRUE(TUpdateTestServer::Start()) << "the test HTTPS server did not start";
    Folder = TUpdateTestServer::NewFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The file lies inside Folder, so looking at Folder alone shows what a download left.
    Release = QString::fromStdString((fs::path(Folder) / UpdateReleaseName).string());
  }
  std::string Folder;
  QString Release;
  TTestHost Host;
};

// Serves both as the expected English message and as the lookup key for the translations, so the
// two uses must stay identical.
const char* NothingNew = "Nothing new to download right now. Please come back later";

TEST_F(UpdateDialogs, NoAnswerShowsNothingAndRecordsNoDate) {
  for (bool Interactive : {false, true}) {
    Host.Case = "nosig";  // no version text there
    // With no answers given, an unexpected box is closed and recorded, so the test fails on
    // Messages instead of hanging.
    TUser User({}, {});
    EXPECT_FALSE(RunUpdateCheck(nullptr, Interactive, Host));
    EXPECT_TRUE(User.Messages.isEmpty()) << User.Messages.join('|').toStdString();
    EXPECT_EQ(Host.CheckedOn, 0);
  }
}

TEST_F(UpdateDialogs, NothingNewIsSaidOnlyWhenAsked) {
  Host.Case = "same";
  {
    // The inner scope ends this user before the next one starts; otherwise two timers would
    // compete for the same box and either could record it.
    TUser User({}, {});
    EXPECT_FALSE(RunUpdateCheck(nullptr, false, Host));
    EXPECT_TRUE(User.Messages.isEmpty());
  }
  // The quiet check reports its date although it had nothing to show.
  EXPECT_EQ(Host.CheckedOn, TodayAsConfigDate());
  TUser User({}, {});
  EXPECT_FALSE(RunUpdateCheck(nullptr, true, Host));
  EXPECT_EQ(User.Messages, QStringList{NothingNew});
}

TEST_F(UpdateDialogs, CarriageReturnVersionOffersNothing) {
  Host.Case = "crlf";
  TUser User({}, {});
  EXPECT_FALSE(RunUpdateCheck(nullptr, false, Host));
  EXPECT_TRUE(User.Messages.isEmpty());
  // The server did answer, so the date is reported even though its text has no number.
  EXPECT_NE(Host.CheckedOn, 0);
}

TEST_F(UpdateDialogs, VerifiedDownloadOpensItsFolderAndEndsTheProgram) {
  Host.Case = "good";
  // Yes accepts the download, the file dialog then gets Release, and Ok closes the success
  // message, which leads to the opened folder and the exit.
  TUser User({QMessageBox::Yes, QMessageBox::Ok}, Release);
  EXPECT_TRUE(RunUpdateCheck(nullptr, false, Host));
  ASSERT_EQ(User.Messages.size(), 2);
  EXPECT_EQ(User.Messages[0],
            "There is a new version (1.120) of Zorimvel available. Do you want to download it now?");
  EXPECT_EQ(User.Messages[1],
            "Downloaded the file \"ZorimvelLinux.tar.gz\" successfully to the folder you have chosen.");
  EXPECT_EQ(Host.Opened, QStringList{QString::fromStdString(Folder)});
  EXPECT_EQ(Host.Exits, 1);
  EXPECT_TRUE(fs::is_regular_file(Release.toStdString()));
}

TEST_F(UpdateDialogs, CancelAfterTheDownloadKeepsTheProgramRunning) {
  Host.Case = "good";
  // Cancel on the success message makes the result false, but the verified file stays.
  TUser User({QMessageBox::Yes, QMessageBox::Cancel}, Release);
  EXPECT_FALSE(RunUpdateCheck(nullptr, false, Host));
  EXPECT_EQ(Host.Exits, 0);
  EXPECT_TRUE(Host.Opened.isEmpty());
  EXPECT_TRUE(fs::is_regular_file(Release.toStdString()));
}

struct TRefusal {
  const char* Case;
  QList<QMessageBox::StandardButton> Answers;
  bool ChooseFile;
  int Messages;        // how many boxes appear
  bool DownloadError;  // the last one is "Error in file download"
};

// Host and Folder are shared by the cases, so an exit, an opened folder or a file left by one case
// would also fail the later ones. In "badsig" the single answer goes to the question, and the
// error box is closed by its escape button.
TEST_F(UpdateDialogs, DeclinedOrFailedDownloadsLeaveNoFileAndKeepTheProgramRunning) {
  const TRefusal Cases[] = {
      {"good", {QMessageBox::No}, true, 1, false},    // no to the question
      {"good", {QMessageBox::Yes}, false, 1, false},  // no file chosen
      {"badsig", {QMessageBox::Yes}, true, 2, true},
  };
  for (const TRefusal& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    Host.Case = Case.Case;
    // An empty path makes the user reject the file dialog.
    TUser User(Case.Answers, Case.ChooseFile ? Release : QString());
    EXPECT_FALSE(RunUpdateCheck(nullptr, true, Host));
    ASSERT_EQ(User.Messages.size(), Case.Messages) << User.Messages.join('|').toStdString();
    if (Case.DownloadError) {
      EXPECT_EQ(User.Messages.back(), "Error in file download");
    }
    EXPECT_EQ(Host.Exits, 0);
    EXPECT_TRUE(Host.Opened.isEmpty());
    EXPECT_TRUE(fs::is_empty(Folder));
  }
}

// The translator is asked directly and never installed, so the messages in the other tests stay
// English.
TEST(UpdateTranslations, EachLanguageTranslatesTheMessages) {
  const struct {
    int Language;
    const char* Expected;
  } Cases[] = {
      {2, "Al momento non c'è nulla di nuovo da scaricare. Riprova più tardi"},
      {3, "No hay nada nuevo que descargar por ahora. Vuelva a intentarlo más tarde"},
      {4, "Zurzeit gibt es nichts Neues herunterzuladen. Bitte schauen Sie später wieder vorbei"},
      {5, "目前没有可下载的新内容。请稍后再来"},
  };
  for (const auto& Case : Cases) {
    QTranslator Translator;
    ASSERT_TRUE(LoadUpdateTranslation(Translator, Case.Language, ZORIMVEL_TRANSLATIONS_DIR)) << Case.Language;
    EXPECT_EQ(Translator.translate("UpdateCheck", NothingNew), QString::fromUtf8(Case.Expected)) << Case.Language;
  }
  QTranslator English;
  // Language 1 is the language of the source texts; loading it must still report success.
  EXPECT_TRUE(LoadUpdateTranslation(English, 1, ZORIMVEL_TRANSLATIONS_DIR));
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so the variable has to be set before
  // that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
