// The INI reader and writer: lookup rules, value parsing, what a rewrite keeps, and when
// writes reach the disk.
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test runs in its own new temporary folder, so no file carries over from one test to the
// next. Path names a file that does not exist until Put or a TIniFile write creates it.
class IniFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/ini-test-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template;
    Path = Folder + "/test.ini";
  }
  void TearDown() override { fs::remove_all(Folder); }

  // Binary mode keeps \r\n and the byte order mark exactly as given. The temporary stream closes
  // at the end of the statement, so the content is complete before a test opens Path; a second
  // call replaces the whole file.
  void Put(const std::string& Content) const {
    std::ofstream(Path, std::ios::binary) << Content;
  }
  // Returns the exact bytes, line ends included; a file that cannot be opened gives an empty
  // string.
  std::string OnDisk() const {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }

  std::string Folder, Path;
};

TEST(IniParse, Integers) {
  // Outer blanks are dropped, then the whole text must be a decimal number: " 3 " gives 3, but "1
  // 2" and "12x" give nothing. One past the int32_t maximum is refused instead of wrapping.
  const struct {
    const char* Text;
    std::optional<int32_t> Expected;
  } Cases[] = {
      {"12", 12},         {"-7", -7},         {"+5", 5},
      {" 3 ", 3},         {"0", 0},           {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},             {"2147483648", std::nullopt},
      {"12x", std::nullopt},                  {"", std::nullopt},
      {"-", std::nullopt}, {"0x10", std::nullopt}, {"1.5", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(ParseIniInteger(Case.Text), Case.Expected);
  }
}

TEST(IniParse, FloatsTakeEitherDecimalSeparator) {
  // The fraction .25 has an exact binary form, so comparing with EXPECT_EQ needs no tolerance.
  EXPECT_EQ(ParseIniFloat("45000.25"), 45000.25);
  EXPECT_EQ(ParseIniFloat("45000,25"), 45000.25);
  EXPECT_EQ(ParseIniFloat("-1"), -1.0);
  EXPECT_EQ(ParseIniFloat("today"), std::nullopt);
  EXPECT_EQ(ParseIniFloat(""), std::nullopt);
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndBlanksAreTrimmed) {
  // The byte order mark stands before the comment line and must not disturb parsing. Key One
  // occurs in three sections, so each lookup shows which one was chosen: "OPTIONS" takes the first
  // match, not the later [options].
  Put("\xEF\xBB\xBF; written by hand\r\n  [ Options ]  \r\n  Key One =  two words  \r\n"
      "Empty=\r\n[Other]\r\nKey One=other\r\n[options]\r\nKey One=second section\r\n");
  const TIniFile Ini(Path);
  EXPECT_EQ(Ini.ReadString("OPTIONS", "key one", "-"), "two words");
  EXPECT_EQ(Ini.ReadString("other", "KEY ONE", "-"), "other");
  // A key with nothing after the equals sign counts as present, so the default "-" is not used.
  EXPECT_EQ(Ini.ReadString("Options", "Empty", "-"), "");
  EXPECT_EQ(Ini.ReadString("Options", "Missing", "-"), "-");
  EXPECT_EQ(Ini.ReadString("Nowhere", "Key One", "-"), "-");
  EXPECT_TRUE(Ini.ValueExists("options", "EMPTY"));
  EXPECT_FALSE(Ini.ValueExists("options", "; written by hand"));
  // Repeated sections are listed separately, each with its own spelling and without the inner
  // blanks.
  EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"Options", "Other", "options"}));
}

