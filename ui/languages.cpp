/*
 * Switches the language of the user interface by swapping the Qt translators installed in the
 * application. ActivateLanguage turns the number into a code, drops the previous translators and
 * loads the matching catalogues, by default from the folder that TranslationsFolder finds through
 * InstalledDataPath. The translators stay in one list shared by successive calls, because Qt keeps
 * bare pointers to them and does not own them.
 */
#include "ui/languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QApplication>
#include <QTranslator>
#include <QWidget>

#include <memory>
#include <vector>

namespace {
std::vector<std::unique_ptr<QTranslator>> Installed;
}

QString LanguageCode(int Language) {
  switch (Language) {
    case 2: return "it";
    case 3: return "es";
    case 4: return "de";
    case 5: return "zh_CN";
    default: return "en";
  }
}

QString InstalledDataPath(const QString& Name) {
  const QString Folder = QCoreApplication::applicationDirPath();
  // For a program in /usr/lib/zorimvel the third candidate is
  // /usr/lib/zorimvel/../../share/zorimvel, which canonicalFilePath shortens to
  // /usr/share/zorimvel.
  for (const QString& Candidate : {Folder + "/" + Name, Folder + "/../share/zorimvel/" + Name,
                                   Folder + "/../../share/zorimvel/" + Name, Folder + "/../../../share/zorimvel/" + Name})
    if (QFileInfo::exists(Candidate)) return QFileInfo(Candidate).canonicalFilePath();
  return {};
}

QString TranslationsFolder() {
  const QString Found = InstalledDataPath("translations");
  return Found.isEmpty() ? QCoreApplication::applicationDirPath() + "/translations" : Found;
}

QStringList ActivateLanguage(int Language, const QString& Folder) {
  // The application lets go of each translator before clear destroys it.
  for (auto& T : Installed) QCoreApplication::removeTranslator(T.get());
  Installed.clear();
  QStringList Loaded;
  const QString Code = LanguageCode(Language);
  if (Code != "en") {
    const QDir Dir(Folder);
    for (const QString& Name : Dir.entryList({"*_" + Code + ".qm"}, QDir::Files, QDir::Name)) {
      auto T = std::make_unique<QTranslator>();
      if (!T->load(Dir.filePath(Name))) continue;
      QCoreApplication::installTranslator(T.get());
      Installed.push_back(std::move(T));
      Loaded << Name;
    }
    // Qt's own texts (the standard buttons Yes, No, OK, Cancel of the message boxes).
    auto Qt = std::make_unique<QTranslator>();
    if (Qt->load("qtbase_" + Code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(Qt.get());
      Installed.push_back(std::move(Qt));
    }
  }
  // Windows with texts set outside a translation context hear about the change too.
  if (Loaded.isEmpty()) {
    QEvent Change(QEvent::LanguageChange);
    for (QWidget* W : QApplication::allWidgets()) QCoreApplication::sendEvent(W, &Change);
  }
  // Qt's own catalogue is not listed, so an empty result can still mean that the standard buttons
  // were translated.
  return Loaded;
}
