// One override entry as stored ("path|name|BBB:PPP[|dB]"), and the lookup that answers a
// requested bank:program from the tables in force.
#include "banks/preset_overrides.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/sf2_writer.h"

namespace {

// Stored entries are parsed against a bank file made in a temporary directory, and a record turned
// into text must parse back to the same values. ReadOverrideEntry hands back a record and a reason
// through references, so each test inspects both after the call. LookupPresetOverride takes no set
// and answers from shared state: a test first publishes a complete TPresetOverrideSet, and
// publishes an empty one at its end so that later tests do not inherit its records.
// FindPresetOverride gets its set as an argument and needs no publishing.
struct TEntryCase {
  const char* Name;
  std::string Tail;  // the value after "<existing bank path>"
  TOverrideEntry Expected;
  // Compared only for Valid cases; the zeros in the other rows just fill the fields.
  int Bank, Program;
  float Volume;
};

// The plain TESTs below share this suite name without clashing, because gtest registers the
// parameterized cases under the prefix "Cases/".
class OverrideEntry : public ::testing::TestWithParam<TEntryCase> {};

TEST_P(OverrideEntry, ReadsAsStored) {
  const TEntryCase& C = GetParam();
  TTempDir Dir;
  const std::string Bank = Dir.File("other.sf2");
  // The file has to exist or the entry is turned down, but its content is not checked: four
  // letters of text are enough. The temporary stream closes at the end of the statement, so the
  // file is complete before the parse.
  std::ofstream(Bank) << "bank";
  TSF2Override R;
  std::string Why;
  ASSERT_EQ(ReadOverrideEntry(Bank + C.Tail, R, Why), C.Expected) << Why;
  // A rejected entry must give a reason and leave the record undefined, so there are no further
  // fields to compare.
  if (C.Expected != TOverrideEntry::Valid) {
    EXPECT_FALSE(Why.empty());
    EXPECT_FALSE(R.Defined);
    return;
  }
  EXPECT_TRUE(R.Defined);
  EXPECT_EQ(R.FileName, Bank);
  EXPECT_EQ(R.PrstName, "Grand");
  EXPECT_EQ(R.AltBank, C.Bank);
  EXPECT_EQ(R.AltPreset, C.Program);
  EXPECT_NEAR(R.Volume, C.Volume, 0.001);
}

// Volumes are linear gains: -6 dB gives 10^(-6/20) = 0.501, while 40 dB would give 100 and is
// capped at 10. Bank and program wrap at 256, so 300:260 becomes 44:4. A bad volume only falls
// back to 1.0, whereas a bad bank or program makes the entry Malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideEntry,
    ::testing::Values(TEntryCase{"Plain", "|Grand|000:005", TOverrideEntry::Valid, 0, 5, 1.0f},
                      TEntryCase{"Minus6dB", "|Grand|000:005|-6", TOverrideEntry::Valid, 0, 5, 0.501f},
                      TEntryCase{"Plus40dBCapped", "|Grand|000:005|40", TOverrideEntry::Valid, 0, 5, 10.0f},
                      TEntryCase{"VolumeNotANumber", "|Grand|000:005|loud", TOverrideEntry::Valid, 0, 5, 1.0f},
                      TEntryCase{"FivePiecesIgnoreVolume", "|Grand|000:005|-6|x", TOverrideEntry::Valid, 0, 5, 1.0f},
                      TEntryCase{"KitNumbers", "|Grand|128:007", TOverrideEntry::Valid, 128, 7, 1.0f},
                      TEntryCase{"NumbersModulo256", "|Grand|300:260", TOverrideEntry::Valid, 44, 4, 1.0f},
                      TEntryCase{"EmptyName", "||000:005", TOverrideEntry::NotEntry, 0, 0, 0},
                      TEntryCase{"TwoPieces", "|Grand", TOverrideEntry::NotEntry, 0, 0, 0},
                      TEntryCase{"BankNotNumber", "|Grand|abc:005", TOverrideEntry::Malformed, 0, 0, 0},
                      TEntryCase{"ProgramNotNumber", "|Grand|000:0x5", TOverrideEntry::Malformed, 0, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The text after the path is well formed, so only the missing file can cause the rejection.
TEST(OverrideEntry, MissingBankFileIsNoEntry) {
  TSF2Override R;
  std::string Why;
  EXPECT_EQ(ReadOverrideEntry("/nonexistent/bank.sf2|Grand|000:005", R, Why), TOverrideEntry::NotEntry);
  EXPECT_EQ(ReadOverrideEntry("", R, Why), TOverrideEntry::NotEntry);
}

// What is written reads back as the same record, hand-written levels included.
TEST(OverrideEntry, WrittenEntryReadsBackWithItsVolume) {
  TTempDir Dir;
  const std::string Bank = Dir.File("other.sf2");
  std::ofstream(Bank) << "bank";
  for (const int Decibels : {0, -6, 12, -30, -120}) {
    // The requested program 48 and the replacement 49 differ, so writing the wrong one would fail
    // the search for "000:049".
    TSF2Override R{Bank, "Strings", true, 48, 0, 49, OverrideVolumeFromDecibels(Decibels)};
    const std::string Value = FormatOverrideEntry(R);
    EXPECT_EQ(Value.find("|000:049") != std::string::npos, true) << Value;
    // A level of 0 dB is left out of the text, and any other level adds a piece after the program.
    EXPECT_EQ(Value.ends_with("|000:049"), Decibels == 0) << Value;
    TSF2Override Back;
    std::string Why;
    ASSERT_EQ(ReadOverrideEntry(Value, Back, Why), TOverrideEntry::Valid) << Value;
    // EXPECT_FLOAT_EQ tolerates only a few units in the last place, so small gains must survive as
    // precisely as large ones.
    EXPECT_FLOAT_EQ(Back.Volume, R.Volume) << Value;
    EXPECT_EQ(Back.AltBank, 0);
    EXPECT_EQ(Back.AltPreset, 49);
    EXPECT_EQ(Back.PrstName, "Strings");
  }
}

struct TLookupCase {
  const char* Name;
  bool Disabled;
  int Bank, Program;
  bool Overridden;
  int AltBank, AltProgram;
};

class OverrideLookup : public ::testing::TestWithParam<TLookupCase> {};

// Melodic program 3 → 0:5 of "piano.sf2" (-6 dB); drum slot 2 (Room 1, program 7) →
// 128:16 of "kits.sf2"; slot 0 (Standard 1) undefined.
TEST_P(OverrideLookup, AnswersOnlyItsOwnRequests) {
  const TLookupCase& C = GetParam();
  TPresetOverrideSet Set;
  Set.MelodicOverrides[3] = {"/banks/piano.sf2", "Grand", true, 3, 0, 5, OverrideVolumeFromDecibels(-6)};
  // The record carries the kit's program from DrumKitTable, not the slot number, because a record
  // answers only when its program matches its slot.
  Set.DrumKitOverrides[2] = {"/banks/kits.sf2", "Power", true, DrumKitTable[2].Program, 128, 16, 1.0f};
  // The records stay in place, so the disabled cases show that the flag alone stops the lookup.
  Set.OverridesDisabled = C.Disabled;
  PublishPresetOverrides(Set);

  // The lookup overwrites its arguments with the replacement, hence the copies of the requested
  // numbers.
  uint16_t Bank = static_cast<uint16_t>(C.Bank), Program = static_cast<uint16_t>(C.Program);
  // Differs from both records' volumes (about 0.501 and 1.0), so a value that was left alone can
  // be told apart.
  float Volume = 0.25f;
  std::string FileName;
  LookupPresetOverride(Bank, Program, Volume, FileName);
  if (!C.Overridden) {
    EXPECT_EQ(Bank, C.Bank);
    EXPECT_EQ(Program, C.Program);
    EXPECT_EQ(Volume, 0.25f);  // left as the caller set it
    EXPECT_EQ(FileName, "");   // the default bank
  } else {
    EXPECT_EQ(Bank, C.AltBank);
    EXPECT_EQ(Program, C.AltProgram);
    EXPECT_NE(FileName, "");
  }
  // The checks above are EXPECTs, which do not leave the function, so this reset also runs after
  // one fails.
  PublishPresetOverrides(TPresetOverrideSet{});
}

// Bank 5 asks for program 3, whose melodic slot is filled, so only the bank can turn it away. The
// two disabled cases repeat requests that succeed earlier in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideLookup,
    ::testing::Values(TLookupCase{"Melodic3", false, 0, 3, true, 0, 5},
                      TLookupCase{"Melodic4NotDefined", false, 0, 4, false, 0, 0},
                      TLookupCase{"Room1AnswersProgram7", false, 128, 7, true, 128, 16},
                      TLookupCase{"KitSlot2IsNotProgram2", false, 128, 2, false, 0, 0},
                      TLookupCase{"Bank5NeverOverridden", false, 5, 3, false, 0, 0},
                      TLookupCase{"Program200NeverOverridden", false, 0, 200, false, 0, 0},
                      TLookupCase{"DisabledMelodic", true, 0, 3, false, 0, 0},
                      TLookupCase{"DisabledKit", true, 128, 7, false, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(OverrideLookup, GivesTheRecordsVolumeAndFile) {
  TPresetOverrideSet Set;
  Set.MelodicOverrides[3] = {"/banks/piano.sf2", "Grand", true, 3, 0, 5, OverrideVolumeFromDecibels(-6)};
  PublishPresetOverrides(Set);
  uint16_t Bank = 0, Program = 3;
  float Volume = 1.0f;
  std::string FileName;
  LookupPresetOverride(Bank, Program, Volume, FileName);
  EXPECT_NEAR(Volume, 0.501, 0.001);
  EXPECT_EQ(FileName, "/banks/piano.sf2");
  PublishPresetOverrides(TPresetOverrideSet{});
}

// A record whose requested program does not match its slot answers nothing.
TEST(OverrideLookup, SlotMustAnswerItsOwnProgram) {
  TPresetOverrideSet Set;
  Set.MelodicOverrides[3] = {"/banks/piano.sf2", "Grand", true, 4, 0, 5, 1.0f};
  EXPECT_EQ(FindPresetOverride(Set, 0, 3), nullptr);
  EXPECT_EQ(FindPresetOverride(Set, 0, 4), nullptr);
}

}  // namespace
