/*
 * Holds an INI file in memory as a list of sections, each a list of lines, and turns it back into
 * text for saving. The constructor reads the whole file and hands it to Parse, which sorts lines
 * into settings and plain text. Typed reads go through FindValue and then convert the stored text;
 * typed writes format their value and end in WriteString. WriteString, DeleteKey and EraseSection
 * edit the sections and then call Changed, which saves at once under direct access. Under buffered
 * access the edits stay in memory until UpdateFile.
 */
#include "app/ini_file.h"

#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view Blanks = " \t\r\n\v\f";

// The result is a view into the caller's text, so that text must outlive it.
std::string_view Trim(std::string_view Text) {
  const size_t First = Text.find_first_not_of(Blanks);
  // Text of blanks alone gives an empty view; substr with npos as its start would throw.
  if (First == std::string_view::npos) return {};
  const size_t Last = Text.find_last_not_of(Blanks);
  return Text.substr(First, Last - First + 1);
}

// Touches A to Z only and ignores the locale, so bytes of UTF-8 letters beyond ASCII must match
// exactly.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

// Replaces character by character, so a CR LF pair becomes two spaces and the length stays the
// same.
std::string OneLine(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C == '\r' || C == '\n') C = ' ';
  return Result;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  C = LowerAscii(C);
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view Text) {
  Text = Trim(Text);
  // from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  if (Text.empty()) return std::nullopt;
  int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Requiring End at the end of the text rejects "12ab", which from_chars alone would read as 12;
  // 2147483648 fails through Error as out of range.
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// Works on a copy because commas are replaced. "1,5" reads as 1.5, while "1,234.5" turns into
// "1.234.5", stops at the second point and is rejected. from_chars ignores the locale, so the
// result is the same on each system.
std::optional<double> ParseIniFloat(std::string_view Text) {
  std::string Copy(Trim(Text));
  for (char& C : Copy)
    if (C == ',') C = '.';
  if (!Copy.empty() && Copy.front() == '+') Copy.erase(0, 1);
  if (Copy.empty()) return std::nullopt;
  double Value = 0;
  const auto [End, Error] = std::from_chars(Copy.data(), Copy.data() + Copy.size(), Value);
  if (Error != std::errc() || End != Copy.data() + Copy.size()) return std::nullopt;
  return Value;
}

TIniFile::TIniFile(std::string Path, TIniAccess Access) : FPath(std::move(Path)), FAccess(Access) {
  // Plain C reads: a folder or an unreadable file at the path simply reads as empty.
  std::string Content;
  if (FILE* File = std::fopen(FPath.c_str(), "rb")) {
    char Chunk[8192];
    size_t Got;
    while ((Got = std::fread(Chunk, 1, sizeof Chunk, File)) > 0) Content.append(Chunk, Got);
    std::fclose(File);
  }
  // Runs for empty content too, since it creates the headerless first section.
  Parse(Content);
}

void TIniFile::Parse(std::string_view Content) {
  if (Content.substr(0, 3) == "\xEF\xBB\xBF") Content.remove_prefix(3);
  // This section takes the lines before the first header, so FSections.back() below is valid from
  // the start.
  FSections.push_back(TSection{});
  while (!Content.empty()) {
    const size_t Break = Content.find('\n');
    std::string_view Line = Content.substr(0, Break);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would remove nothing and loop
    // forever on a last line without a line break.
    Content.remove_prefix(Break == std::string_view::npos ? Content.size() : Break + 1);
    // CR LF ends a line as LF does; stray CRs before it go too, or every save would drop
    // one more of them and the file would never read back as it was written.
    while (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);

    const std::string_view Trimmed = Trim(Line);
    if (Trimmed.size() >= 2 && Trimmed.front() == '[' && Trimmed.find(']') != std::string_view::npos) {
      TSection Section;
      // Up to the last bracket, so a name that holds brackets ("[[x]]" is section "[x]")
      // is written back as it was read.
      const size_t Close = Trimmed.back() == ']' ? Trimmed.size() - 1 : Trimmed.find(']');
      Section.Name = std::string(Trim(Trimmed.substr(1, Close - 1)));
      // Tells a section read from "[]", whose name is empty, from the headerless first one.
      Section.HasHeader = true;
      FSections.push_back(std::move(Section));
      continue;
    }
    TLine Entry;
    const size_t Equals = Line.find('=');
    const bool Comment = !Trimmed.empty() && (Trimmed.front() == ';' || Trimmed.front() == '#');
    // The first equals sign splits the line, so "a=b=c" is key "a" with value "b=c". A line with
    // nothing before the sign, such as "=5", is kept as plain text.
    if (!Comment && Equals != std::string_view::npos && !Trim(Line.substr(0, Equals)).empty()) {
      Entry.IsValue = true;
      Entry.Key = std::string(Trim(Line.substr(0, Equals)));
      Entry.Value = std::string(Trim(Line.substr(Equals + 1)));
    } else {
      Entry.Value = std::string(Line);
    }
    FSections.back().Lines.push_back(std::move(Entry));
  }
}

// The first section of that name wins. The pointer leads into FSections and holds only until
// sections are added or erased.
const TIniFile::TSection* TIniFile::Find(std::string_view Section) const {
  for (const TSection& S : FSections)
    if (S.HasHeader && SameName(S.Name, Section)) return &S;
  return nullptr;
}

TIniFile::TSection* TIniFile::Find(std::string_view Section) {
  // Casting const away is sound here because this overload runs on a non-const object.
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->Find(Section));
}

