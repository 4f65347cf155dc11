// An INI file: "[Section]" lines, each followed by "Key=Value" lines.
//
// Section and key names match without regard to ASCII case; keys and values are trimmed
// of surrounding blanks. Everything else in the file (comments, blank lines, lines that
// are not settings, sections nobody reads) survives a rewrite unchanged, so a hand-edited
// file keeps its notes. The text is taken byte for byte; a UTF-8 byte-order mark at the
// start is skipped.
//
// Two kinds of access:
//  - Direct: every write is on disk when the call returns (most settings).
//  - Buffered: writes collect in memory and UpdateFile saves them in one step (the saved
//    settings of WriteSetupSettings, the override list, the plug-in programs).
// A failed save throws EIniFileError; reads never fail and give the default instead.
//
// Thread contract: an object belongs to the thread that made it. Nothing keeps the file
// open between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EIniFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TIniAccess { Direct, Buffered };

// Decimal integer with an optional sign, nothing else; out-of-range or empty text is not
// a number.
std::optional<int32_t> ParseIniInteger(std::string_view Text);

// Decimal number with '.' or ',' as the decimal separator.
std::optional<double> ParseIniFloat(std::string_view Text);

class TIniFile {
public:
  // Reads Path; a missing or unreadable file reads as empty.
  explicit TIniFile(std::string Path, TIniAccess Access = TIniAccess::Direct);

  const std::string& FileName() const { return FPath; }

  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Key) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order.
  std::vector<std::string> ReadSection(std::string_view Section) const;
  // Key and value pairs of a section in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view Section) const;

  std::string ReadString(std::string_view Section, std::string_view Key,
                         std::string_view Default) const;
  // A missing key or text that is not a number gives Default.
  int32_t ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const;
  // Any number but 0 is true; a missing key or text that is not a number gives Default.
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;
  double ReadFloat(std::string_view Section, std::string_view Key, double Default) const;
  // Hexadecimal text, two digits per byte; nothing when missing or malformed.
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view Section,
                                                 std::string_view Key) const;

  // Line breaks inside a value would split it into two lines of the file, so they are
  // written as spaces.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Key, int32_t Value);
  void WriteBool(std::string_view Section, std::string_view Key, bool Value);
  void WriteFloat(std::string_view Section, std::string_view Key, double Value);
  void WriteBinary(std::string_view Section, std::string_view Key, const std::vector<uint8_t>& Bytes);
  void DeleteKey(std::string_view Section, std::string_view Key);
  void EraseSection(std::string_view Section);

  // Saves the whole file now (buffered access); direct access has saved already.
  void UpdateFile();

  // The file as it would be saved.
  std::string Text() const;

private:
  struct TLine {
    bool IsValue = false;
    std::string Key;    // trimmed key when IsValue
    std::string Value;  // trimmed value when IsValue, else the line as read
  };
  struct TSection {
    std::string Name;  // empty for the lines before the first section header
    bool HasHeader = false;
    std::vector<TLine> Lines;
  };

  void Parse(std::string_view Content);
  const TSection* Find(std::string_view Section) const;
  TSection* Find(std::string_view Section);
  const TLine* FindValue(std::string_view Section, std::string_view Key) const;
  void Changed();
  void Save() const;

  std::string FPath;
  TIniAccess FAccess;
  std::vector<TSection> FSections;
};
