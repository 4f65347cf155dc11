#include "engine/preset_selection.h"

#include <filesystem>
#include <new>

#include "banks/preset_overrides.h"
#include "banks/preset_sample_data.h"
#include "engine/engine_settings.h"
#include "engine/sample_loader.h"
#include "engine/track_table.h"
#include "platform/log.h"

TBankSet Banks;

namespace {

bool SameFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  std::error_code Error;
  const auto PathA = std::filesystem::absolute(A, Error).lexically_normal();
  if (Error) return false;
  const auto PathB = std::filesystem::absolute(B, Error).lexically_normal();
  return !Error && PathA == PathB;
}

// The bank named by an override: the default bank, an already loaded bank, or the file
// loaded now (and kept). A file that cannot be loaded gives the default bank.
TSf2Riff* BankForOverride(TBankSet& Banks, const std::string& FileName) {
  TSf2Riff* Default = Banks.DefaultBank.get();
  if (FileName.empty()) return Default;
  // A file that loaded without presets (unreadable, not a bank) is kept, so it is not read
  // again on every lookup, but the lookup goes to the default bank.
  const auto Usable = [Default](TSf2Riff* Bank) { return Bank->AllPresets ? Bank : Default; };
  // The same spelling first: a bank loaded for an override keeps the override's path, so
  // the lookup of a note-on finds it without normalising paths (which allocates and costs
  // microseconds).
  if (Default != nullptr && FileName == Default->FileName) return Default;
  for (const auto& Bank : Banks.LoadedBanks)
    if (FileName == Bank->FileName) return Usable(Bank.get());
  if (Default != nullptr && SameFile(FileName, Default->FileName)) return Default;
  for (const auto& Bank : Banks.LoadedBanks)
    if (SameFile(FileName, Bank->FileName)) return Usable(Bank.get());
  try {
    Banks.LoadedBanks.push_back(std::make_unique<TSf2Riff>(FileName));
    return Usable(Banks.LoadedBanks.back().get());
  } catch (const std::exception& Error) {
    LogInfo("override bank \"%s\" not loaded: %s", FileName.c_str(), Error.what());
    return Default;
  }
}

// ResolvePreset with Banks.Lock held.
RPresetData* ResolveLocked(TBankSet& Banks, int Bank, int Program) {
  uint16_t B = static_cast<uint16_t>(Bank);
  uint16_t P = static_cast<uint16_t>(Program);
  TSf2Riff* Sf = Banks.DefaultBank.get();
  if (Banks.LookupPresetOverride) {
    float Gain = 1.0f;
    std::string& FileName = Banks.OverrideFileName;
    FileName.clear();
    Banks.LookupPresetOverride(B, P, Gain, FileName);
    if (!FileName.empty()) Sf = BankForOverride(Banks, FileName);
  }
  if (Sf == nullptr) return nullptr;
  RPresetData* PD = nullptr;
  // The result flag is not looked at: a one-preset bank answers with its only preset.
  Sf->GetRPresetData(B, P, EngineSettings.PreloadSf2, PD, false);
  return PD;
}

RPresetData* FolderPreset(const TBankSet& Banks, int Program, int Bank) {
  if (!Banks.FolderPresets || Program < 0 || Program > 127 || Bank < 0 || Bank > 255) return nullptr;
  return (*Banks.FolderPresets)[static_cast<size_t>(Program)][static_cast<size_t>(Bank)];
}

RPresetData* FindPreset(TBankSet& Banks, int Bank, int Channel, int Program) {
  if (RPresetData* P = ResolveLocked(Banks, Bank, Program)) return P;
  if (RPresetData* P = FolderPreset(Banks, Program, Bank)) return P;
  const int Bank2 = Channel == 9 ? 128 : 0;
  if (RPresetData* P = ResolveLocked(Banks, Bank2, Program)) return P;
  if (RPresetData* P = FolderPreset(Banks, Program, Bank2)) return P;
  if (Bank2 > 0 && Program > 0) {
    // A drum track plays a kit: the standard kit before any melodic preset.
    if (RPresetData* P = ResolveLocked(Banks, Bank2, 0)) return P;
    if (RPresetData* P = FolderPreset(Banks, 0, Bank2)) return P;
  }
  if (Bank2 > 0) {
    if (RPresetData* P = ResolveLocked(Banks, 0, Program)) return P;
    if (RPresetData* P = FolderPreset(Banks, Program, 0)) return P;
  }
  if (Program > 0) {
    if (RPresetData* P = ResolveLocked(Banks, 0, 0)) return P;
    if (RPresetData* P = FolderPreset(Banks, 0, 0)) return P;
  }
  const TSf2Riff* Default = Banks.DefaultBank.get();
  if (Default != nullptr && Default->AllPresets && !Default->AllPresets->empty())
    return Default->AllPresets->front().get();
  return nullptr;
}

