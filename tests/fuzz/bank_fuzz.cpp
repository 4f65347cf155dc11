// libFuzzer target: arbitrary bytes as a SoundFont bank file, loaded and driven through
// everything the engine asks of a bank. A crash, a sanitizer report or a broken promise
// of the model (see bank_exercise.h) stops the run with the input saved.
#include "tests/support/bank_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzBankInput(Data, Size, ".sf2");
  return 0;
}
