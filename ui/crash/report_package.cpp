/*
 * Packs a report text into a one-entry zip and mails that zip over SMTP as a MIME attachment. The
 * caller runs WriteReportZip first, then ReadReportMailSettings, and calls SendReportMail only
 * when the settings are Configured(). The zip must stay on disk until SendReportMail returns,
 * because libcurl reads the attachment during the transfer. No state is kept here between calls;
 * writing and sending report failure as false with a reason in Error.
 */
#include "ui/crash/report_package.h"

#include <curl/curl.h>
#include <minizip/zip.h>

#include <ctime>

#include "app/ini_file.h"
#include "ui/update/https_fetch.h"

bool WriteReportZip(const std::string& ZipPath, const std::string& EntryName, const std::string& Content,
                    std::string& Error) {
  zipFile Zip = zipOpen64(ZipPath.c_str(), APPEND_STATUS_CREATE);
  if (Zip == nullptr) {
    Error = "cannot create " + ZipPath;
    return false;
  }
  zip_fileinfo Info{};
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  Info.tmz_date.tm_sec = static_cast<uInt>(Local.tm_sec);
  Info.tmz_date.tm_min = static_cast<uInt>(Local.tm_min);
  Info.tmz_date.tm_hour = static_cast<uInt>(Local.tm_hour);
  Info.tmz_date.tm_mday = static_cast<uInt>(Local.tm_mday);
  Info.tmz_date.tm_mon = static_cast<uInt>(Local.tm_mon);
  // std::tm counts years from 1900 while minizip takes the full year: 124 becomes 2024. Months
  // start at 0 in both and pass unchanged.
  Info.tmz_date.tm_year = static_cast<uInt>(Local.tm_year + 1900);
  bool Ok = zipOpenNewFileInZip64(Zip, EntryName.c_str(), &Info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION, 0) == ZIP_OK;
  Ok = Ok && zipWriteInFileInZip(Zip, Content.data(), static_cast<unsigned>(Content.size())) == ZIP_OK;
  // Both close calls stand to the left of && so that they run even after a failure; otherwise the
  // archive handle would leak. An earlier failure still keeps Ok false.
  Ok = zipCloseFileInZip(Zip) == ZIP_OK && Ok;
  Ok = zipClose(Zip, nullptr) == ZIP_OK && Ok;
  if (!Ok) Error = "cannot write " + ZipPath;
  return Ok;
}

// A configuration without this section leaves Server, Sender and Recipient empty, so Configured()
// is false and no mail is tried.
TReportMailSettings ReadReportMailSettings(const std::string& IniFile) {
  const TIniFile Ini(IniFile);
  constexpr const char* Section = "Crash report";
  TReportMailSettings S;
  S.Server = Ini.ReadString(Section, "SMTP server", "");
  S.Port = Ini.ReadInteger(Section, "SMTP port", 2525);
  S.User = Ini.ReadString(Section, "SMTP user", "");
  S.Password = Ini.ReadString(Section, "SMTP password", "");
  S.Sender = Ini.ReadString(Section, "Sender", "");
  S.Recipient = Ini.ReadString(Section, "Recipient", "");
  S.CaFile = Ini.ReadString(Section, "SMTP CA file", "");
  return S;
}

namespace {

std::string ServerUrl(const TReportMailSettings& S) {
  const bool HasScheme = S.Server.rfind("smtp://", 0) == 0 || S.Server.rfind("smtps://", 0) == 0;
  return (HasScheme ? S.Server : "smtp://" + S.Server) + ":" + std::to_string(S.Port);
}

}  // namespace

bool SendReportMail(const TReportMailSettings& Settings, const TReportMail& Mail, std::string& Error) {
  TCurlTransfer Transfer(Settings.CaFile);
  CURL* Curl = Transfer.Handle();
  if (Curl == nullptr) {
    Error = "curl_easy_init failed";
    return false;
  }
  // libcurl copies string options, so the temporary string may die right after the call.
  curl_easy_setopt(Curl, CURLOPT_URL, ServerUrl(Settings).c_str());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // The report and the account's password never cross the network in the clear: a server
  // that does not offer STARTTLS gets nothing.
  curl_easy_setopt(Curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!Settings.User.empty()) {
    curl_easy_setopt(Curl, CURLOPT_USERNAME, Settings.User.c_str());
    curl_easy_setopt(Curl, CURLOPT_PASSWORD, Settings.Password.c_str());
  }
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, 15L);
  // Bounds the whole transfer in seconds; TExceptionDialog::Send waits for it on the user
  // interface thread.
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Curl, CURLOPT_MAIL_FROM, ("<" + Settings.Sender + ">").c_str());
  curl_slist* Recipients = curl_slist_append(nullptr, ("<" + Settings.Recipient + ">").c_str());
  curl_easy_setopt(Curl, CURLOPT_MAIL_RCPT, Recipients);

  curl_slist* Headers = nullptr;
  Headers = curl_slist_append(Headers, ("From: <" + Settings.Sender + ">").c_str());
  Headers = curl_slist_append(Headers, ("To: support <" + Settings.Recipient + ">").c_str());
  Headers = curl_slist_append(Headers, ("Subject: " + Mail.Subject).c_str());
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);

  curl_mime* Mime = curl_mime_init(Curl);
  curl_mimepart* Text = curl_mime_addpart(Mime);
  curl_mime_data(Text, Mail.Body.c_str(), CURL_ZERO_TERMINATED);
  curl_mime_type(Text, "text/plain; charset=utf-8");
  curl_mimepart* Attachment = curl_mime_addpart(Mime);
  curl_mime_filedata(Attachment, Mail.AttachmentPath.c_str());
  curl_mime_filename(Attachment, Mail.AttachmentName.c_str());
  curl_mime_type(Attachment, "application/zip");
  curl_mime_encoder(Attachment, "base64");
  curl_easy_setopt(Curl, CURLOPT_MIMEPOST, Mime);

  const CURLcode Result = Transfer.Perform(Error);
  // libcurl keeps only pointers to the MIME tree and the two lists, so they are freed after
  // Perform.
  curl_mime_free(Mime);
  curl_slist_free_all(Headers);
  curl_slist_free_all(Recipients);
  return Result == CURLE_OK;
}
