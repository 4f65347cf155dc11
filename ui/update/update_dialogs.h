// The update check as the desktop program shows it: the two functions the main window
// calls, and what it lends them (TUpdateHost).
//
// Thread contract: user interface thread only. The network runs on a thread of its own
// while the user interface keeps painting; the functions return when the check is over.
#pragma once

#include "ui/update/update_check.h"

#include <QString>

class QTranslator;
class QWidget;

// What the update check needs from the program around it.
class TUpdateHost {
public:
  virtual ~TUpdateHost() = default;
  // The program's version text in its five-character form, for example "1.110".
  virtual std::string ProgramVersion() const = 0;
  // The server: the configuration's "Update server" base address (and, in tests only, a
  // certificate file to trust).
  virtual TUpdateServer UpdateServer() const = 0;
  // The server answered: write "Last version check 2" = Today (days since 30 December
  // 1899) through direct access, ignoring a failed write.
  virtual void VersionChecked(double Today) = 0;
  // End the program as "E&XIT" does (stop the engine first, save the settings).
  virtual void ExitProgram() = 0;
  // Show the folder that holds the verified download; by default through xdg-open.
  virtual void OpenFolder(const QString& Folder);
  // The key downloads must be signed with; by default the one built in.
  virtual TReleasePublicKey ReleaseKey() const { return BuiltInReleaseKey(); }
};

// The version check, quiet (at start-up, when it is due) or interactive (from the About
// and setup dialogs). Fetches "/ZorimvelVersion.txt"; without an answer it ends at once,
// returning false and showing nothing in either mode. Otherwise it records the date, and
// when the server names a newer version asks whether to download it; on Yes the user
// chooses where to save it, the release and its signature are downloaded while a
// please-wait window shows, and a release whose signature does not verify is deleted and
// "Error in file download" shown. A verified release is announced; OK opens its folder
// and ends the program through the host, and then the result is true (the caller must run
// nothing further). Nothing newer in interactive mode says so.
bool RunUpdateCheck(QWidget* Parent, bool Interactive, TUpdateHost& Host);

// Loads the update check's texts for Language (1 English, 2 Italian, 3 Spanish, 4 German,
// 5 Chinese) from "update_<lang>.qm" in Folder into Translator, which the caller installs
// in the application. English needs no file; false when the file is missing.
bool LoadUpdateTranslation(QTranslator& Translator, int Language, const QString& Folder);