const TIniFile::TLine* TIniFile::FindValue(std::string_view Section, std::string_view Key) const {
  const TSection* S = Find(Section);
  if (!S) return nullptr;
  for (const TLine& L : S->Lines)
    if (L.IsValue && SameName(L.Key, Key)) return &L;
  return nullptr;
}

bool TIniFile::SectionExists(std::string_view Section) const { return Find(Section) != nullptr; }

bool TIniFile::ValueExists(std::string_view Section, std::string_view Key) const {
  return FindValue(Section, Key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> Names;
  for (const TSection& S : FSections)
    if (S.HasHeader) Names.push_back(S.Name);
  return Names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
  std::vector<std::string> Keys;
  for (const auto& [Key, Value] : ReadSectionValues(Section)) Keys.push_back(Key);
  return Keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(
    std::string_view Section) const {
  std::vector<std::pair<std::string, std::string>> Values;
  const TSection* S = Find(Section);
  if (!S) return Values;
  for (const TLine& L : S->Lines) {
    if (!L.IsValue) continue;
    // A repeated key reads as its first occurrence, as every lookup does.
    bool Seen = false;
    for (const auto& Earlier : Values) Seen = Seen || SameName(Earlier.first, L.Key);
    if (!Seen) Values.emplace_back(L.Key, L.Value);
  }
  return Values;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
  const TLine* L = FindValue(Section, Key);
  return L ? L->Value : std::string(Default);
}

int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Key, int32_t Default) const {
  const TLine* L = FindValue(Section, Key);
  if (!L) return Default;
  return ParseIniInteger(L->Value).value_or(Default);
}

bool TIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const {
  const TLine* L = FindValue(Section, Key);
  if (!L) return Default;
  const std::optional<int32_t> Value = ParseIniInteger(L->Value);
  // Words such as "true" or "yes" are not numbers, so they give Default.
  return Value ? *Value != 0 : Default;
}

double TIniFile::ReadFloat(std::string_view Section, std::string_view Key, double Default) const {
  const TLine* L = FindValue(Section, Key);
  if (!L) return Default;
  return ParseIniFloat(L->Value).value_or(Default);
}

std::optional<std::vector<uint8_t>> TIniFile::ReadBinary(std::string_view Section,
                                                         std::string_view Key) const {
  const TLine* L = FindValue(Section, Key);
  // An empty value has even length and gives an empty vector, which differs from the missing
  // result.
  if (!L || L->Value.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> Bytes(L->Value.size() / 2);
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const int High = HexDigit(L->Value[2 * i]), Low = HexDigit(L->Value[2 * i + 1]);
    if (High < 0 || Low < 0) return std::nullopt;
    // "1F" gives 1 * 16 + 15 = 31.
    Bytes[i] = static_cast<uint8_t>(High * 16 + Low);
  }
  return Bytes;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  TSection* S = Find(Section);
  if (!S) {
    TSection Added;
    Added.Name = OneLine(Trim(Section));
    Added.HasHeader = true;
    FSections.push_back(std::move(Added));
    // Taken after push_back, which may move the sections and leave older pointers dangling.
    S = &FSections.back();
  }
  TLine* Existing = nullptr;
  // Picks the first match, the same line FindValue reads, so a written value is the one read back.
  for (TLine& L : S->Lines)
    if (!Existing && L.IsValue && SameName(L.Key, Key)) Existing = &L;
  if (Existing) {
    // Trim returns a view into OneLine's temporary, so the copy must be made within this one
    // expression.
    Existing->Value = std::string(Trim(OneLine(Value)));
  } else {
    // After the section's last setting, so blank lines that separate sections stay last.
    size_t At = S->Lines.size();
    while (At > 0 && !S->Lines[At - 1].IsValue && Trim(S->Lines[At - 1].Value).empty()) --At;
    TLine Added;
    Added.IsValue = true;
    Added.Key = OneLine(Trim(Key));
    Added.Value = std::string(Trim(OneLine(Value)));
    // With the lines "a=1", blank, blank, At drops from 3 to 1 and the new setting lands directly
    // below "a=1". A comment line stops the search too, so the setting goes after it.
    S->Lines.insert(S->Lines.begin() + static_cast<std::ptrdiff_t>(At), std::move(Added));
  }
  Changed();
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Key, int32_t Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view Section, std::string_view Key, double Value) {
  char Text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // with a point in any locale. It adds no terminating zero, hence the explicit length below.
  const auto [End, Error] = std::to_chars(Text, Text + sizeof Text, Value);
  WriteString(Section, Key, Error == std::errc() ? std::string_view(Text, End - Text) : "0");
}

void TIniFile::WriteBinary(std::string_view Section, std::string_view Key,
                           const std::vector<uint8_t>& Bytes) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    // High digit first, as ReadBinary expects: byte 60 becomes "3C".
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  WriteString(Section, Key, Text);
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Key) {
  TSection* S = Find(Section);
  if (!S) return;
  for (auto It = S->Lines.begin(); It != S->Lines.end(); ++It) {
    if (It->IsValue && SameName(It->Key, Key)) {
      S->Lines.erase(It);
      Changed();
      // Must leave the loop here, as the erase has invalidated It.
      return;
    }
  }
}

