/*
 * Carries the preset overrides from the configuration file to the engine and back. Loading parses
 * both sections into a local set and publishes it in one call, after the last entry is read.
 * Storing writes the current set back, but only while OverridesChanged is set. Installation loads
 * first, then hooks the lookup into Banks.
 */
#include "app/preset_override_file.h"

#include <mutex>

#include "app/ini_file.h"
#include "banks/preset_overrides.h"
#include "engine/preset_selection.h"
#include "platform/log.h"

namespace {

// Reads one section's keys 0..Count-1 into Records; DefPresetOf gives each record's
// requested program.
template <size_t Count, typename TDefPreset>
void ReadSection(const TIniFile& Ini, const char* Section, std::array<TSF2Override, Count>& Records,
                 TDefPreset DefPresetOf, std::vector<std::string>& Problems) {
  for (size_t i = 0; i < Count; ++i) {
    const std::string Key = std::to_string(i);
    const std::string Value = Ini.ReadString(Section, Key, "");
    TSF2Override R;
    std::string Why;
    const TOverrideEntry Result = ReadOverrideEntry(Value, R, Why);
    if (Result == TOverrideEntry::Valid) {
      // The program comes from the slot, not from the entry's text: melodic key "5" gives 5, drum
      // key "5" gives DrumKitTable[5].Program.
      R.DefPreset = DefPresetOf(i);
      Records[i] = R;
      continue;
    }
    // An absent key reads as empty too, so unused slots add no log line.
    if (Value.empty()) continue;
    LogInfo("override [%s] %s skipped: %s", Section, Key.c_str(), Why.c_str());
    if (Result == TOverrideEntry::Malformed)
      Problems.push_back("[" + std::string(Section) + "] " + Key + " skipped: " + Why + " (" + Ini.FileName() + ")");
  }
}

}  // namespace

std::vector<std::string> LoadPresetOverrides(const std::string& Path) {
  TLogScope Scope("LoadPresetOverrides");
  const TIniFile Ini(Path);
  // Starting from a fresh set means a skipped entry leaves its slot at the default, not at its
  // previously loaded value.
  TPresetOverrideSet Set;
  std::vector<std::string> Problems;
  ReadSection(Ini, MelodicOverrideSection, Set.MelodicOverrides, [](size_t n) { return static_cast<uint8_t>(n); },
              Problems);
  ReadSection(Ini, DrumKitOverrideSection, Set.DrumKitOverrides, [](size_t k) { return DrumKitTable[k].Program; },
              Problems);
  Set.OverridesDisabled = Ini.ReadBool(MelodicOverrideSection, "Disabled", false);
  PublishPresetOverrides(Set);
  return Problems;
}

void StorePresetOverrides(const std::string& ConfigFile) {
  if (!OverridesChanged.load()) return;
  const TPresetOverrideSet& Set = CurrentPresetOverrides();
  TIniFile Ini(ConfigFile, TIniAccess::Buffered);
  // Only defined slots are written below, so without erasing, the key of a slot that is no longer
  // defined would stay and load again.
  Ini.EraseSection(MelodicOverrideSection);
  Ini.EraseSection(DrumKitOverrideSection);
  Ini.WriteBool(MelodicOverrideSection, "Disabled", Set.OverridesDisabled);
  for (int n = 0; n < MelodicOverrideCount; ++n)
    if (Set.MelodicOverrides[n].Defined)
      Ini.WriteString(MelodicOverrideSection, std::to_string(n), FormatOverrideEntry(Set.MelodicOverrides[n]));
  for (int k = 0; k < DrumKitOverrideCount; ++k)
    if (Set.DrumKitOverrides[k].Defined)
      Ini.WriteString(DrumKitOverrideSection, std::to_string(k), FormatOverrideEntry(Set.DrumKitOverrides[k]));
  Ini.UpdateFile();
  // Reached only when UpdateFile did not throw; after a failure the flag stays set and the next
  // call tries again.
  OverridesChanged.store(false);
}

void WriteOverridesDisabled(const std::string& File, bool Disabled) {
  try {
    TIniFile Ini(File, TIniAccess::Buffered);
    Ini.WriteBool(MelodicOverrideSection, "Disabled", Disabled);
    Ini.WriteBool(DrumKitOverrideSection, "Disabled", Disabled);
    Ini.UpdateFile();
  } catch (const EIniFileError& Error) {
    LogInfo("\"Disabled\" not written to %s: %s", File.c_str(), Error.what());
  }
}

std::vector<std::string> InstallPresetOverrides(const std::string& ConfigFile) {
  std::vector<std::string> Problems = LoadPresetOverrides(ConfigFile);
  // Taken after loading, so the file is not read under the lock.
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  Banks.LookupPresetOverride = LookupPresetOverride;
  Banks.Changed();
  return Problems;
}
