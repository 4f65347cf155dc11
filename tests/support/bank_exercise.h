// Drives a loaded bank through everything the engine asks of it: preset names, preset
// lookups with sample preloading, every sample's data, the layer generators and the three
// modulator collectors, and checks the model's promises on the way (references stay
// inside the bank, loops lie inside their samples, loaded data equals the file's bytes).
// The fuzz target and the regression test over its saved inputs share this one routine,
// so a saved input replays exactly what the fuzzer did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_sink.h"

struct TBankExerciseResult {
  bool Loaded = false;          // a model with a preset list was built
  bool LoadError = false;       // the constructor threw EBankLoadError
  uint8_t FileType = 0;
  size_t Presets = 0;
  size_t Samples = 0;
  size_t SamplesLoaded = 0;     // samples whose wave data is in memory at the end
  std::string Fault;            // the first broken promise of the model; empty when none
};

// Loads the bank at Path (which must hold Bytes, the file's content) and exercises it.
TBankExerciseResult ExerciseBankFile(const std::string& Path, const std::vector<uint8_t>& Bytes);

// Writes Data to Path (an .sf2 name) and exercises the bank it holds.
TBankExerciseResult ExerciseBankBytes(const uint8_t* Data, size_t Size, const std::string& Path);

// The body of a fuzz target: Data goes through one file named with Extension (".sf2",
// ".dls") in a private folder, in RAM when the system has /dev/shm, with messages
// swallowed; a broken promise of the model is printed and aborts the run so the fuzzer
// keeps the input. Play, when given, then plays the same file through the engine and
// returns its first broken promise (see tests/support/fuzz), which aborts the run too.
void FuzzBankInput(const uint8_t* Data, size_t Size, const char* Extension,
                   std::string (*Play)(const std::string& Path) = nullptr);

// The inputs a fuzzer stopped on, kept in tests/data/fuzz/<Subject>, sorted by name.
std::vector<std::string> SavedFuzzInputs(const std::string& Subject);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& Path);

// Small valid banks that reach the reader's and builder's main paths: global zones,
// modulators at both levels, loops, a stereo pair, drums, duplicate layers, a 2.04 bank
// with "sm24". They seed the fuzz corpus. Each is (file name, content).
std::vector<std::pair<std::string, std::vector<uint8_t>>> BankFuzzSeeds();

// Swallows every message: malformed banks are expected to complain.
class TSilentMessageSink final : public TMessageSink {
public:
  void ShowMessage(TMessageKind, std::string_view) override {}
};
