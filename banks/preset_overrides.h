// Preset overrides ("replacements" on screen): for each General MIDI program of bank 0
// and each of 16 standard drum kits of bank 128, another bank file and a bank:program in
// it that play instead of the default bank's preset. Only requests for bank 0 and bank
// 128 are ever overridden; one switch turns all of them off.
//
// Thread contract: the tables are written only by the user interface thread (or the
// command line's main thread) and read by preset selection on any thread (MIDI thread,
// sample loader, block thread of an offline render). A writer never changes a published
// set: it builds a new TPresetOverrideSet and publishes it whole through one atomic
// pointer, so a lookup takes no lock at all and always sees one consistent set (never a
// record with a new path and an old program). Published sets are kept until the program
// ends, because a lookup on another thread may still be reading an older one; a set is a
// few kilobytes and new ones are made only by the user's edits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

struct TSF2Override {
  std::string FileName;  // full path of the bank that supplies the replacement
  std::string PrstName;  // the chosen preset's name as the editor listed it
  bool Defined = false;
  uint8_t DefPreset = 0;  // the requested program this record answers
  uint8_t AltBank = 0;    // bank of the replacement inside FileName
  uint8_t AltPreset = 0;  // program of the replacement inside FileName
  float Volume = 0.0f;    // linear factor; 1.0 unless the entry gives decibels
};

struct TDrumKit {
  uint8_t Program;
  const char* Name;
};

inline constexpr int MelodicOverrideCount = 128;
inline constexpr int DrumKitOverrideCount = 16;

// Slot k of the drum-kit overrides belongs to the kit DrumKitTable[k].
extern const std::array<TDrumKit, DrumKitOverrideCount> DrumKitTable;

struct TPresetOverrideSet {
  std::array<TSF2Override, MelodicOverrideCount> MelodicOverrides{};  // entry n: program n of bank 0
  std::array<TSF2Override, DrumKitOverrideCount> DrumKitOverrides{};  // entry k: DrumKitTable[k]
  bool OverridesDisabled = false;
};

// The set in force; all records undefined until one is published. Thread: any.
const TPresetOverrideSet& CurrentPresetOverrides() noexcept;
// Replaces the set in force with a copy of Set. Thread: user interface (one writer).
void PublishPresetOverrides(const TPresetOverrideSet& Set);

// Set by the editor whenever it changes a record; the overrides are saved only when set.
// Thread: user interface.
extern std::atomic<bool> OverridesChanged;

// One value of an override key: "path|preset name|BBB:PPP" and an optional "|decibels".
enum class TOverrideEntry {
  Valid,
  NotEntry,   // empty, fewer than three pieces, or a bank file that does not exist
  Malformed,  // the bank:program piece is not two numbers
};
// Fills R (Defined, FileName, PrstName, AltBank, AltPreset, Volume; DefPreset is the
// caller's) from Value; Why says what was wrong when it is not Valid.
TOverrideEntry ReadOverrideEntry(std::string_view Value, TSF2Override& R, std::string& Why);
// The value stored for a defined record. The volume is written back as whole decibels
// when it is not 1.0, so a hand-written level survives a save.
std::string FormatOverrideEntry(const TSF2Override& R);
// Decibels as a linear volume factor, at most 10.0 (+20 dB).
float OverrideVolumeFromDecibels(int Decibels) noexcept;

// Applies the override for a requested bank:program: Bank, Program, Volume and FileName
// become those of the record in force, if any; otherwise all four are left as they are
// (FileName empty then means the default bank). No lock, and no allocation unless
// FileName's capacity is smaller than the record's path. Thread: any.
void LookupPresetOverride(uint16_t& Bank, uint16_t& Program, float& Volume, std::string& FileName);

// The record answering bank:program in Set, or nullptr (disabled, other bank, no record).
const TSF2Override* FindPresetOverride(const TPresetOverrideSet& Set, int Bank, int Program) noexcept;
