// The overrides in the configuration file: loading (bad entries skipped, the rest kept),
// saving (only when changed, volumes kept), the "Disabled" switch, and the engine's preset
// selection playing from the bank an override names.
#include "app/preset_override_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/ini_file.h"
#include "banks/bank_model.h"
#include "banks/preset_overrides.h"
#include "engine/preset_selection.h"
#include "tests/support/sf2_writer.h"

namespace {

// Returns the raw text, comments included, which reading through TIniFile would not show. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteBank(const std::string& Path, const std::vector<TTonePreset>& Presets) { ToneBank(Presets).WriteFile(Path); }

// The published override set and OverridesChanged are global, so TearDown resets both; otherwise
// one test's overrides would reach the next. SetUp only chooses the path of the ini file, and a
// test that needs its contents calls Write.
class PresetOverrideFile : public ::testing::Test {
protected:
  void SetUp() override {
    Other = Dir.File("other.sf2");
    WriteBank(Other, {{"Grand", 0, 5}, {"Strings", 0, 48}, {"Power", 128, 16}});
    Ini = Dir.File("Zorimvel.ini");
  }
  void TearDown() override {
    PublishPresetOverrides(TPresetOverrideSet{});
    OverridesChanged = false;
  }
  // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
  // text is on disk before the next call loads it.
  void Write(const std::string& Text) { std::ofstream(Ini) << Text; }