// Removes each section of that name, not just the first; otherwise a later duplicate would turn up
// in lookups in its place.
void TIniFile::EraseSection(std::string_view Section) {
  bool Erased = false;
  for (auto It = FSections.begin(); It != FSections.end();) {
    if (It->HasHeader && SameName(It->Name, Section)) {
      It = FSections.erase(It);
      Erased = true;
    } else {
      ++It;
    }
  }
  // Erasing a section that does not exist leaves the file on disk untouched.
  if (Erased) Changed();
}

std::string TIniFile::Text() const {
  std::string Out;
  for (const TSection& S : FSections) {
    if (S.HasHeader) Out += "[" + S.Name + "]\n";
    // Settings are rebuilt from their trimmed parts, so "a = 1" is written as "a=1". Each line
    // ends in LF, also where CR LF was read.
    for (const TLine& L : S.Lines) Out += L.IsValue ? L.Key + "=" + L.Value + "\n" : L.Value + "\n";
  }
  // A reader takes a byte order mark at the start for one, so text that starts with those
  // bytes gets a mark of its own in front to keep them.
  if (Out.starts_with("\xEF\xBB\xBF")) Out.insert(0, "\xEF\xBB\xBF");
  return Out;
}

// Runs after the edit in memory, so when a direct save throws, the object still holds the new
// state.
void TIniFile::Changed() {
  if (FAccess == TIniAccess::Direct) Save();
}

void TIniFile::UpdateFile() { Save(); }

void TIniFile::Save() const {
  const std::string Content = Text();
  FILE* File = std::fopen(FPath.c_str(), "wb");
  if (!File) throw EIniFileError("cannot write " + FPath);
  const bool Written = std::fwrite(Content.data(), 1, Content.size(), File) == Content.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed before either result is tested, so a failed write does not leak the handle.
  const bool Closed = std::fclose(File) == 0;
  if (!Written || !Closed) throw EIniFileError("cannot write " + FPath);
}
