// The five languages of the user interface. Each part of the program keeps its own Qt
// Linguist catalogue (zorimvel_<lang>.qm, tracks_<lang>.qm, ...); switching the language
// loads every catalogue of that language found in the translations folder, and Qt then
// sends each open window a LanguageChange event, so every window follows at once.
//
// Thread contract: the user interface thread.
#pragma once

#include <QString>
#include <QStringList>

// Language numbers of the configuration: 1 English, 2 Italian, 3 Spanish, 4 German,
// 5 Chinese; anything else reads as English.
QString LanguageCode(int Language);  // "en", "it", "es", "de", "zh_CN"

// The translations folder: beside the program (a build), else the installed one.
QString TranslationsFolder();
// Where an installed data file or folder of the program is: beside the program (the build
// folder), else in share/zorimvel of the prefix the program was installed into (the
// program lives in lib/zorimvel or lib/<arch>/zorimvel there). Empty when neither exists.
QString InstalledDataPath(const QString& Name);

// Installs the catalogues of Language (English needs none); returns the files loaded.
QStringList ActivateLanguage(int Language, const QString& Folder = TranslationsFolder());
