// libFuzzer target: arbitrary bytes as a DLS bank file, loaded through the bank class and
// driven through everything the engine asks of a bank (the same routine as the SoundFont
// target). A crash, a sanitizer report or a broken promise of the model stops the run
// with the input saved.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/bank_exercise.h"

namespace {

// The reader works on paths, so each input goes through one .dls file in a private
// folder, in RAM when the system has /dev/shm.
class TFuzzFolder {
public:
  TFuzzFolder() {
    const std::string Base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                        : std::filesystem::temp_directory_path().string();
    std::string Pattern = Base + "/zorimvel-dls-fuzz-XXXXXX";
    if (mkdtemp(Pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    FPath = Pattern;
    BankPath = FPath + "/input.dls";
  }
  ~TFuzzFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  std::string BankPath;

private:
  std::string FPath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzFolder Folder;
  static TSilentMessageSink Silent;
  static TMessageSink* Previous [[maybe_unused]] = SetMessageSink(&Silent);
  const TBankExerciseResult Result = ExerciseBankBytes(Data, Size, Folder.BankPath);
  if (!Result.Fault.empty()) {
    std::fprintf(stderr, "bank model fault: %s\n", Result.Fault.c_str());
    std::abort();
  }
  return 0;
}
