// What leaves the machine when the user sends a crash report: the report zipped as the
// only entry of an archive (deflate, through minizip), and the mail that carries it
// (SMTP through libcurl, with TLS required). Nothing here runs unless the user pressed
// "Send".
//
// Thread contract: any thread.
#pragma once

#include <string>

// Writes ZipPath with one deflated entry EntryName holding Content. False with a reason
// in Error.
bool WriteReportZip(const std::string& ZipPath, const std::string& EntryName, const std::string& Content,
                    std::string& Error);

// The mail settings of the crash reporter, all from the configuration file (section
// "Crash report"); nothing of them is built into the program.
struct TReportMailSettings {
  std::string Server;     // host name, or smtp://host / smtps://host; empty: no mail
  int Port = 2525;
  std::string User;
  std::string Password;   // never logged or shown
  std::string Sender;     // the "From" address
  std::string Recipient;  // the support address
  std::string CaFile;     // empty: the system's trusted certificates
  bool Configured() const { return !Server.empty() && !Sender.empty() && !Recipient.empty(); }
};
TReportMailSettings ReadReportMailSettings(const std::string& IniFile);

struct TReportMail {
  std::string Subject;
  std::string Body;
  std::string AttachmentPath;
  std::string AttachmentName;
};

// Sends Mail through the server of Settings: STARTTLS (or implicit TLS for smtps://) is
// required and the server's certificate and name are checked. False with libcurl's reason
// in Error.
bool SendReportMail(const TReportMailSettings& Settings, const TReportMail& Mail, std::string& Error);
