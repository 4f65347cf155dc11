// TSf2Riff: loading a bank, preset-name queries, preset lookup and on-demand sample data.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "banks/bank_file.h"
#include "banks/bank_model.h"
#include "banks/dls_reader.h"
#include "banks/hydra.h"
#include "banks/preset_sample_data.h"
#include "banks/sf2_reader.h"
#include "platform/log.h"
#include "platform/message_sink.h"

TSf2Riff::TSf2Riff(const std::string& aFileName) : FileName(aFileName) {
  std::string Extension = std::filesystem::path(FileName).extension().string();
  std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  if (Extension.empty()) {
    Extension = ".sf2";
    FileName += Extension;
  }

  // Each load has its own hydra tables, so loads on different threads do not interfere.
  THydraTables Hydra;
  if (Extension == ".sf2") {
    ReadSoundFontChunks(*this, Hydra);
    if (FileType == BankFileFailed) return;
  } else if (Extension == ".dls") {
    // A DLS file that cannot be read leaves the tables empty: a bank without presets.
    ReadDlsBank(*this, Hydra);
  } else {
    ShowError("Unknown file format: " + FileName);
    FileType = BankFileFailed;
    return;
  }
  BuildBankModel(Hydra);
  IsGM = AllPresets.has_value() && AllPresets->size() > 127;
}

// Presets point at instruments and instruments at samples, so they go in that order.
TSf2Riff::~TSf2Riff() {
  AllPresets.reset();
  AllInsts.reset();
  AllSamples.reset();
}

int32_t TSf2Riff::GetPresetNames(std::vector<TPresetNameLine>& List, bool DrumsOnly) const {
  List.clear();
  if (!AllPresets) return 0;
  const auto& Presets = *AllPresets;
  // Filtering to drums only makes sense when the bank has several presets and some drums.
  const bool HasDrums = std::any_of(Presets.begin(), Presets.end(),
                                    [](const auto& P) { return P->Bank == 128; });
  const bool Drums = DrumsOnly && Presets.size() > 1 && HasDrums;
  for (const auto& P : Presets) {
    if (Drums && P->Bank != 128) continue;
    char Prefix[16];
    std::snprintf(Prefix, sizeof Prefix, "%.3d:%.3d", P->Bank, P->Preset);
    List.push_back({std::string(Prefix) + " = " + P->PresetName, P.get()});
  }
  return static_cast<int32_t>(List.size());
}

void TSf2Riff::GetPresetNamesOnly(std::vector<TPresetNameLine>& List) const {
  List.clear();
  if (!AllPresets) return;
  for (const auto& P : *AllPresets) List.push_back({P->PresetName, P.get()});
}

std::string TSf2Riff::GetPresetName(uint16_t B, uint16_t P) const {
  if (!AllPresets || AllPresets->empty()) return {};
  if (AllPresets->size() == 1) return AllPresets->front()->PresetName;
  for (const auto& Preset : *AllPresets) {
    if (Preset->Bank == B && Preset->Preset == P) return Preset->PresetName;
  }
  return {};
}

bool TSf2Riff::GetRPresetData(uint16_t Bank, uint16_t Preset, bool GetSampleData,
                              RPresetData*& PD, bool BankOptional) {
  PD = nullptr;
  if (!AllPresets || AllPresets->empty()) return false;
  // A one-preset bank answers every request with its preset, while the result still
  // tells whether the request itself was found.
  if (AllPresets->size() == 1) PD = AllPresets->front().get();

  auto LookupPreset = [&](uint16_t B, uint16_t P) {
    for (const auto& Candidate : *AllPresets) {
      if (Candidate->Bank == B && Candidate->Preset == P) {
        PD = Candidate.get();
        return true;
      }
    }
    return false;
  };

  bool Found = LookupPreset(Bank, Preset);
  if (!Found && BankOptional) {
    if (Bank < 128) {
      Found = LookupPreset(0, Preset);
    } else {
      Found = LookupPreset(128, Preset) || LookupPreset(128, 0);
    }
  }

  if (Found && GetSampleData) {
    for (size_t L = 1; L < PD->Layers.size(); ++L) {
      const RInstData* Inst = PD->Layers[L].instData;
      if (Inst == nullptr) continue;
      for (size_t S = 1; S < Inst->SplitIGENs.size(); ++S) {
        const sfInstGenListX& SampleSlot = Inst->SplitIGENs[S].igens[TGenerator::SampleID];
        if (!SampleSlot.defined) continue;
        const RSampleData* Sample = GetRSampleData(SampleSlot.genAmount.wAmount, true);
        if (Sample == nullptr || Sample->Wave() == nullptr) break;
      }
    }
  }
  return Found;
}

RSampleData* TSf2Riff::GetRSampleData(int32_t Index, bool GetWaveData) {
  if (!AllSamples || Index < 0 || static_cast<size_t>(Index) >= AllSamples->size()) return nullptr;
  RSampleData* Sample = (*AllSamples)[static_cast<size_t>(Index)].get();
  if (GetWaveData) GetRSampleDataWav(Sample);
  return Sample;
}

bool TSf2Riff::GetRSampleDataWav(RSampleData* SD) {
  if (SD == nullptr || SD->Wave() != nullptr) return true;
  std::lock_guard<std::mutex> Guard(FSampleLoadLock);
  // Another thread may have loaded it while we waited for the lock.
  if (SD->Wave() != nullptr) return true;
  if (SD->DataOutOfRange || SD->NumSamples == 0) return false;

  if (TSampleReadHook Hook = SampleReadHook()) Hook();
  TBankFile File;
  if (!File.Open(FileName)) {
    ShowError("Could not open the file \"" + FileName + "\" (" + std::strerror(errno) + "). Any idea why?");
    return false;
  }
  const int64_t Position = FileType == BankFileDls
                               ? static_cast<int64_t>(SD->FileOfs)
                               : static_cast<int64_t>(SampleFPos) + 2 * static_cast<int64_t>(SD->FileOfs);
  const int64_t Bytes = 2 * static_cast<int64_t>(SD->NumSamples);
  if (Position + Bytes > File.Size()) {
    // The header points past the end of the file (a truncated bank): the sample stays
    // silent for good instead of playing whatever the read left behind.
    LogInfo("sample \"%s\" lies beyond the end of \"%s\"", SD->SName.c_str(), FileName.c_str());
    SD->DataOutOfRange = true;
    return false;
  }
  std::unique_ptr<int16_t[]> Wave(new (std::nothrow) int16_t[SD->NumSamples]);
  if (!Wave) return false;
  if (!File.Seek(Position) || !File.ReadExact(Wave.get(), static_cast<size_t>(Bytes))) {
    SD->DataOutOfRange = true;
    return false;
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t I = 0; I < SD->NumSamples; ++I) {
      const uint16_t W = static_cast<uint16_t>(Wave[I]);
      Wave[I] = static_cast<int16_t>((W >> 8) | (W << 8));
    }
  }
  // Publish only the completely read data.
  SD->FWaveStore = std::move(Wave);
  SD->FWave.store(SD->FWaveStore.get(), std::memory_order_release);
  return true;
}
