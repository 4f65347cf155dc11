// libFuzzer target: arbitrary bytes as a SoundFont bank file, loaded and driven through
// everything the engine asks of a bank, then played: a few notes of its presets
// through the engine, rendered. A crash, a sanitizer report or a broken promise
// of the model (see bank_exercise.h) stops the run with the input saved.
#include "tests/support/bank_exercise.h"
#include "tests/support/fuzz/sound_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzBankInput(Data, Size, ".sf2", [](const std::string& Path) {
    // One engine for the whole run, reset between inputs; never freed, so that nothing
    // of it runs at exit.
    static TBankPlayer* const Player = new TBankPlayer;
    return Player->Play(Path);
  });
  return 0;
}
