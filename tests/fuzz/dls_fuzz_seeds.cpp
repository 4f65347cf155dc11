// Writes the seed banks of the DLS fuzzer into a folder (scripts/fuzz seeds its corpus
// with them): small valid DLS banks, so mutations start from files that reach the
// conversion.
#include <cstdio>
#include <filesystem>

#include "tests/support/dls_writer.h"
#include "tests/support/sf2_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  for (const auto& [Name, Bytes] : DlsFuzzSeeds()) {
    WriteBytes((std::filesystem::path(argv[1]) / Name).string(), Bytes);
  }
  return 0;
}
