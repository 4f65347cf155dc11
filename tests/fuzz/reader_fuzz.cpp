// libFuzzer targets of the readers besides banks, one per subject (chosen when built):
// arbitrary bytes as a Standard MIDI File, as the configuration file, or as a VST preset
// or bank file. A crash, a sanitizer report or a broken promise of the reader (see
// reader_exercise.h) stops the run with the input saved.
#include <cstdio>
#include <cstdlib>

#include "tests/support/fuzz/reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
#if defined(ZORIMVEL_FUZZ_SUBJECT_midi)
  const std::string Fault = ExerciseMidiFile(Data, Size);
#elif defined(ZORIMVEL_FUZZ_SUBJECT_config)
  const std::string Fault = ExerciseConfigFile(Data, Size);
#else
  const std::string Fault = ExerciseVstFile(Data, Size, ZORIMVEL_VST_TEST_PLUGIN);
#endif
  if (!Fault.empty()) {
    std::fprintf(stderr, "reader fault: %s\n", Fault.c_str());
    std::abort();
  }
  return 0;
}
