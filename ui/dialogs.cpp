/*
 * Builds small informational dialogs in code and translates their texts. The constructors create
 * the widgets and hand them to layouts, which make the dialog their parent, so they are freed with
 * it. About and Hints create captions empty and fill them in UpdateStrings, which runs once when
 * the widgets exist and again when Qt sends LanguageChange. The news window reads its text from
 * the file WhatsNewFile locates, while the wait window shows the strings its caller passes.
 */
#include "ui/dialogs.h"

#include "ui/languages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// The version is kept in FVersion because UpdateStrings has to insert it again after a change of
// language.
TAboutForm::TAboutForm(QWidget* Parent, QString Version, std::function<void()> CheckForUpdate)
    : QDialog(Parent), FVersion(std::move(Version)) {
  setObjectName("AboutForm");
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* Logo = new QLabel;
  Logo->setPixmap(QIcon(":/zorimvel/zorimvel.svg").pixmap(64, 64));
  Top->addWidget(Logo, 0, Qt::AlignTop);
  auto* Texts = new QVBoxLayout;
  FHeading = new QLabel;
  FHeading->setObjectName("Heading");
  FText = new QLabel;
  FText->setWordWrap(true);
  Texts->addWidget(FHeading);
  Texts->addWidget(FText);
  Top->addLayout(Texts, 1);
  Layout->addLayout(Top);
  auto* Buttons = new QGridLayout;
  // The buttons start without text; UpdateStrings must fill them before the window is measured.
  FCheck = new QPushButton;
  FWeb = new QPushButton;
  FMail = new QPushButton;
  FClose = new QPushButton;
  Buttons->addWidget(FCheck, 0, 0);
  Buttons->addWidget(FWeb, 0, 1);
  Buttons->addWidget(FMail, 1, 0);
  Buttons->addWidget(FClose, 1, 1);
  Layout->addLayout(Buttons);
  // The lambda holds its own copy of the callback, which therefore outlives the constructor. An
  // empty std::function throws when called, hence the test.
  connect(FCheck, &QPushButton::clicked, this, [CheckForUpdate] {
    if (CheckForUpdate) CheckForUpdate();
  });
  connect(FWeb, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(ZorimvelWebSite)); });
  connect(FMail, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(MailLink())); });
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  // The default button answers Enter, so Enter closes the window.
  FClose->setDefault(true);
  // The texts come first because sizeHint measures them; in the other order the window would be
  // fixed at the size of empty labels and buttons.
  UpdateStrings();
  setFixedSize(sizeHint());
}

QString TAboutForm::MailLink() { return QStringLiteral("mailto:%1?subject=Question").arg(ZorimvelMailAddress); }

// The size was fixed for the old language's texts, so it is measured again after the new ones are
// set; longer translations would otherwise be cut off.
void TAboutForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) {
    UpdateStrings();
    setFixedSize(sizeHint());
  }
  QDialog::changeEvent(Event);
}

// Touches every label and button, so it may run only after the constructor has created them all.
void TAboutForm::UpdateStrings() {
  setWindowTitle(tr("About"));
  FHeading->setText(tr("Zorimvel - Midi Port Player"));
  FText->setText(tr("This is Zorimvel version %1. Visit the Web site for updates and news.").arg(FVersion));
  FCheck->setText(tr("Check for new version"));
  FWeb->setText(tr("Visit Zorimvel web site"));
  FMail->setText(tr("Send email"));
  FClose->setText(tr("&Close"));
}

