// Writes the seed corpus of one reader fuzzer (chosen when built) into a folder: small
// valid files that reach the reader's main paths.
#include <cstdio>
#include <filesystem>

#include "tests/support/fuzz/reader_exercise.h"
#include "tests/support/riff_bytes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
#if defined(ZORIMVEL_FUZZ_SUBJECT_midi)
  const auto Seeds = MidiFuzzSeeds();
#elif defined(ZORIMVEL_FUZZ_SUBJECT_config)
  const auto Seeds = ConfigFuzzSeeds();
#else
  const auto Seeds = VstFileFuzzSeeds(ZORIMVEL_VST_TEST_PLUGIN);
#endif
  for (const auto& [Name, Bytes] : Seeds) WriteBytes((std::filesystem::path(argv[1]) / Name).string(), Bytes);
  return Seeds.empty() ? 1 : 0;
}
