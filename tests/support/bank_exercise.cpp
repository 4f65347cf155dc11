/*
 * Drives the SoundFont bank reader with arbitrary bytes and checks that the model it builds is
 * consistent with itself and with the file. ExerciseBankBytes writes the input to a path, and
 * ExerciseBankFile loads it and runs the lookup, sample and model checks, which share one TFaults
 * that keeps the first broken promise. A load error is an accepted outcome, while a fault is
 * returned as text. FuzzBankInput turns that text into an abort, and can then play the same file
 * through a callback. The rest supplies inputs: saved files from the test data folder and small
 * banks built in memory as seeds.
 */
#include "tests/support/bank_exercise.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "banks/bank_model.h"
#include "tests/support/sf2_writer.h"

namespace {

// Collects the first broken promise; later ones add nothing.
class TFaults {
public:
  // Empty means that no promise was broken, so a fault message must never be empty.
  std::string First;
  // Text is a message or a function making one; it is only called for a broken promise,
  // so passing checks cost no string building.
  template <typename TText>
  void Check(bool Condition, const TText& Text) {
    // Check records and returns; it does not stop the caller. Code that would go on to use a bad
    // pointer or offset needs its own guard after the call.
    if (Condition || !First.empty()) return;
    if constexpr (std::is_invocable_v<TText>) {
      First = Text();
    } else {
      First = Text;
    }
  }
};

// Keeps every value read from the model alive, so a read of freed or foreign memory
// cannot be optimised away before the sanitizer sees it.
volatile uint32_t Sink;

// Reads each of these modulator fields, so a modulator in freed memory is noticed here. The sum
// itself means nothing and may wrap.
void Touch(const TCCModulator& M) {
  Sink = Sink + static_cast<uint16_t>(M.Amount) + M.GenOp + M.Source1 + M.Curve1 + M.Source2 + M.Curve2;
}

// Asks the bank for its name lists and presets by number. Following Line.Preset also proves that
// the lists point at live presets.
void ExerciseLookups(TSf2Riff& Bank, TFaults& Faults) {
  std::vector<TPresetNameLine> Lines;
  const int32_t Count = Bank.GetPresetNames(Lines, false);
  Faults.Check(Count == static_cast<int32_t>(Lines.size()), "GetPresetNames count differs from its lines");
  for (const TPresetNameLine& Line : Lines) Sink = Sink + static_cast<uint32_t>(Line.Text.size()) + Line.Preset->Bank;
  Bank.GetPresetNames(Lines, true);
  Bank.GetPresetNamesOnly(Lines);
  for (const TPresetNameLine& Line : Lines) Sink = Sink + Line.Preset->Preset;
  Sink = Sink + static_cast<uint32_t>(Bank.GetPresetName(0, 0).size() + Bank.GetPresetName(128, 0).size());

  // Each preset's own pair, then the fallbacks of the percussion and melodic banks and
  // numbers no bank uses.
  std::vector<std::pair<uint16_t, uint16_t>> Exact;
  if (Bank.AllPresets) {
    for (const auto& P : *Bank.AllPresets) {
      // Bounds the lookups for one input, however many presets the file declares.
      if (Exact.size() == 32) break;
      Exact.emplace_back(P->Bank, P->Preset);
    }
  }
  for (const auto& [B, P] : Exact) {
    RPresetData* PD = nullptr;
    // The last argument switches fallbacks off, so a preset that is found must carry exactly the
    // requested pair. A lookup that finds nothing is not counted as a fault.
    if (Bank.GetRPresetData(B, P, true, PD, false)) {
      Faults.Check(PD != nullptr && PD->Bank == B && PD->Preset == P, "GetRPresetData found another preset");
    }
  }
  const std::pair<uint16_t, uint16_t> Fallbacks[] = {{0, 0}, {9, 40}, {128, 0}, {130, 40}, {255, 255}, {65535, 3}};
  for (const auto& [B, P] : Fallbacks) {
    RPresetData* PD = nullptr;
    // With fallbacks on, a different bank or preset number is a legitimate answer, so the only
    // demand is that success comes with a preset.
    const bool Found = Bank.GetRPresetData(B, P, true, PD, true);
    Faults.Check(!Found || PD != nullptr, "GetRPresetData succeeded without a preset");
    if (PD != nullptr) Sink = Sink + static_cast<uint32_t>(PD->Layers.size());
  }
}

// Loads each sample through GetRSampleData and, for SF2 files, compares its frames with Bytes,
// which must be the contents of the file that Bank was opened from.
void ExerciseSamples(TSf2Riff& Bank, const std::vector<uint8_t>& Bytes, TFaults& Faults,
                     TBankExerciseResult& Result) {
  const size_t Count = Bank.AllSamples ? Bank.AllSamples->size() : 0;
  // Index -1 and index Count are the nearest invalid ones on either side. With no sample list
  // Count is 0, so index 0 has to be refused.
  Faults.Check(Bank.GetRSampleData(-1, true) == nullptr, "GetRSampleData(-1) returned a sample");
  Faults.Check(Bank.GetRSampleData(static_cast<int32_t>(Count), true) == nullptr,
               "GetRSampleData past the end returned a sample");
  for (size_t I = 0; I < Count; ++I) {
    RSampleData* S = Bank.GetRSampleData(static_cast<int32_t>(I), true);
    auto Which = [I] { return "sample " + std::to_string(I); };
    Faults.Check(S == (*Bank.AllSamples)[I].get(),
                 [&] { return Which() + ": GetRSampleData returned another record"; });
    if (S == nullptr) continue;
    const int16_t* Wave = S->Wave();
    // Checked in both directions: data is missing exactly when the sample is marked out of range
    // or has no frames.
    Faults.Check((Wave == nullptr) == (S->DataOutOfRange || S->NumSamples == 0),
                 [&] { return Which() + ": data " + (Wave ? "loaded although out of range" : "not loaded although playable"); });
    if (Wave == nullptr) continue;
    ++Result.SamplesLoaded;
    // The comparison below relies on the smpl chunk layout, so it is limited to SF2 banks.
    if (Bank.FileType != BankFileSf2) continue;
    // The frames must be exactly the "smpl" bytes the header names, never those of a
    // neighbouring chunk.
    const uint64_t First = S->FileOfs;
    // FileOfs and NumSamples count 16-bit frames, so they are doubled to get bytes: start 100 with
    // 50 frames ends at 150 and needs a chunk of at least 300 bytes. The 64-bit sums keep large
    // header values from wrapping around and passing the test.
    const uint64_t End = First + S->NumSamples;
    Faults.Check(Bank.SampleChunkSize >= 0 && End * 2 <= static_cast<uint64_t>(Bank.SampleChunkSize),
                 [&] { return Which() + ": loaded frames lie outside the smpl chunk"; });
    const uint64_t Offset = Bank.SampleFPos + 2 * First;
    // Must come before the frame loop, which would otherwise read past the end of Bytes itself.
    if (Offset + 2 * uint64_t{S->NumSamples} > Bytes.size()) {
      Faults.Check(false, [&] { return Which() + ": loaded frames lie beyond the end of the file"; });
      continue;
    }
    for (uint32_t F = 0; F < S->NumSamples; ++F) {
      const uint8_t* P = Bytes.data() + Offset + 2 * F;
      // Frames are stored little-endian: bytes 0x34, 0x12 make 0x1234.
      const int16_t Expected = static_cast<int16_t>(P[0] | P[1] << 8);
      if (Wave[F] != Expected) {
        Faults.Check(false, [&] { return Which() + ": frame " + std::to_string(F) + " differs from the file"; });
        break;
      }
    }
  }
}

// Checks the links between presets, instruments and samples. The addresses of all owned records
// are collected first, so a link can be tested for membership before anything is read through it.
void ExerciseModel(TSf2Riff& Bank, TFaults& Faults) {
  std::unordered_set<const RInstData*> Insts;
  std::unordered_set<const RSampleData*> Samples;
  if (Bank.AllInsts) {
    for (const auto& I : *Bank.AllInsts) Insts.insert(I.get());
  }
  if (Bank.AllSamples) {
    for (size_t I = 0; I < Bank.AllSamples->size(); ++I) {
      const RSampleData& S = *(*Bank.AllSamples)[I];
      Samples.insert(&S);
      // Compared in 16 bits, so position 65536 corresponds to index 0.
      Faults.Check(S.Indx == static_cast<uint16_t>(I), "sample index differs from its position");
    }
    // A second pass, because a link may point to a later sample and the set has to be complete.
    for (const auto& S : *Bank.AllSamples) {
      Faults.Check(S->SampleLink == nullptr || Samples.count(S->SampleLink) != 0, "sample link outside the bank");
    }
  }

  // Reused for all the collector calls. The instrument checks compare each returned count with its
  // size, so entries left from an earlier call would show as a fault.
  std::vector<const TCCModulator*> List;
  if (Bank.AllInsts) {
    for (size_t I = 0; I < Bank.AllInsts->size(); ++I) {
      const RInstData& Inst = *(*Bank.AllInsts)[I];
      auto Which = [I] { return "instrument " + std::to_string(I); };
      Faults.Check(Inst.Sf2 == &Bank && Inst.IIndx == I, [&] { return Which() + ": wrong bank or index"; });
      for (size_t Z = 0; Z < Inst.SplitIGENs.size(); ++Z) {
        const RInstGenList& Split = Inst.SplitIGENs[Z];
        auto Zone = [&Which, Z] { return Which() + " zone " + std::to_string(Z); };
        Faults.Check(Split.iSampleData == nullptr || Samples.count(Split.iSampleData) != 0,
                     [&] { return Zone() + ": sample outside the bank"; });
        Faults.Check(Split.numIMODS == Split.CCModulatorArray.size(),
                     [&] { return Zone() + ": numIMODS differs from its modulators"; });
        // Zone 0 is the global zone and is left out. Loop 100..300 in 400 frames passes, as 102 <=
        // 300 <= 400; loop 299..300 fails, being shorter than two frames. The 64-bit addition
        // cannot overflow near the largest StartLoop, and the unsigned cast is reached only once
        // EndLoop is known to be at least 2.
        if (Z > 0 && Split.iSampleData != nullptr && !Split.iSampleData->DataOutOfRange && Split.LoopType != 0) {
          // The renderer plays between these points without further checks. A sample whose
          // data lies outside the file never sounds, so its loop does not matter.
          Faults.Check(Split.StartLoop >= 0 && int64_t{Split.StartLoop} + 2 <= Split.EndLoop &&
                           static_cast<uint32_t>(Split.EndLoop) <= Split.iSampleData->NumSamples,
                       [&] { return Zone() + ": loop " + std::to_string(Split.StartLoop) + ".." + std::to_string(Split.EndLoop) +
                           " outside a sample of " + std::to_string(Split.iSampleData->NumSamples) + " frames"; });
        }
        if (Z == 0) continue;
        // The collectors get the zone together with zone 0, whose modulators apply to the whole
        // instrument. Touch then reads each entry, which catches list pointers that outlived their
        // modulators.
        const int Notes = CollectNoteModulators(Split, List, Inst.SplitIGENs[0]);
        Faults.Check(Notes == static_cast<int>(List.size()),
                     [&] { return Zone() + ": note modulator count differs"; });
        for (const TCCModulator* M : List) Touch(*M);
        const int Controllers = CollectControllerModulators(Split, List, Inst.SplitIGENs[0]);
        Faults.Check(Controllers == static_cast<int>(List.size()),
                     [&] { return Zone() + ": controller modulator count differs"; });
        for (const TCCModulator* M : List) Touch(*M);
      }
    }
  }

  if (!Bank.AllPresets) return;
  for (size_t I = 0; I < Bank.AllPresets->size(); ++I) {
    const RPresetData& Preset = *(*Bank.AllPresets)[I];
    auto Which = [I] { return "preset " + std::to_string(I); };
    Faults.Check(Preset.Sf2 == &Bank, [&] { return Which() + ": wrong bank"; });
    for (size_t L = 0; L < Preset.Layers.size(); ++L) {
      const RPresetLayersData& Layer = Preset.Layers[L];
      auto Zone = [&Which, L] { return Which() + " layer " + std::to_string(L); };
      Faults.Check(Layer.instData == nullptr || Insts.count(Layer.instData) != 0,
                   [&] { return Zone() + ": instrument outside the bank"; });
      // Layer 0 is reserved for the global layer, so real layers start at 1 and the global one
      // must have no instrument.
      Faults.Check(L > 0 || Layer.instData == nullptr,
                   [&] { return Zone() + ": global layer plays an instrument"; });
      Faults.Check(Layer.numPMods == Layer.CCModulatorArray.size(),
                   [&] { return Zone() + ": numPMods differs from its modulators"; });
      // Runs one step past each end of the generator numbers, so that GetLayerGenerator also meets
      // indexes it has to refuse.
      for (int G = -1; G <= GeneratorCount; ++G) {
        genAmountType Amount{};
        if (GetLayerGenerator(Layer, G, Amount)) Sink = Sink + Amount.wAmount;
      }
      CollectPresetModulators(Layer, List, Preset.Layers[0]);
      for (const TCCModulator* M : List) Touch(*M);
      // The global layer, and any other without an instrument, has no zones to follow.
      if (Layer.instData == nullptr) continue;
      for (const RInstGenList& Split : Layer.instData->SplitIGENs) {
        if (Split.iSampleData != nullptr) Sink = Sink + Split.iSampleData->NumSamples;
      }
    }
  }
}

}  // namespace

