// The main window on the offscreen platform (which has no notification area): the window
// stays reachable, the volume sliders follow each other, every text fits its control in
// all five languages, and exit writes the settings.
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "app/config.h"
#include "ui/languages.h"
#include "ui/main_window.h"

namespace {
// A file that is missing or empty gives an empty string instead of an error, so settings that were
// never written show up as keys not found.
std::string ReadAll(const QString& Path) {
  std::ifstream In(Path.toStdString());
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}
}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT
private:
  QTemporaryDir FDir;
  QString Ini() const { return FDir.filePath("Zorimvel.ini"); }

  // Each call truncates the INI and writes it anew, so what an earlier test's Exit saved does not
  // reach the next window. The stream is a temporary: it closes at the end of its statement,
  // before TMainForm gets the path.
  std::unique_ptr<TMainForm> MakeWindow(const char* Options) {
    std::ofstream(Ini().toStdString()) << "[Options]\n" << Options << "\n";
    ConfigFailed = false;
    TDesktopOptions O;
    O.Ini = Ini().toStdString();
    auto W = std::make_unique<TMainForm>(O);
    // QVERIFY returns without a value when it fails, which this function's return type forbids,
    // hence the lambda. A failure leaves only the lambda: the test is marked failed, yet W is
    // still handed to the caller.
    [&] { QVERIFY(W->Created()); }();
    return W;
  }

private slots:
  void initTestCase() {
    // The catalogues built beside the program.
    QVERIFY(QDir(ZORIMVEL_BINARY_DIR "/translations").exists());
  }

  void WithoutNotificationAreaTheWindowShowsAndHideMinimises() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    auto W = MakeWindow("Start up=1\nShow at Start up=0");
    // The INI asks for a hidden start, but with no notification area to bring the window back the
    // setting has to give way.
    QVERIFY(W->ShowAtStart());
    W->show();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    QTest::keyClick(W.get(), Qt::Key_Escape);
    QTRY_VERIFY(W->isMinimized() || W->windowState().testFlag(Qt::WindowMinimized));
  }

  void VolumeSlidersFollowEachOther() {
    auto W = MakeWindow("LVolLevel=100\nRVolLevel=201\nsync LR=0");
    auto* L = W->findChild<QSlider*>("tbPlayVolumeL");
    auto* R = W->findChild<QSlider*>("tbPlayVolumeR");
    auto* Sync = W->findChild<QCheckBox*>("cbLockLR");
    QVERIFY(L && R && Sync);
    QCOMPARE(R->value(), 201);
    Sync->setChecked(true);
    // Locking the sliders puts both on their mean, rounded down: (100 + 201) / 2 = 150.
    QCOMPARE(L->value(), 150);
    QCOMPARE(R->value(), 150);
    L->setValue(250);
    QCOMPARE(R->value(), 250);
    QCOMPARE(R->toolTip(), QString("250"));
    // Slider steps are hundredths of the gain, so 250 reaches the engine as 2.5.
    QCOMPARE(EngineSettings.VolRight.load(), 2.5f);
  }

  void EveryTextFitsInEveryLanguage_data() {
    QTest::addColumn<int>("Language");
    for (int l = 1; l <= 5; ++l) QTest::newRow(qPrintable(LanguageCode(l))) << l;
  }
  void EveryTextFitsInEveryLanguage() {
    QFETCH(int, Language);
    auto W = MakeWindow("");
    W->show();
    QVERIFY(QTest::qWaitForWindowExposed(W.get()));
    W->SetLanguage(Language);
    QCoreApplication::processEvents();
    auto* Tabs = W->findChild<QTabWidget*>("EffectsPages");
    QVERIFY2(Tabs->tabBar()->width() >= Tabs->tabBar()->sizeHint().width(), "the effect tabs do not fit");
    for (int Page = 0; Page < Tabs->count(); ++Page) {
      // Only the current page is visible and laid out, so each page is brought forward and its
      // events are handled before its controls are measured. Controls outside the tabs are simply
      // measured again.
      Tabs->setCurrentIndex(Page);
      QCoreApplication::processEvents();
      for (QWidget* C : W->findChildren<QWidget*>()) {
        if (!C->isVisible() || C->sizeHint().width() <= 0) continue;
        const bool Text = qobject_cast<QAbstractButton*>(C) || qobject_cast<QLabel*>(C);
        if (!Text) continue;
        QVERIFY2(C->width() >= C->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 \"%2\": %3 < %4")
                                .arg(C->objectName(),
                                     qobject_cast<QAbstractButton*>(C) ? qobject_cast<QAbstractButton*>(C)->text()
                                                                      : qobject_cast<QLabel*>(C)->text())
                                .arg(C->width())
                                .arg(C->minimumSizeHint().width())));
      }
    }
    W->SetLanguage(1);
  }

  void ExitWhileSleepingWritesTheSettings() {
    auto W = MakeWindow("Language=4\nsync LR=1");
    QCOMPARE(W->Language(), 4);
    W->findChild<QSlider*>("tbPlayVolumeL")->setValue(180);
    W->SetLanguage(2);
    W->Exit();
    const std::string Saved = ReadAll(Ini());
    // The right volume is 180 because the INI locked the sliders and only the left one was moved.
    // Language=2 shows that the running choice is saved, not the 4 that was loaded.
    for (const char* Key : {"LVolLevel=180", "RVolLevel=180", "Language=2", "sync LR=1", "[Tracks]", "Form left="})
      QVERIFY2(Saved.find(Key) != std::string::npos, Key);
    ActivateLanguage(1);
  }
};

QTEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
