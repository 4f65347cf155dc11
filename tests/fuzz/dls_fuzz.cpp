// libFuzzer target: arbitrary bytes as a DLS bank file, loaded through the bank class and
// driven through everything the engine asks of a bank (the same routine as the SoundFont
// target). A crash, a sanitizer report or a broken promise of the model stops the run
// with the input saved.
#include "tests/support/bank_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzBankInput(Data, Size, ".dls");
  return 0;
}