namespace {

// A private folder for the fuzz input file, removed at exit.
class TFuzzFolder {
public:
  TFuzzFolder() {
    // On Linux /dev/shm is held in memory, so rewriting the input file for each run costs no disk
    // writes.
    const std::string Base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                        : std::filesystem::temp_directory_path().string();
    std::string Pattern = Base + "/zorimvel-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable string; Path is taken only
    // afterwards.
    if (mkdtemp(Pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Path = Pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. std::abort
  // skips this destructor, so after a fault the folder and the failing input stay on disk.
  ~TFuzzFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
  }
  std::string Path;
};

}  // namespace

// Runs one input and aborts on a fault, which a fuzzer registers as a crash and so keeps the
// input. Play may be null; otherwise it gets the path of the file just written and returns an
// empty string when the sound is in order.
void FuzzBankInput(const uint8_t* Data, size_t Size, const char* Extension,
                   std::string (*Play)(const std::string& Path)) {
  // The readers work on paths, so every input of the run goes through one file.
  static const TFuzzFolder Folder;
  // Both statics are initialised on the first call only. The silent sink stays installed for the
  // rest of the process, so it has to live as long, which a local object would not.
  static TSilentMessageSink Silent;
  static TMessageSink* Previous [[maybe_unused]] = SetMessageSink(&Silent);
  const std::string Path = Folder.Path + "/input" + Extension;
  const TBankExerciseResult Result = ExerciseBankBytes(Data, Size, Path);
  if (!Result.Fault.empty()) {
    std::fprintf(stderr, "bank model fault: %s\n", Result.Fault.c_str());
    std::abort();
  }
  if (Play == nullptr) return;
  const std::string Fault = Play(Path);
  if (!Fault.empty()) {
    std::fprintf(stderr, "sound fault: %s\n", Fault.c_str());
    std::abort();
  }
}

std::vector<std::string> SavedFuzzInputs(const std::string& Subject) {
  std::vector<std::string> Inputs;
  std::error_code Error;
  // With the error_code form a missing folder gives an empty list instead of an exception. Files
  // whose names begin with a dot are skipped.
  for (const auto& Entry :
       std::filesystem::directory_iterator(std::filesystem::path(ZORIMVEL_TEST_DATA_DIR) / "fuzz" / Subject, Error)) {
    if (Entry.is_regular_file() && Entry.path().filename().string()[0] != '.') Inputs.push_back(Entry.path().string());
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(Inputs.begin(), Inputs.end());
  return Inputs;
}

std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  // A file that cannot be opened looks the same to the caller as an empty one.
  if (!In) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Bytes must match the file at Path, because the sample check compares the loaded frames with
// them.
TBankExerciseResult ExerciseBankFile(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  TBankExerciseResult Result;
  TFaults Faults;
  try {
    TSf2Riff Bank(Path);
    Result.FileType = Bank.FileType;
    Result.Loaded = Bank.AllPresets.has_value();
    Result.Presets = Bank.AllPresets ? Bank.AllPresets->size() : 0;
    Result.Samples = Bank.AllSamples ? Bank.AllSamples->size() : 0;
    // A failed load may end without an exception, and then must not leave a preset list behind.
    Faults.Check(Bank.FileType != BankFileFailed || !Bank.AllPresets, "a failed load kept a preset list");
    ExerciseLookups(Bank, Faults);
    ExerciseSamples(Bank, Bytes, Faults, Result);
    ExerciseModel(Bank, Faults);
  } catch (const EBankLoadError&) {
    // Rejecting a damaged file this way is correct behaviour, not a fault. Other exception types
    // are not caught here and reach the caller.
    Result.LoadError = true;
  }
  // Copied after the try block, so a fault found before a load error was thrown is still reported.
  Result.Fault = Faults.First;
  return Result;
}

TBankExerciseResult ExerciseBankBytes(const uint8_t* Data, size_t Size, const std::string& Path) {
  std::vector<uint8_t> Bytes(Data, Data + Size);
  WriteBytes(Path, Bytes);
  return ExerciseBankFile(Path, Bytes);
}

namespace {

// A sine wave of Periods periods of Period frames at Amplitude: sample data that sounds
// when played, so the fuzzer's mutations start from banks that reach the voice renderer
// with real signal.
std::vector<int16_t> Sine(size_t Period, size_t Periods, double Amplitude) {
  // Sine(100, 4, 12000) gives 400 frames with the first peak of 12000 at frame 25. Amplitude has
  // to stay within the 16-bit range, since the result is cast without clamping.
  std::vector<int16_t> Wave(Period * Periods);
  for (size_t I = 0; I < Wave.size(); ++I)
    Wave[I] = static_cast<int16_t>(std::lround(Amplitude * std::sin(6.283185307179586 * static_cast<double>(I) / Period)));
  return Wave;
}

// One looped sample, an instrument with a global zone and modulators, a preset with a
// global layer and modulators.
TSf2Writer PianoBank() {
  TSf2Writer W;
  // Four periods of 100 frames, looped over the middle two, so the wave joins smoothly at the loop
  // point.
  const uint16_t S = W.AddSample({.Name = "sine", .Frames = Sine(100, 4, 12000), .LoopStart = 100, .LoopEnd = 300});
  // The first zone names no sample, which makes it the global one; the others split the keyboard
  // at 63/64. Their loop offsets turn 100..300 into 98..300 and 100..330, both still inside the
  // 400 frames.
  W.AddInstrument({"piano",
                   {{{{TGenerator::SampleModes, 1},
                      {TGenerator::AttackVolEnv, Sf2Amount(-7200)},
                      {TGenerator::InitialFilterFc, 9000}},
                     {{0x0502, TGenerator::InitialAttenuation, 960}}},
                    {{{TGenerator::KeyRange, Sf2Range(0, 63)},
                      {TGenerator::StartloopAddrsOffset, Sf2Amount(-2)},
                      {TGenerator::OverridingRootKey, 60},
                      {TGenerator::SampleID, S}},
                     {{0x0081, TGenerator::VibLfoToPitch, 50}, {0x0102, TGenerator::InitialFilterFc, -2400, 0x3402}}},
                    {{{TGenerator::KeyRange, Sf2Range(64, 127)},
                      {TGenerator::VelRange, Sf2Range(0, 127)},
                      {TGenerator::EndloopAddrsOffset, Sf2Amount(30)},
                      {TGenerator::SampleID, S}},
                     {}}}});
  // The first layer has no Instrument generator and is therefore global. The second plays
  // instrument 0, the only one in this bank.
  W.AddPreset({"Piano",
               0,
               0,
               {{{{TGenerator::InitialAttenuation, 20}}, {{0x00A1, TGenerator::Pan, 100}}},
                {{{TGenerator::KeyRange, Sf2Range(0, 127)}, {TGenerator::Instrument, 0}},
                 {{0x0081, TGenerator::VibLfoToPitch, 20}}}}});
  return W;
}

// A linked stereo pair, several melodic presets and a drum kit.
TSf2Writer StereoAndDrumsBank() {
  TSf2Writer W;
  // Link is a sample index, so the order of these calls matters: left is sample 0 and points to 1,
  // right is sample 1 and points back to 0. Types 4 and 2 are the SF2 codes for left and right.
  const uint16_t L = W.AddSample({.Name = "left", .Frames = Sine(50, 4, 9000), .LoopStart = 50, .LoopEnd = 150, .Link = 1, .Type = 4});
  const uint16_t R = W.AddSample({.Name = "right", .Frames = Sine(60, 4, -9000), .LoopStart = 50, .LoopEnd = 150, .Link = 0, .Type = 2});
  const uint16_t D = W.AddSample({.Name = "kick", .Frames = Sine(200, 3, 20000), .OriginalKey = 36});
  W.AddInstrument(
      {"strings",
       {{{{TGenerator::Pan, Sf2Amount(-500)}, {TGenerator::SampleModes, 1}, {TGenerator::SampleID, L}}, {}},
        {{{TGenerator::Pan, Sf2Amount(500)}, {TGenerator::SampleModes, 1}, {TGenerator::SampleID, R}}, {}}}});
  // Instrument 1 of this bank, again by call order. Its first zone is global and puts the kit into
  // one exclusive class; the second plays the kick on keys 35 and 36 only.
  W.AddInstrument({"kit",
                   {{{{TGenerator::ExclusiveClass, 1}}, {}},
                    {{{TGenerator::KeyRange, Sf2Range(35, 36)}, {TGenerator::SampleID, D}}, {}}}});
  // The numbers are the preset and then the bank: "Strings" is preset 48 of bank 0, while
  // "Standard" is preset 0 of bank 128, the percussion bank.
  W.AddPreset({"Strings", 48, 0, {{{{TGenerator::Instrument, 0}}, {}}}});
  W.AddPreset({"Strings 2", 49, 1, {{{{TGenerator::CoarseTune, Sf2Amount(12)}, {TGenerator::Instrument, 0}}, {}}}});
  W.AddPreset({"Standard", 0, 128, {{{{TGenerator::Instrument, 1}}, {}}}});
  W.AddPreset({"Room", 8, 128, {{{{TGenerator::InitialAttenuation, 100}, {TGenerator::Instrument, 1}}, {}}}});
  return W;
}

// Layers that differ only in pan, or in one other generator, merge; layers that differ in
// two stay apart.
TSf2Writer DuplicateLayersBank() {
  TSf2Writer W;
  const uint16_t S = W.AddSample({.Name = "tone", .Frames = Sine(32, 4, 8000), .LoopStart = 32, .LoopEnd = 96});
  // Mode 3 loops while the key is held and plays the rest of the sample after release, unlike the
  // mode 1 used in the other banks.
  W.AddInstrument({"tone", {{{{TGenerator::SampleModes, 3}, {TGenerator::SampleID, S}}, {}}}});
  // All three layers play instrument 0. The first two differ only in pan, -300 and 300; the third
  // sets both coarse and fine tuning, which keeps it separate.
  W.AddPreset(
      {"Doubled",
       5,
       0,
       {{{{TGenerator::Pan, Sf2Amount(-300)}, {TGenerator::Instrument, 0}}, {}},
        {{{TGenerator::Pan, Sf2Amount(300)}, {TGenerator::Instrument, 0}}, {}},
        {{{TGenerator::CoarseTune, Sf2Amount(2)}, {TGenerator::FineTune, Sf2Amount(5)}, {TGenerator::Instrument, 0}},
         {}}}});
  return W;
}

}  // namespace

// Builds the starting inputs for the fuzzer as pairs of file name and contents; nothing is written
// to disk here.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BankFuzzSeeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds;
  Seeds.emplace_back("piano.sf2", PianoBank().Build());
  Seeds.emplace_back("stereo-drums.sf2", StereoAndDrumsBank().Build());
  Seeds.emplace_back("duplicate-layers.sf2", DuplicateLayersBank().Build());

  // A 2.04 bank carries the low bytes of 24-bit samples in "sm24" after "smpl".
  TSf2Writer V204 = PianoBank();
  // Set before InfoChunks is called below, so that the version is in place when the chunks are
  // made.
  V204.VersionMinor = 4;
  const std::vector<uint8_t> Smpl = V204.SampleData();
  // One extra byte per frame, and a frame takes two bytes in "smpl", hence half its size: 1000
  // bytes there need 500 here.
  const std::vector<uint8_t> Sm24(Smpl.size() / 2, 0x55);
  // Assembled by hand to place "sm24" next to "smpl" in the sdta list. The INFO, sdta, pdta order
  // is the one the SF2 format prescribes.
  Seeds.emplace_back("version-2.04.sf2",
                     RiffChunk("RIFF", Concat({{'s', 'f', 'b', 'k'},
                                               RiffList("INFO", V204.InfoChunks()),
                                               RiffList("sdta", Concat({RiffChunk("smpl", Smpl), RiffChunk("sm24", Sm24)})),
                                               RiffList("pdta", V204.HydraChunks())})));
  return Seeds;
}