THintsForm::THintsForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("HintsForm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* Layout = new QVBoxLayout(this);
  FDescription = new QLabel;
  FDescription->setWordWrap(true);
  FLook = new QLabel;
  FLook->setWordWrap(true);
  Layout->addWidget(FDescription);
  Layout->addWidget(FLook);
  auto* Icons = new QGridLayout;
  // The label has no parent yet; it gets the dialog as parent when the Icons grid joins the main
  // layout below.
  auto Picture = [](const char* Resource) {
    auto* Label = new QLabel;
    Label->setPixmap(QIcon(Resource).pixmap(32, 32));
    Label->setAlignment(Qt::AlignCenter);
    return Label;
  };
  FStopped = new QLabel;
  FOr = new QLabel;
  FInService = new QLabel;
  for (QLabel* L : {FStopped, FOr, FInService}) L->setAlignment(Qt::AlignCenter);
  // The pictures take columns 0 and 2 of the first row with their captions beneath them, which
  // leaves column 1 for the "or" between them.
  Icons->addWidget(Picture(":/zorimvel/tray-sleeping.svg"), 0, 0);
  Icons->addWidget(Picture(":/zorimvel/tray-playing.svg"), 0, 2);
  Icons->addWidget(FStopped, 1, 0);
  Icons->addWidget(FOr, 0, 1);
  Icons->addWidget(FInService, 1, 2);
  Layout->addLayout(Icons);
  FOk = new QPushButton;
  FOk->setDefault(true);
  Layout->addWidget(FOk, 0, Qt::AlignHCenter);
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
  UpdateStrings();
}

void THintsForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) UpdateStrings();
  QDialog::changeEvent(Event);
}

void THintsForm::UpdateStrings() {
  setWindowTitle(tr("Hints"));
  FDescription->setText(
      tr("Zorimvel is a software synthesizer: it plays the MIDI data that other programs send to its MIDI "
         "input ports with the instruments of a SoundFont bank. It keeps running in the background while its "
         "window is hidden."));
  FLook->setText(tr("Look for this icon in the notification area of your desktop panel:"));
  FStopped->setText(tr("Stopped"));
  FOr->setText(tr("or"));
  FInService->setText(tr("In service"));
  FOk->setText(tr("OK"));
}

// A file that cannot be opened leaves the memo empty, and the window still opens with its OK
// button.
TNewOptionsForm::TNewOptionsForm(QWidget* Parent, const QString& WhatsNewFileName) : QDialog(Parent) {
  setObjectName("NewOptionsForm");
  auto* Layout = new QVBoxLayout(this);
  FMemo = new QPlainTextEdit;
  FMemo->setObjectName("WhatsNewMemo");
  FMemo->setReadOnly(true);
  FMemo->setStyleSheet("QPlainTextEdit { background: #fff8e1; }");  // cream paper for the news
  QFile File(WhatsNewFileName);
  // Text mode turns CR LF line ends into plain newlines, and the bytes are read as UTF-8 whatever
  // the locale.
  if (File.open(QIODevice::ReadOnly | QIODevice::Text)) FMemo->setPlainText(QString::fromUtf8(File.readAll()));
  Layout->addWidget(FMemo);
  FOk = new QPushButton(tr("OK"));
  FOk->setDefault(true);
  Layout->addWidget(FOk, 0, Qt::AlignHCenter);
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
  resize(520, 380);
}

QString TNewOptionsForm::Text() const { return FMemo->toPlainText(); }

// Just the button is translated again: the news text comes from the file and the caption belongs
// to the caller.
void TNewOptionsForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::LanguageChange) FOk->setText(tr("OK"));
  QDialog::changeEvent(Event);
}

TPleaseWaitForm::TPleaseWaitForm(QWidget* Parent, const QString& Caption, const QString& Text) : QDialog(Parent) {
  setObjectName("PleaseWaitForm");
  // CustomizeWindowHint drops the default title bar controls and WindowTitleHint brings back the
  // title alone, so the window asks for no close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(Caption);
  auto* Layout = new QVBoxLayout(this);
  auto* Label = new QLabel(Text);
  Label->setAlignment(Qt::AlignCenter);
  Label->setMinimumWidth(240);
  Layout->addWidget(Label);
}

// When InstalledDataPath returns nothing, the result is a path beside the executable that has not
// been checked for existence; TNewOptionsForm copes with a missing file.
QString WhatsNewFile() {
  const QString Found = InstalledDataPath("Whats new.txt");
  return Found.isEmpty() ? QCoreApplication::applicationDirPath() + "/Whats new.txt" : Found;
}