  TTempDir Dir;
  std::string Other, Ini;
};

TEST_F(PresetOverrideFile, LoadsBothSectionsAndTheSwitch) {
  // An entry reads slot=file|preset name|bank:program, with an optional volume in decibels as a
  // fourth piece.
  Write("[Bank 0 Override]\nDisabled=1\n3=" + Other + "|Grand|000:005\n48=" + Other +
        "|Strings|000:048|-6\n[Bank 128 Override]\n2=" + Other + "|Power|128:016\n");
  EXPECT_TRUE(LoadPresetOverrides(Ini).empty());
  const TPresetOverrideSet& Set = CurrentPresetOverrides();
  EXPECT_TRUE(Set.OverridesDisabled);
  EXPECT_TRUE(Set.MelodicOverrides[3].Defined);
  // In the melodic table the slot is the program being replaced, while AltPreset is the program
  // played instead.
  EXPECT_EQ(Set.MelodicOverrides[3].DefPreset, 3);
  EXPECT_EQ(Set.MelodicOverrides[3].AltPreset, 5);
  // -6 dB becomes a linear factor: 10^(-6/20) is about 0.501.
  EXPECT_NEAR(Set.MelodicOverrides[48].Volume, 0.501, 0.001);
  EXPECT_TRUE(Set.DrumKitOverrides[2].Defined);
  EXPECT_EQ(Set.DrumKitOverrides[2].DefPreset, 7);  // slot 2 is Room 1
  EXPECT_EQ(Set.DrumKitOverrides[2].AltBank, 128);
  EXPECT_EQ(Set.DrumKitOverrides[2].AltPreset, 16);
  EXPECT_FALSE(Set.MelodicOverrides[0].Defined);
}

// One malformed entry in the middle: it is skipped and reported, everything after it
// (in both sections) still loads, and the switch is read.
TEST_F(PresetOverrideFile, BadEntryInTheMiddleSkipsOnlyItself) {
  Write("[Bank 0 Override]\nDisabled=1\n3=" + Other + "|Grand|000:005\n10=" + Other + "|Broken|zero:five\n48=" +
        Other + "|Strings|000:048\n60=" + Other + "||000:005\n[Bank 128 Override]\n2=" + Other + "|Power|128:016\n");
  const std::vector<std::string> Problems = LoadPresetOverrides(Ini);
  // Two entries are dropped but only one is reported: 10 has an unreadable bank and program, while
  // 60 with its empty name is passed over silently.
  ASSERT_EQ(Problems.size(), 1u);
  EXPECT_NE(Problems[0].find("[Bank 0 Override] 10"), std::string::npos) << Problems[0];
  const TPresetOverrideSet& Set = CurrentPresetOverrides();
  EXPECT_TRUE(Set.MelodicOverrides[3].Defined);
  EXPECT_FALSE(Set.MelodicOverrides[10].Defined);
  EXPECT_TRUE(Set.MelodicOverrides[48].Defined);
  EXPECT_FALSE(Set.MelodicOverrides[60].Defined);  // empty name: two pieces
  EXPECT_TRUE(Set.DrumKitOverrides[2].Defined);
  EXPECT_TRUE(Set.OverridesDisabled);
}

TEST_F(PresetOverrideFile, SaveKeepsHandWrittenVolumeAndOtherSettings) {
  Write("[Options]\nLanguage=4\n[Bank 0 Override]\n48=" + Other + "|Strings|000:048|-6\n");
  LoadPresetOverrides(Ini);
  // Nothing changed: nothing is written.
  std::ofstream(Ini, std::ios::app) << "; untouched\n";
  // OverridesChanged is still false after loading, so the line appended behind the loader's back
  // must survive this call.
  StorePresetOverrides(Ini);
  EXPECT_NE(ReadAll(Ini).find("; untouched"), std::string::npos);

  // Changes go through a copy that is published as a whole; the flag is then set by hand, since
  // StorePresetOverrides writes only when it is true.
  TPresetOverrideSet Set = CurrentPresetOverrides();
  Set.MelodicOverrides[3] = {Other, "Grand", true, 3, 0, 5, 1.0f};
  PublishPresetOverrides(Set);
  OverridesChanged = true;
  StorePresetOverrides(Ini);
  EXPECT_FALSE(OverridesChanged.load());
  const TIniFile Saved(Ini);
  // The volume returns as the -6 that was written by hand, although the table holds about 0.501.
  EXPECT_EQ(Saved.ReadString("Bank 0 Override", "48", ""), Other + "|Strings|000:048|-6");
  // A volume of 1.0 is left out, so the entry has three pieces.
  EXPECT_EQ(Saved.ReadString("Bank 0 Override", "3", ""), Other + "|Grand|000:005");
  // The switch was absent from the file, and saving writes it out as 0.
  EXPECT_EQ(Saved.ReadString("Bank 0 Override", "Disabled", ""), "0");
  EXPECT_EQ(Saved.ReadInteger("Options", "Language", 0), 4);

  // Emptied first, so the volume checked below can only come from the saved file.
  PublishPresetOverrides(TPresetOverrideSet{});
  LoadPresetOverrides(Ini);
  EXPECT_NEAR(CurrentPresetOverrides().MelodicOverrides[48].Volume, 0.501, 0.001);
}

TEST_F(PresetOverrideFile, FailedSaveThrowsAndKeepsTables) {
  TPresetOverrideSet Set;
  Set.MelodicOverrides[3] = {Other, "Grand", true, 3, 0, 5, 1.0f};
  PublishPresetOverrides(Set);
  OverridesChanged = true;
  // The parent folders do not exist, so the file cannot be created.
  EXPECT_THROW(StorePresetOverrides(Dir.File("no/such/folder/Zorimvel.ini")), EIniFileError);
  EXPECT_TRUE(CurrentPresetOverrides().MelodicOverrides[3].Defined);
  // The flag stays set after the failure, so a later save still has the change to write.
  EXPECT_TRUE(OverridesChanged.load());
}

TEST_F(PresetOverrideFile, DisabledSwitchIsWrittenIntoBothSections) {
  const std::string Elsewhere = Dir.File("elsewhere.ini");
  WriteOverridesDisabled(Elsewhere, true);
  const TIniFile Saved(Elsewhere);
  // The default passed is false, so true can only come from the file.
  EXPECT_TRUE(Saved.ReadBool("Bank 0 Override", "Disabled", false));
  EXPECT_TRUE(Saved.ReadBool("Bank 128 Override", "Disabled", false));
}

// Through the engine's preset selection: 0:3 plays "Grand" (0:5) of the other bank, the
// kit request 128:7 plays its "Power", other requests the default bank; disabled, all do.
TEST_F(PresetOverrideFile, PresetSelectionPlaysTheOverridesBank) {
  const std::string Default = Dir.File("default.sf2");
  // Holds its own presets at 0:3 and 128:7, the two places that the overrides replace, so the name
  // found tells which bank was used. 0:4 has no override.
  WriteBank(Default, {{"Piano", 0, 3}, {"Kit", 128, 7}, {"Other", 0, 4}});
  Write("[Bank 0 Override]\n3=" + Other + "|Grand|000:005\n[Bank 128 Override]\n2=" + Other + "|Power|128:016\n");
  {
    // Banks is shared and guarded by its mutex; the block releases the lock before the selection
    // calls below run.
    std::lock_guard<std::mutex> Guard(Banks.Lock);
    Banks.DefaultBank = std::make_unique<TSf2Riff>(Default);
  }
  InstallPresetOverrides(Ini);
  // A missing preset becomes "-", so it shows up as a failed comparison instead of a null
  // dereference.
  const auto Name = [](int Bank, int Program) {
    const RPresetData* P = ResolvePreset(Bank, Program);
    return P == nullptr ? std::string("-") : P->PresetName;
  };
  EXPECT_EQ(Name(0, 3), "Grand");
  EXPECT_EQ(Name(128, 7), "Power");
  EXPECT_EQ(Name(0, 4), "Other");
  // The other bank was loaded once and is reused.
  EXPECT_EQ(ResolvePreset(0, 3)->Sf2, ResolvePreset(128, 7)->Sf2);
  // Only the override's bank is counted here; the default bank is held separately in DefaultBank.
  EXPECT_EQ(Banks.LoadedBanks.size(), 1u);

  // Only the switch changes and the entries stay defined, so the default presets must return
  // because of the switch alone.
  TPresetOverrideSet Off = CurrentPresetOverrides();
  Off.OverridesDisabled = true;
  PublishPresetOverrides(Off);
  EXPECT_EQ(Name(0, 3), "Piano");
  EXPECT_EQ(Name(128, 7), "Kit");

  // TearDown resets the override tables but not Banks, so the lookup hook and both kinds of loaded
  // bank are cleared here, under the lock.
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  Banks.LookupPresetOverride = nullptr;
  Banks.LoadedBanks.clear();
  Banks.DefaultBank.reset();
}

}  // namespace
