// libFuzzer target: arbitrary bytes as a DLS bank file, loaded through the bank class and
// driven through everything the engine asks of a bank, then played through the engine
// (the same routines as the SoundFont target). A crash, a sanitizer report or a broken
// promise stops the run with the input saved.
#include "tests/support/bank_exercise.h"
#include "tests/support/fuzz/sound_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzBankInput(Data, Size, ".dls", [](const std::string& Path) {
    // One engine for the whole run, reset between inputs; never freed, so that nothing
    // of it runs at exit.
    static TBankPlayer* const Player = new TBankPlayer;
    return Player->Play(Path);
  });
  return 0;
}
