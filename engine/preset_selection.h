// Preset selection per track: a track's bank and program become an RPresetData through
// the preset overrides, the default bank, the banks of the SoundFont folders and a chain
// of fallbacks that ends with the default bank's first preset.
//
// Thread contract: selection runs on the MIDI thread (program changes without the sample
// loader), the sample loader (program changes on a real-time output), the block thread of
// an offline render (a note on a track that has no preset yet), and the user interface
// (engine start, ResetBanks, the dialogs). On a real-time output a selection made off the
// loader asks the loader for the new preset's sample data; a program change whose preset
// the loader resolved and loaded before takes it at once, without the lock
// (SelectResolvedPreset). The bank set is guarded by its one lock, which a selection
// holds while it may load a bank file; the block thread only ever tries the lock and
// gives up when another thread holds it. A track's Preset is stored as one atomic
// pointer, so readers see the old or the new preset, never a mix.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "banks/bank_model.h"
#include "engine/resolved_presets.h"

// Folder presets: [program 0..127][bank 0..255], the first file found wins a slot.
using TFolderPresetTable = std::array<std::array<RPresetData*, 256>, 128>;

// The preset overrides of the default bank: may replace Bank and Program, and name another
// bank file in FileName (empty when none). Gain is the override's output gain.
using TPresetOverrideLookup =
    std::function<void(uint16_t& Bank, uint16_t& Program, float& Gain, std::string& FileName)>;

// The banks selection draws from.
struct TBankSet {
  // Guards every field below. Held by a selection for its whole run.
  std::mutex Lock;
  std::unique_ptr<TSf2Riff> DefaultBank;
  // Called when no default bank is loaded; may set DefaultBank. Runs under Lock.
  std::function<void(TBankSet&)> LoadDefaultBank;
  // Further banks: the folder banks and those loaded for overrides, each known by its
  // FileName. They stay loaded until the program ends.
  std::vector<std::unique_ptr<TSf2Riff>> LoadedBanks;
  // nullptr when no folder was scanned.
  std::unique_ptr<TFolderPresetTable> FolderPresets;
  // nullptr when there are no overrides.
  TPresetOverrideLookup LookupPresetOverride;
  // The override's bank file of the lookup in progress; kept between lookups so that its
  // storage is reused rather than allocated on every selection.
  std::string OverrideFileName;
  // Answers of earlier selections whose sample data is loaded, for program changes on a
  // real-time thread (resolved_presets.h). Filled by the sample loader.
  TResolvedPresets Resolved;

  // Forgets the remembered answers. Call with Lock held whenever DefaultBank, a loaded
  // bank, FolderPresets or LookupPresetOverride is replaced or freed (before a freed
  // bank goes).
  void Changed() noexcept { Resolved.Forget(); }
};

// The program's bank set, which engines play from unless their links name another.
extern TBankSet Banks;

struct TTrackInfo;

// The preset for bank:program in Set: overrides first, then the default bank (a
// one-preset bank answers every request with its preset). nullptr when no bank is loaded
// or the bank has no such preset. Thread: any; takes Set.Lock.
RPresetData* ResolvePreset(TBankSet& Set, int Bank, int Program);
// The same in the program's bank set.
inline RPresetData* ResolvePreset(int Bank, int Program) { return ResolvePreset(Banks, Bank, Program); }

// What one selection was asked and found, with the state of the bank set it saw, so that
// the answer can be remembered once the preset's sample data is loaded.
struct TPresetChoice {
  int Bank = 0;
  bool Drum = false;  // the track plays channel 9
  int Program = 0;
  RPresetData* Preset = nullptr;
  TResolveStamp Stamp;
};

// Resolves a preset from Set for track T from its Bank and Channel and Program, with
// every fallback, and stores it in the track's Preset; false (track unchanged) when
// nothing at all is found, or, without MayWait, when another thread holds the bank lock.
// The track's Bank and Program are left as they are. Choice, when given, receives what
// was resolved. Thread: any; never throws.
bool SelectTrackPreset(TBankSet& Set, TTrackInfo& T, int Program, bool MayWait = true,
                       TPresetChoice* Choice = nullptr) noexcept;
// Remembers Choice in Set.Resolved when its preset's sample data is loaded and the set is
// still as the selection saw it. Thread: the sample loader (takes Set.Lock; never throws).
void RememberPresetChoice(TBankSet& Set, const TPresetChoice& Choice) noexcept;
// A program change on a real-time thread: when Set has resolved track T's request for
// Program before, in its present state, and that preset's data is loaded, stores the
// preset in T and returns true. No lock, no allocation, no file. Thread: any.
bool SelectResolvedPreset(TBankSet& Set, TTrackInfo& T, int Program) noexcept;
// The same for track t (1..16) of the program's track table, from the program's banks.
bool SelectTrackPreset(int Program, int t, bool MayWait = true) noexcept;