TEST_F(IniFileTest, TypedReadsFallBackToTheirDefault) {
  Put("[S]\nint=42\nbad=4 2\nneg=-3\nt=1\nf=0\nother=7\nword=yes\nfloat=1,5\nhex=00FF7a\nodd=ABC\nnothex=zz\n");
  const TIniFile Ini(Path);
  // The defaults passed for readable values differ from what is stored, so a silent fallback would
  // fail the test.
  EXPECT_EQ(Ini.ReadInteger("S", "int", 0), 42);
  EXPECT_EQ(Ini.ReadInteger("S", "bad", 9), 9);
  EXPECT_EQ(Ini.ReadInteger("S", "neg", 0), -3);
  EXPECT_EQ(Ini.ReadInteger("S", "missing", 5), 5);
  // Booleans: any number but 0 is true; anything else gives the default, either way.
  EXPECT_TRUE(Ini.ReadBool("S", "t", false));
  EXPECT_FALSE(Ini.ReadBool("S", "f", true));
  EXPECT_TRUE(Ini.ReadBool("S", "other", false));
  EXPECT_TRUE(Ini.ReadBool("S", "neg", false));
  EXPECT_TRUE(Ini.ReadBool("S", "word", true));
  EXPECT_FALSE(Ini.ReadBool("S", "word", false));
  EXPECT_DOUBLE_EQ(Ini.ReadFloat("S", "float", 0), 1.5);
  EXPECT_DOUBLE_EQ(Ini.ReadFloat("S", "word", 2.5), 2.5);
  // Two hex digits of either case make one byte. An odd count, as in "ABC", or a non-hex digit
  // rejects the whole value, with no partial result.
  EXPECT_EQ(Ini.ReadBinary("S", "hex"), (std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
  EXPECT_EQ(Ini.ReadBinary("S", "odd"), std::nullopt);
  EXPECT_EQ(Ini.ReadBinary("S", "nothex"), std::nullopt);
}

TEST_F(IniFileTest, RewriteKeepsWhatItDoesNotTouch) {
  Put("; notes\n[Options]\nA=1\n; keep me\nnot a setting\n\n[Bank 0 Override]\nDisabled=1\n\n");
  TIniFile Ini(Path);
  Ini.WriteInteger("options", "a", 2);       // replaced where it stands, original spelling
  Ini.WriteString("Options", "B", "new");    // after the section's last line, before blanks
  Ini.WriteBool("Keyboard", "Flag", true);   // a new section at the end
  EXPECT_EQ(OnDisk(),
            "; notes\n[Options]\nA=2\n; keep me\nnot a setting\nB=new\n\n"
            "[Bank 0 Override]\nDisabled=1\n\n[Keyboard]\nFlag=1\n");

  // Brackets inside a section name survive a rewrite.
  Put("[[x]]\nA=1\n");
  TIniFile Brackets(Path);
  // Only the outer pair of brackets delimits the header, so [[x]] is the section named "[x]".
  EXPECT_EQ(Brackets.ReadInteger("[x]", "A", 0), 1);
  Brackets.WriteInteger("[x]", "A", 2);
  EXPECT_EQ(OnDisk(), "[[x]]\nA=2\n");
}

TEST_F(IniFileTest, DirectWritesAreOnDiskAtOnceBufferedOnlyAfterUpdate) {
  TIniFile Direct(Path);
  Direct.WriteInteger("Options", "Running", 1);
  // A fresh TIniFile loads from the disk, so this checks the saved file and not what Direct holds
  // in memory.
  EXPECT_EQ(TIniFile(Path).ReadInteger("Options", "Running", 0), 1);

  TIniFile Buffered(Path, TIniAccess::Buffered);
  Buffered.WriteString("Options", "Later", "x");
  Buffered.DeleteKey("Options", "Running");
  // The deletion is held back just like the write: the file still has Running=1 until UpdateFile.
  EXPECT_EQ(TIniFile(Path).ReadInteger("Options", "Running", 0), 1);
  EXPECT_FALSE(TIniFile(Path).ValueExists("Options", "Later"));
  Buffered.UpdateFile();
  EXPECT_FALSE(TIniFile(Path).ValueExists("Options", "Running"));
  EXPECT_EQ(TIniFile(Path).ReadString("Options", "Later", ""), "x");
}

TEST_F(IniFileTest, SectionsListAndEraseInFileOrder) {
  Put("[Ports]\nB=1\nA=2\nb=3\n[Other]\nX=1\n[ports]\nC=4\n");
  TIniFile Ini(Path, TIniAccess::Buffered);
  // Repeated keys and sections: the first one counts, as for every lookup.
  EXPECT_EQ(Ini.ReadSection("PORTS"), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(Ini.ReadString("Ports", "b", ""), "1");
  // Both [Ports] and [ports] go. Removing just the first would let the second one answer later
  // lookups.
  Ini.EraseSection("Ports");
  EXPECT_FALSE(Ini.SectionExists("ports"));
  EXPECT_EQ(Ini.Text(), "[Other]\nX=1\n");
}

TEST_F(IniFileTest, ValuesStayOnOneLineAndBinaryRoundTrips) {
  TIniFile Ini(Path);
  // Each line break character becomes one space, so \r\n leaves two. Written as they are, the
  // breaks would split the value into extra lines of the file.
  Ini.WriteString("S", "Text", "first\nsecond\r\nthird");
  Ini.WriteBinary("S", "Block0", {0x00, 0x10, 0xAB, 0xFF});
  Ini.WriteFloat("S", "Date", 46000.375);
  const TIniFile Again(Path);
  EXPECT_EQ(Again.ReadString("S", "Text", ""), "first second  third");
  EXPECT_EQ(Again.ReadString("S", "Block0", ""), "0010ABFF");
  EXPECT_EQ(Again.ReadBinary("S", "Block0"), (std::vector<uint8_t>{0x00, 0x10, 0xAB, 0xFF}));
  EXPECT_DOUBLE_EQ(Again.ReadFloat("S", "Date", 0), 46000.375);
  EXPECT_EQ(Again.ReadSections().size(), 1u);
}

TEST_F(IniFileTest, FailedSavesThrow) {
  const std::string Unwritable = Folder + "/no such folder/test.ini";
  // Opening a path whose folder is missing does not throw; the error appears at the first save.
  // With direct access that is the write itself, with buffered access it is UpdateFile, so that is
  // where a caller has to catch it.
  TIniFile Direct(Unwritable);
  EXPECT_THROW(Direct.WriteInteger("Options", "Running", 1), EIniFileError);
  TIniFile Buffered(Unwritable, TIniAccess::Buffered);
  EXPECT_NO_THROW(Buffered.WriteInteger("Options", "Running", 1));
  EXPECT_THROW(Buffered.UpdateFile(), EIniFileError);
  // A folder where the file should be reads as empty and cannot be written.
  TIniFile Directory(Folder);
  EXPECT_FALSE(Directory.SectionExists("Options"));
  EXPECT_THROW(Directory.WriteBool("Options", "Running", true), EIniFileError);
}

}  // namespace