// Loads the wave data of every zone's sample now, so the first note does not wait for
// the disk. A failure skips the rest of that layer.
void PreloadSamples(RPresetData& Preset) {
  if (Preset.Sf2 == nullptr) return;
  for (size_t L = 1; L < Preset.Layers.size(); ++L) {
    const RInstData* Inst = Preset.Layers[L].instData;
    if (Inst == nullptr) continue;
    try {
      for (size_t S = 1; S < Inst->SplitIGENs.size(); ++S) {
        const RInstGenList& Split = Inst->SplitIGENs[S];
        if (!Split.igens[TGenerator::SampleID].defined) continue;
        if (Split.iSampleData != nullptr && Split.iSampleData->Wave() != nullptr) continue;
        Preset.Sf2->GetRSampleData(Split.igens[TGenerator::SampleID].genAmount.wAmount, true);
      }
    } catch (const std::exception&) {
      continue;
    }
  }
}

}  // namespace

RPresetData* ResolvePreset(TBankSet& Banks, int Bank, int Program) {
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  return ResolveLocked(Banks, Bank, Program);
}

bool SelectTrackPreset(TBankSet& Banks, TTrackInfo& T, int Program, bool MayWait, TPresetChoice* Choice) noexcept {
  std::unique_lock<std::mutex> Guard(Banks.Lock, std::defer_lock);
  if (MayWait) {
    Guard.lock();
  } else if (!Guard.try_lock()) {
    return false;
  }
  try {
    if (!Banks.DefaultBank && Banks.LoadDefaultBank) {
      Banks.LoadDefaultBank(Banks);
      // Answers found without a default bank (in the folders) may differ now.
      if (Banks.DefaultBank) Banks.Changed();
    }
    // The overrides in force before the lookup: a set published meanwhile makes the
    // answer one not to remember.
    const TResolveStamp Stamp = Banks.Resolved.Stamp(&CurrentPresetOverrides());
    const int Bank = T.Bank.load();
    const int Channel = T.Channel.load();
    RPresetData* Preset = FindPreset(Banks, Bank, Channel, Program);
    if (Preset == nullptr) return false;
    if (EngineSettings.PreloadSf2) PreloadSamples(*Preset);
    T.Preset.store(Preset, std::memory_order_release);
    if (Choice != nullptr) *Choice = TPresetChoice{Bank, Channel == 9, Program, Preset, Stamp};
    return true;
  } catch (const std::exception& Error) {
    LogInfo("preset selection for channel %d failed: %s", T.Channel.load(), Error.what());
    return false;
  }
}

void RememberPresetChoice(TBankSet& Banks, const TPresetChoice& Choice) noexcept {
  if (Choice.Preset == nullptr || !PresetSampleDataReady(*Choice.Preset)) return;
  std::lock_guard<std::mutex> Guard(Banks.Lock);
  try {
    Banks.Resolved.Remember(Choice.Stamp, &CurrentPresetOverrides(), Choice.Bank, Choice.Drum, Choice.Program,
                            Choice.Preset);
  } catch (const std::bad_alloc&) {
    // Without the table every program change asks the loader, as it would anyway.
  }
}

bool SelectResolvedPreset(TBankSet& Banks, TTrackInfo& T, int Program) noexcept {
  RPresetData* Preset =
      Banks.Resolved.Find(T.Bank.load(), T.Channel.load() == 9, Program, &CurrentPresetOverrides());
  if (Preset == nullptr || !PresetSampleDataReady(*Preset)) return false;
  T.Preset.store(Preset, std::memory_order_release);
  return true;
}

bool SelectTrackPreset(int Program, int t, bool MayWait) noexcept {
  if (t < 1 || t > TrackCount) return false;
  if (!SelectTrackPreset(Banks, Track(t), Program, MayWait)) return false;
  // A live engine playing the program's tracks has its loader read the new preset's data.
  SampleLoader.RequestDataFor(TrackInfo, t);
  return true;
}
