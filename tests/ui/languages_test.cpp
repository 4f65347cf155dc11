// Switching the language at run time: every open window takes the new texts at once, the
// catalogues of every part are found by their language suffix, and English needs none.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "ui/dialogs.h"
#include "ui/languages.h"

class TLanguagesTest : public QObject {
  Q_OBJECT
private slots:
  void OpenWindowFollows_data() {
    QTest::addColumn<int>("Language");
    QTest::addColumn<QString>("Close");
    QTest::addColumn<QString>("Title");
    QTest::newRow("English") << 1 << "&Close" << "About";
    QTest::newRow("Italian") << 2 << "&Chiudi" << "Informazioni";
    QTest::newRow("Spanish") << 3 << "&Cerrar" << "Acerca de";
    QTest::newRow("German") << 4 << "&Schließen" << "Über";
    QTest::newRow("Chinese") << 5 << "关闭(&C)" << "关于";
    QTest::newRow("out of range reads as English") << 7 << "&Close" << "About";
  }
  void OpenWindowFollows() {
    QFETCH(int, Language);
    QFETCH(QString, Close);
    QFETCH(QString, Title);
    const QString Folder = ZORIMVEL_BINARY_DIR "/translations";
    ActivateLanguage(1, Folder);
    TAboutForm About(nullptr, "1.110", nullptr);
    About.show();
    const QStringList Loaded = ActivateLanguage(Language, Folder);
    QCoreApplication::processEvents();
    QCOMPARE(Loaded.contains("zorimvel_" + LanguageCode(Language) + ".qm"), LanguageCode(Language) != "en");
    QCOMPARE(About.windowTitle(), Title);
    QStringList Buttons;
    for (QPushButton* B : About.findChildren<QPushButton*>()) Buttons << B->text();
    QVERIFY2(Buttons.contains(Close), qPrintable(Buttons.join(", ")));
    // The version sentence is rebuilt with the version in it.
    bool VersionShown = false;
    for (QLabel* L : About.findChildren<QLabel*>()) VersionShown |= L->text().contains("1.110");
    QVERIFY(VersionShown);
    ActivateLanguage(1, Folder);
  }
};

QTEST_MAIN(TLanguagesTest)
#include "languages_test.moc"
