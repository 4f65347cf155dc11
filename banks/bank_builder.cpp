// BuildBankModel: turns the hydra tables into samples, instruments (with their global
// zone merged and their exponential generators quantised) and presets (with identical
// layers merged).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "banks/bank_model.h"
#include "banks/hydra.h"
#include "platform/log.h"

namespace {

// 2^(1/1200) in single precision; voice creation uses the same constant.
constexpr float ExponentBase = 1.0005778f;

bool IsTimecentGenerator(int G) {
  switch (G) {
    case TGenerator::DelayModLFO: case TGenerator::DelayVibLFO:
    case TGenerator::DelayModEnv: case TGenerator::AttackModEnv: case TGenerator::HoldModEnv:
    case TGenerator::DecayModEnv: case TGenerator::ReleaseModEnv:
    case TGenerator::DelayVolEnv: case TGenerator::AttackVolEnv: case TGenerator::HoldVolEnv:
    case TGenerator::DecayVolEnv: case TGenerator::ReleaseVolEnv:
      return true;
    default:
      return false;
  }
}

bool IsAbsoluteCentGenerator(int G) {
  return G == TGenerator::InitialFilterFc || G == TGenerator::FreqModLFO || G == TGenerator::FreqVibLFO;
}

bool IsLoopOffsetGenerator(int G) {
  return G == TGenerator::StartloopAddrsOffset || G == TGenerator::EndloopAddrsOffset ||
         G == TGenerator::StartloopAddrsCoarseOffset || G == TGenerator::EndloopAddrsCoarseOffset;
}

std::string Name20(const char (&Name)[20]) { return std::string(Name, strnlen(Name, 20)); }

int32_t ClampToInt32(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

// Instrument-level times and frequencies are kept to four significant digits of their
// physical value (seconds or Hz), which is what the sound designer's editor displayed.
int16_t QuantiseExponential(int G, int16_t Amount) {
  const TGeneratorLimit& Limit = GeneratorLimits[G];
  if (Amount < Limit.Min) return Limit.Min;
  if (Amount > Limit.Max) return Limit.Max;
  const double Factor = IsAbsoluteCentGenerator(G) ? 8.176 : 1.0;
  const double Base = ExponentBase;
  const double Value = std::pow(Base, Amount) * Factor;
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3e", Value);
  const float V = static_cast<float>(std::strtod(Text, nullptr));
  if (V == 0.0f) return Amount;
  const double Exact = std::log(static_cast<double>(V) / Factor) / std::log(Base);
  int32_t Result = std::isfinite(Exact) ? static_cast<int32_t>(std::nearbyint(Exact)) : Limit.Default;
  ClampToGeneratorLimits(G, Result);
  return static_cast<int16_t>(Result);
}

// Every amount a file gives is brought into its generator's range here, where the bank
// model is built, so no bank (SoundFont or converted DLS) can ask the engine for more
// than the standard allows: an initial attenuation of -32768 cB would otherwise be a gain
// of about 10^65 and drive every note to full scale. Ranges, the sample and instrument
// numbers and the overriding root key (whose -1 means "none") are not scalar amounts; they
// are limited where they are used.
bool IsScalarGenerator(int G) {
  return G != TGenerator::KeyRange && G != TGenerator::VelRange && G != TGenerator::SampleID &&
         G != TGenerator::Instrument && G != TGenerator::OverridingRootKey;
}

// Instrument level: the generator's own range. An attenuation below 0 cB would be a gain,
// which the SoundFont standard does not allow a bank (0..1440 cB); only modulators may
// take it lower.
int16_t ClampInstrumentAmount(int G, int16_t Amount) {
  if (!IsScalarGenerator(G)) return Amount;
  int32_t A = Amount;
  ClampToGeneratorLimits(G, A);
  if (G == TGenerator::InitialAttenuation) A = std::max(A, 0);
  return static_cast<int16_t>(A);
}

// Preset level: amounts are offsets added to the instrument's, so they may be negative,
// but never wider than the range they move in.
int16_t ClampPresetAmount(int G, int16_t Amount) {
  if (!IsScalarGenerator(G)) return Amount;
  const TGeneratorLimit& Limit = GeneratorLimits[static_cast<size_t>(G)];
  const int32_t Span = G == TGenerator::InitialAttenuation ? 1440 : Limit.Max - Limit.Min;
  return static_cast<int16_t>(std::clamp<int32_t>(Amount, -Span, Span));
}

// The records [First, Last) of a zone, bounded to the table: a reversed or absurd range
// gives none, and a range that would reach the terminal record ends before it.
struct TRecordRange {
  size_t First = 0;
  size_t Last = 0;
  size_t Count() const { return Last - First; }
};

TRecordRange ZoneRange(int64_t First, int64_t Next, size_t TableSize, bool StopBeforeTerminal) {
  TRecordRange Range;
  const int64_t Count = Next - First;
  if (Count <= 0 || Count >= 65535) return Range;
  const int64_t End = StopBeforeTerminal ? static_cast<int64_t>(TableSize) - 1
                                         : static_cast<int64_t>(TableSize);
  const int64_t Last = std::min(Next, End);
  if (First >= Last) return Range;
  Range.First = static_cast<size_t>(First);
  Range.Last = static_cast<size_t>(Last);
  return Range;
}

// Cuts Range to the records of its table that no zone has claimed yet, and claims them.
// A well-formed file gives each record to one zone; bag indexes that run backwards would
// hand the same records to zone after zone, so a few hundred KB of file would ask for
// hours of work and gigabytes of modulators.
TRecordRange Claim(TRecordRange Range, size_t& RecordsLeft) {
  Range.Last = Range.First + std::min(Range.Count(), RecordsLeft);
  RecordsLeft -= Range.Count();
  return Range;
}

uint8_t CurveCode(uint16_t SourceOper) {
  const int Type = SourceOper >> 10;
  const int Direction = (SourceOper >> 8) & 1;
  const int Polarity = (SourceOper >> 9) & 1;
  return Type <= 3 ? static_cast<uint8_t>(4 * Type + 2 * Polarity + Direction) : 0;
}

// Compiles a zone's modulator records: destinations beyond the generator list (linked
// modulators among them) are ignored, and a later record with the same sources and
// destination replaces the earlier one and moves to the end. That keeps, for each
// (source, destination, amount source), its last record, in the order of those last
// records; found in two linear passes, since a zone may hold tens of thousands.
std::vector<TCCModulator> CompileZoneModulators(const std::vector<sfModList>& Table, TRecordRange Range) {
  auto Key = [](const sfModList& M) {
    return uint64_t{M.sfModSrcOper} | uint64_t{M.sfModDestOper} << 16 | uint64_t{M.sfModAmtSrcOper} << 32;
  };
  std::unordered_map<uint64_t, size_t> LastOfKey;
  for (size_t I = Range.First; I < Range.Last; ++I) {
    if (Table[I].sfModDestOper < GeneratorCount) LastOfKey[Key(Table[I])] = I;
  }
  std::vector<const sfModList*> Working;
  for (size_t I = Range.First; I < Range.Last; ++I) {
    const sfModList& M = Table[I];
    if (M.sfModDestOper < GeneratorCount && LastOfKey[Key(M)] == I) Working.push_back(&M);
  }
  std::vector<TCCModulator> Compiled;
  Compiled.reserve(Working.size());
  for (const sfModList* M : Working) {
    TCCModulator C{};
    C.Amount = M->modAmount;
    C.GenOp = static_cast<uint8_t>(M->sfModDestOper);
    C.Source1 = static_cast<uint8_t>(M->sfModSrcOper);
    C.Curve1 = CurveCode(M->sfModSrcOper);
    C.Source2 = static_cast<uint8_t>(M->sfModAmtSrcOper);
    C.Curve2 = CurveCode(M->sfModAmtSrcOper);
    // A velocity switch as amount source on velocity-to-cutoff would cut the filter only
    // for loud notes; such banks mean the plain modulator.
    if (C.Amount > 0 && C.Source1 == 2 && C.Curve1 == 1 && C.GenOp == TGenerator::InitialFilterFc && C.Source2 == 2 &&
        C.Curve2 == 13) {
      C.Source2 = 0;
      C.Curve2 = 0;
    }
    Compiled.push_back(C);
  }
  return Compiled;
}

float AttenuationGain(int32_t Centibels) {
  // The attenuation is scaled by 0.4 before it becomes a gain.
  return static_cast<float>(std::pow(10.0, -0.4 * Centibels / 200.0));
}

void BuildSamples(TSf2Riff& Bank, const THydraTables& Hydra) {
  auto& Samples = Bank.AllSamples.emplace();
  const size_t Count = Hydra.shdr.size() - 1;
  Samples.reserve(Count);
  const uint64_t FramesInChunk = Bank.SampleChunkSize > 0 ? static_cast<uint64_t>(Bank.SampleChunkSize) / 2 : 0;
  size_t OutOfRange = 0;
  std::string FirstOutOfRange;
  for (size_t I = 0; I < Count; ++I) {
    const sfSample& H = Hydra.shdr[I];
    auto S = std::make_unique<RSampleData>();
    S->Indx = static_cast<uint16_t>(I);
    const std::string Name = Name20(H.achSampleName);
    if (H.sfSampleType >= 0x8001) {
      S->SampleType = H.sfSampleType;
      S->NumSamples = H.dwEnd - H.dwStart;
      S->SName = Name.find("!ROM: ") != std::string::npos ? Name : ("!ROM: " + Name).substr(0, 30);
      S->DataOutOfRange = true;  // ROM samples have no data in the file
      Samples.push_back(std::move(S));
      continue;
    }
    S->SName = Name;
    S->NumSamples = H.dwEnd >= H.dwStart ? H.dwEnd - H.dwStart : 0;
    S->FileOfs = H.dwStart;
    if (Bank.FileType == BankFileDls) {
      S->Startloop = H.dwStartloop;
      S->Endloop = H.dwEndloop;
    } else {
      S->Startloop = H.dwStartloop - H.dwStart;
      S->Endloop = H.dwEndloop - H.dwStart;
      // A header whose frames lie outside the "smpl" chunk cannot be played: reading it
      // would take bytes of other chunks (or of nothing) for sound.
      S->DataOutOfRange = static_cast<uint64_t>(H.dwStart) + S->NumSamples > FramesInChunk;
      if (S->DataOutOfRange) {
        LogInfo("sample \"%s\" lies outside the sample data; it will not sound", S->SName.c_str());
        if (OutOfRange++ == 0) FirstOutOfRange = S->SName;
      }
    }
    S->SampleRate = H.dwSampleRate;
    S->OriginalKey = H.byOriginalKey;
    S->Correction = H.shCorrection;
    S->SampleType = H.sfSampleType;
    Samples.push_back(std::move(S));
  }
  if (OutOfRange > 0) {
    // Notes on these samples are silent; a user who hears nothing deserves to know why.
    Bank.LoadWarnings.push_back(std::to_string(OutOfRange) + " of " + std::to_string(Count) +
                                " samples lie outside the sample data (" + std::to_string(FramesInChunk) +
                                " frames) and will not sound, the first \"" + FirstOutOfRange + "\"");
  }
  for (size_t I = 0; I < Count; ++I) {
    RSampleData& S = *Samples[I];
    if (S.SampleType != 2 && S.SampleType != 4) continue;
    const uint16_t Link = Hydra.shdr[I].wSampleLink;
    if (Link < Count && Samples[Link]->Startloop == S.Startloop && Samples[Link]->Endloop == S.Endloop) {
      S.SampleLink = Samples[Link].get();
    } else {
      S.SampleType = 1;
    }
  }
}

// Fills an instrument zone's generator slots from its records; returns the drop count.
int StoreInstrumentGenerators(RInstGenList& Zone, const THydraTables& Hydra, TRecordRange Range,
                              TSf2Riff& Bank) {
  int Dropped = 0;
  const size_t SampleCount = Bank.AllSamples ? Bank.AllSamples->size() : 0;
  for (size_t I = Range.First; I < Range.Last; ++I) {
    const sfGenList& Record = Hydra.igen[I];
    const int G = Record.sfGenOper;
    genAmountType Amount;
    Amount.wAmount = Record.genAmount;
    if (G >= GeneratorCount) {
      ++Dropped;
      continue;
    }
    if (G == TGenerator::SampleID) {
      if (Amount.wAmount >= SampleCount) {
        ++Dropped;
        continue;
      }
      Zone.iSampleData = (*Bank.AllSamples)[Amount.wAmount].get();
    } else if (G == TGenerator::VelRange) {
      if (Amount.ranges.byHi > 127) Amount.ranges.byHi = 127;
      if (Amount.ranges.byLo == 0 && Amount.ranges.byHi == 127) {
        ++Dropped;
        continue;
      }
    } else if (IsLoopOffsetGenerator(G)) {
      if (Amount.shAmount == 0) {
        ++Dropped;
        continue;
      }
    } else if (IsTimecentGenerator(G) || IsAbsoluteCentGenerator(G)) {
      Amount.shAmount = QuantiseExponential(G, Amount.shAmount);
    } else {
      Amount.shAmount = ClampInstrumentAmount(G, Amount.shAmount);
    }
    if (Zone.igens[G].defined) ++Dropped;
    Zone.igens[G].defined = true;
    Zone.igens[G].genAmount.wAmount = Amount.wAmount;  // by value: the slot is packed
  }
  return Dropped;
}

int32_t DefinedAmount(const RInstGenList& Zone, int G) {
  return Zone.igens[G].defined ? Zone.igens[G].genAmount.shAmount : 0;
}

// Settles offsets, root key, ranges, the global zone's slots, loop and gain of a split.
void FinishSplit(RInstGenList& Split, const RInstGenList& Global) {
  const RSampleData* Sample = Split.iSampleData;
  if (Sample != nullptr) {
    Split.EndOffs = ClampToInt32(DefinedAmount(Split, TGenerator::EndAddrsOffset) +
                                 32768LL * DefinedAmount(Split, TGenerator::EndAddrsCoarseOffset));
    const int64_t Start = DefinedAmount(Split, TGenerator::StartAddrsOffset) +
                          32768LL * DefinedAmount(Split, TGenerator::StartAddrsCoarseOffset);
    Split.StartOffs = Start >= static_cast<int64_t>(Sample->NumSamples) - 100 ? 0 : ClampToInt32(Start);
    if (Split.igens[TGenerator::OverridingRootKey].defined) {
      Split.RootKey = std::min<int16_t>(Split.igens[TGenerator::OverridingRootKey].genAmount.ranges.byLo, 127);
    } else {
      Split.RootKey = Sample->OriginalKey;
    }
  }
  for (int G : {TGenerator::KeyRange, TGenerator::VelRange}) {
    if (!Split.igens[G].defined) {
      Split.igens[G].defined = true;
      Split.igens[G].genAmount.ranges = {0, 127};
    }
  }
  for (int G = 0; G < GeneratorCount; ++G) {
    if (!Split.igens[G].defined && Global.igens[G].defined && !IsLoopOffsetGenerator(G)) {
      Split.igens[G] = Global.igens[G];
    }
  }
  const sfInstGenListX& Modes = Split.igens[TGenerator::SampleModes];
  Split.LoopType = Modes.defined ? Modes.genAmount.ranges.byLo : 0;
  if (Split.LoopType != 0 && Sample != nullptr) {
    const int64_t Frames = Sample->NumSamples;
    int64_t StartLoop = static_cast<int64_t>(Sample->Startloop) + DefinedAmount(Split, TGenerator::StartloopAddrsOffset) +
                        32768LL * DefinedAmount(Split, TGenerator::StartloopAddrsCoarseOffset);
    if (StartLoop < 0) StartLoop = 0;
    int64_t EndLoop = static_cast<int64_t>(Sample->Endloop) + DefinedAmount(Split, TGenerator::EndloopAddrsOffset) +
                      32768LL * DefinedAmount(Split, TGenerator::EndloopAddrsCoarseOffset);
    if (EndLoop > Frames) {
      const int64_t Excess = EndLoop - Frames;
      EndLoop = Frames;
      StartLoop = Excess >= StartLoop ? 0 : StartLoop - Excess;
    }
    if (StartLoop == 0 && EndLoop == 0) {
      Split.LoopType = 0;
    } else if (EndLoop < StartLoop + 2) {
      StartLoop = Sample->Startloop;
      EndLoop = Sample->Endloop;
      // The header's own loop may be as broken as the zone's: a loop that is too short
      // or lies beyond the sample cannot be played.
      if (EndLoop < StartLoop + 2 || EndLoop > Frames) Split.LoopType = 0;
    }
    Split.StartLoop = ClampToInt32(StartLoop);
    Split.EndLoop = ClampToInt32(EndLoop);
  }
  const sfInstGenListX& Attenuation = Split.igens[TGenerator::InitialAttenuation];
  if (Attenuation.defined && Attenuation.genAmount.shAmount != 0) {
    Split.InitAttenuation = AttenuationGain(Attenuation.genAmount.shAmount);
  }
}

void BuildInstruments(TSf2Riff& Bank, const THydraTables& Hydra) {
  auto& Insts = Bank.AllInsts.emplace();
  const size_t Count = Hydra.inst.size() - 1;
  Insts.reserve(Count);
  const int64_t TerminalBag = static_cast<int64_t>(Hydra.ibag.size()) - 1;
  // A well-formed file gives each bag to one instrument. Headers whose bag indexes run
  // backwards would hand the same bags out again and again, so a few hundred KB of file
  // could ask for gigabytes of zones: all instruments together get at most the bags
  // there are.
  int64_t BagsLeft = std::max<int64_t>(TerminalBag, 0);
  size_t GensLeft = Hydra.igen.size();
  size_t ModsLeft = Hydra.imod.size();
  for (size_t I = 0; I < Count; ++I) {
    auto Inst = std::make_unique<RInstData>();
    Inst->Sf2 = &Bank;
    Inst->IIndx = static_cast<uint16_t>(I);
    Inst->IName = Name20(Hydra.inst[I].achInstName);
    int64_t Bag = Hydra.inst[I].wInstBagNdx;
    if (Bag >= TerminalBag) {
      Insts.push_back(std::move(Inst));
      continue;
    }
    // A zone count beyond the bags the file has is cut to them.
    const int64_t Zones =
        std::min(std::clamp<int64_t>(Hydra.inst[I + 1].wInstBagNdx - Bag, 0, TerminalBag - Bag), BagsLeft);
    BagsLeft -= Zones;
    auto GenRange = [&](int64_t B) {
      return ZoneRange(Hydra.ibag[B].wGenNdx, Hydra.ibag[B + 1].wGenNdx, Hydra.igen.size(), true);
    };
    bool FirstIsGlobal = false;
    if (Zones > 0) {
      const TRecordRange First = GenRange(Bag);
      FirstIsGlobal = true;
      for (size_t G = First.First; G < First.Last; ++G) {
        if (Hydra.igen[G].sfGenOper == TGenerator::SampleID) FirstIsGlobal = false;
      }
    }
    Inst->SplitIGENs.resize(static_cast<size_t>(FirstIsGlobal ? Zones : Zones + 1));
    for (size_t E = FirstIsGlobal ? 0 : 1; E < Inst->SplitIGENs.size(); ++E, ++Bag) {
      RInstGenList& Zone = Inst->SplitIGENs[E];
      const TRecordRange Gens = Claim(GenRange(Bag), GensLeft);
      Zone.numIGENS = static_cast<uint16_t>(Gens.Count() - StoreInstrumentGenerators(Zone, Hydra, Gens, Bank));
      if (Bag < TerminalBag) {
        const TRecordRange Mods =
            Claim(ZoneRange(Hydra.ibag[Bag].wModNdx, Hydra.ibag[Bag + 1].wModNdx, Hydra.imod.size(), false), ModsLeft);
        Zone.CCModulatorArray = CompileZoneModulators(Hydra.imod, Mods);
        Zone.numIMODS = static_cast<uint16_t>(Zone.CCModulatorArray.size());
      }
      if (E > 0) FinishSplit(Zone, Inst->SplitIGENs[0]);
    }
    Insts.push_back(std::move(Inst));
  }
}

// Layer i absorbs later layers that would sound the same (or differ only in pan, or in
// one other generator): one voice at Dup times the amplitude instead of several.
//
// Absorbed layers are only marked while comparing and leave the list in one pass at the
// end: erasing each from the middle made a preset of many identical layers (a few hundred
// KB of file) take minutes in moves. After a merge, layer i is compared again from the
// start only when it changed (its pan was dropped); otherwise the layers between it and
// the absorbed one were already found different and stay so.
void MergeDuplicateLayers(RPresetData& Preset) {
  auto& Layers = Preset.Layers;
  std::vector<bool> Absorbed(Layers.size(), false);
  for (size_t I = 1; I + 1 < Layers.size(); ++I) {
    if (Absorbed[I]) continue;
    for (size_t J = I + 1; J < Layers.size(); ++J) {
      if (Absorbed[J]) continue;
      const RPresetLayersData& A = Layers[I];
      const RPresetLayersData& B = Layers[J];
      if (A.instData != B.instData || A.numPGens != B.numPGens || A.numPMods != B.numPMods ||
          A.keyRan.byLo != B.keyRan.byLo || A.keyRan.byHi != B.keyRan.byHi ||
          A.velRan.byLo != B.velRan.byLo || A.velRan.byHi != B.velRan.byHi) {
        continue;
      }
      int Differences = 0;
      bool PanDiffers = false;
      for (int G = 0; G < GeneratorCount - 1; ++G) {
        if (A.pgens[G].defined != B.pgens[G].defined || A.pgens[G].genAmount.wAmount != B.pgens[G].genAmount.wAmount) {
          ++Differences;
          if (G == TGenerator::Pan) PanDiffers = true;
        }
      }
      bool Duplicate = false;
      if (Differences == 0 || (Differences == 1 && PanDiffers)) {
        const size_t N = A.numPMods;
        Duplicate = A.CCModulatorArray.size() >= N && B.CCModulatorArray.size() >= N &&
                    std::equal(A.CCModulatorArray.begin(), A.CCModulatorArray.begin() + static_cast<ptrdiff_t>(N),
                               B.CCModulatorArray.begin());
      } else if (Differences == 1) {
        Duplicate = true;
      }
      if (!Duplicate) continue;
      Absorbed[J] = true;
      RPresetLayersData& Kept = Layers[I];
      ++Kept.Dup;
      if (PanDiffers && Kept.pgens[TGenerator::Pan].defined && Kept.pgens[TGenerator::Pan].genAmount.shAmount != 0) {
        Kept.pgens[TGenerator::Pan].defined = false;
        J = I;  // compare the changed layer again with every layer after it
      }
    }
  }
  size_t Remaining = 0;
  for (size_t K = 0; K < Layers.size(); ++K) {
    if (Absorbed[K]) continue;
    if (Remaining != K) Layers[Remaining] = std::move(Layers[K]);
    ++Remaining;
  }
  Layers.resize(Remaining);
}

void BuildPresets(TSf2Riff& Bank, const THydraTables& Hydra) {
  auto& Presets = Bank.AllPresets.emplace();
  if (Hydra.phdr.empty()) return;
  const size_t Count = Hydra.phdr.size() - 1;
  Presets.reserve(Count);
  const int64_t TerminalBag = static_cast<int64_t>(Hydra.pbag.size()) - 1;
  // As for instruments: all presets together get at most the bags the file has.
  int64_t BagsLeft = std::max<int64_t>(TerminalBag, 0);
  size_t GensLeft = Hydra.pgen.size();
  size_t ModsLeft = Hydra.pmod.size();
  const size_t InstrumentCount = Bank.AllInsts->size();
  for (size_t I = 0; I < Count; ++I) {
    const sfPresetHeader& H = Hydra.phdr[I];
    auto Preset = std::make_unique<RPresetData>();
    Preset->Sf2 = &Bank;
    Preset->Preset = static_cast<uint8_t>(H.wPreset);
    Preset->Bank = static_cast<uint8_t>(H.wBank <= 255 ? H.wBank : H.wBank >> 7);
    Preset->PresetName = Name20(H.achPresetName);
    int64_t Bag = H.wPresetBagNdx;
    const int64_t Zones = std::min(std::clamp<int64_t>(Hydra.phdr[I + 1].wPresetBagNdx - Bag, 0,
                                                       std::max<int64_t>(TerminalBag - Bag, 0)),
                                   BagsLeft);
    BagsLeft -= Zones;
    if (Zones == 0) {
      Presets.push_back(std::move(Preset));
      continue;
    }
    auto GenRange = [&](int64_t B) {
      return ZoneRange(Hydra.pbag[B].wGenNdx, Hydra.pbag[B + 1].wGenNdx, Hydra.pgen.size(), true);
    };
    const TRecordRange First = GenRange(Bag);
    bool FirstIsGlobal = true;
    for (size_t G = First.First; G < First.Last; ++G) {
      if (Hydra.pgen[G].sfGenOper == TGenerator::Instrument) FirstIsGlobal = false;
    }
    Preset->Layers.resize(static_cast<size_t>(FirstIsGlobal ? Zones : Zones + 1));
    for (size_t E = FirstIsGlobal ? 0 : 1; E < Preset->Layers.size(); ++E, ++Bag) {
      RPresetLayersData& Layer = Preset->Layers[E];
      Layer.Dup = 1;
      const TRecordRange Gens = Claim(GenRange(Bag), GensLeft);
      int Count16 = static_cast<int>(Gens.Count());
      for (size_t G = Gens.First; G < Gens.Last; ++G) {
        const sfGenList& Record = Hydra.pgen[G];
        if (Record.sfGenOper >= GeneratorCount) {
          --Count16;
          continue;
        }
        Layer.pgens[Record.sfGenOper].defined = true;
        Layer.pgens[Record.sfGenOper].genAmount.shAmount =
            ClampPresetAmount(Record.sfGenOper, static_cast<int16_t>(Record.genAmount));
      }
      Layer.numPGens = static_cast<uint16_t>(Count16);
      const TRecordRange Mods =
          Claim(ZoneRange(Hydra.pbag[Bag].wModNdx, Hydra.pbag[Bag + 1].wModNdx, Hydra.pmod.size(), false), ModsLeft);
      if (Mods.Count() != 0) {
        Layer.CCModulatorArray = CompileZoneModulators(Hydra.pmod, Mods);
      }
      Layer.numPMods = static_cast<uint16_t>(Layer.CCModulatorArray.size());
      if (Layer.pgens[TGenerator::KeyRange].defined) Layer.keyRan = Layer.pgens[TGenerator::KeyRange].genAmount.ranges;
      if (Layer.pgens[TGenerator::VelRange].defined) Layer.velRan = Layer.pgens[TGenerator::VelRange].genAmount.ranges;
      if (E == 0) continue;
      if (Layer.pgens[TGenerator::Instrument].defined) {
        const uint16_t Number = Layer.pgens[TGenerator::Instrument].genAmount.wAmount;
        if (Number >= InstrumentCount) {
          throw EBankLoadError("Error in file \"" + Bank.FileName + "\": preset \"" + Preset->PresetName +
                               "\" plays instrument " + std::to_string(Number) + ", which the bank does not have");
        }
        Layer.instData = (*Bank.AllInsts)[Number].get();
      }
      const sfInstGenListX& Att = Layer.pgens[TGenerator::InitialAttenuation].defined
                                      ? Layer.pgens[TGenerator::InitialAttenuation]
                                      : Preset->Layers[0].pgens[TGenerator::InitialAttenuation];
      if (Att.defined) {
        const int32_t A = Att.genAmount.shAmount;  // already within -1440..1440
        if (A != 0) Layer.InitAttenuationF = AttenuationGain(A);
      }
    }
    MergeDuplicateLayers(*Preset);
    Presets.push_back(std::move(Preset));
  }
}

}  // namespace

void TSf2Riff::BuildBankModel(THydraTables& Hydra) {
  // Without instruments there is nothing to play: the bank gets no lists at all.
  if (Hydra.inst.empty()) return;
  if (!Hydra.shdr.empty()) BuildSamples(*this, Hydra);
  BuildInstruments(*this, Hydra);
  BuildPresets(*this, Hydra);
  Hydra.Clear();
}
