// The preset overrides in the configuration file: sections "Bank 0 Override" (key
// "Disabled" and one key per program, "0".."127") and "Bank 128 Override" (one key per
// drum-kit slot, "0".."15"), and their wiring into the engine's preset selection.
//
// Thread contract: user interface thread or the command line's main thread.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* MelodicOverrideSection = "Bank 0 Override";
inline constexpr const char* DrumKitOverrideSection = "Bank 128 Override";

// Replaces both tables and the switch with what Path holds and publishes them. An entry
// that cannot be used is skipped (and logged) and the rest still load; the returned lines
// say which entries were malformed (a missing bank file or an empty entry is skipped
// without a line, as the file may name a bank on a drive that is not mounted).
std::vector<std::string> LoadPresetOverrides(const std::string& Path);

// Writes the tables and the switch into ConfigFile in one step when OverridesChanged is
// set (and clears it). Throws EIniFileError when the file cannot be written; the tables
// in memory stay as they are then.
void StorePresetOverrides(const std::string& ConfigFile);

// The switch, written at once as "Disabled" into both sections of File; write errors are
// ignored (the switch in memory is what plays).
void WriteOverridesDisabled(const std::string& File, bool Disabled);

// Loads the overrides of ConfigFile and makes the program's preset selection consult
// them. Returns the lines of LoadPresetOverrides.
std::vector<std::string> InstallPresetOverrides(const std::string& ConfigFile);
