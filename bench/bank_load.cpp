// Loading a bank reads its hydra and skips the sample data with one seek, so load time
// must not grow with the sample data. This loads TimGM6mb as installed and a copy of it
// whose "smpl" chunk carries 200 MB of extra silence after the real frames (the hydra's
// sample positions stay valid, since the data is appended); both times should match.
//
//   build/bench_bank_load [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "banks/bank_model.h"

namespace {

const char* const TimGM6mbPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr uint64_t PaddingBytes = 200ull * 1024 * 1024;

uint32_t U32At(const std::vector<char>& Bytes, size_t At) {
  if (At + 4 > Bytes.size()) throw std::runtime_error("truncated RIFF structure");
  uint32_t V;
  std::memcpy(&V, Bytes.data() + At, 4);  // little-endian file on a little-endian host
  return V;
}

void PutU32(std::ofstream& Out, uint32_t V) { Out.write(reinterpret_cast<const char*>(&V), 4); }

bool IdAt(const std::vector<char>& Bytes, size_t At, const char* Id) {
  return At + 4 <= Bytes.size() && std::memcmp(Bytes.data() + At, Id, 4) == 0;
}

// Writes Source with Padding zero bytes appended to its "smpl" data, adjusting the sizes
// of "smpl", of the "sdta" LIST around it and of the RIFF form; every other byte is copied.
void WritePaddedBank(const std::string& Source, const std::string& Target, uint64_t Padding) {
  std::ifstream In(Source, std::ios::binary);
  const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (!IdAt(Bytes, 0, "RIFF") || !IdAt(Bytes, 8, "sfbk")) throw std::runtime_error(Source + " is not a SoundFont");
  const size_t FormEnd = std::min<size_t>(8 + U32At(Bytes, 4), Bytes.size());

  std::ofstream Out(Target, std::ios::binary | std::ios::trunc);
  Out.write("RIFF", 4);
  PutU32(Out, static_cast<uint32_t>(U32At(Bytes, 4) + Padding));
  Out.write("sfbk", 4);
  bool Padded = false;
  for (size_t At = 12; At + 8 <= FormEnd;) {
    const uint32_t Size = U32At(Bytes, At + 4);
    const size_t End = std::min<size_t>(At + 8 + Size + (Size & 1), FormEnd);
    if (IdAt(Bytes, At, "LIST") && IdAt(Bytes, At + 8, "sdta")) {
      Out.write("LIST", 4);
      PutU32(Out, static_cast<uint32_t>(Size + Padding));
      Out.write("sdta", 4);
      for (size_t Sub = At + 12; Sub + 8 <= End;) {
        const uint32_t SubSize = U32At(Bytes, Sub + 4);
        const size_t SubEnd = std::min<size_t>(Sub + 8 + SubSize + (SubSize & 1), End);
        if (IdAt(Bytes, Sub, "smpl") && !Padded) {
          Out.write("smpl", 4);
          PutU32(Out, static_cast<uint32_t>(SubSize + Padding));
          Out.write(Bytes.data() + Sub + 8, static_cast<std::streamsize>(SubSize));
          const std::vector<char> Zeros(1 << 20, 0);
          for (uint64_t Left = Padding; Left > 0;) {
            const uint64_t Now = std::min<uint64_t>(Left, Zeros.size());
            Out.write(Zeros.data(), static_cast<std::streamsize>(Now));
            Left -= Now;
          }
          // The pad byte of an odd-sized chunk (Padding is even, so it stays needed).
          Out.write(Bytes.data() + Sub + 8 + SubSize, static_cast<std::streamsize>(SubEnd - (Sub + 8 + SubSize)));
          Padded = true;
        } else {
          Out.write(Bytes.data() + Sub, static_cast<std::streamsize>(SubEnd - Sub));
        }
        Sub = SubEnd;
      }
    } else {
      Out.write(Bytes.data() + At, static_cast<std::streamsize>(End - At));
    }
    At = End;
  }
  if (!Padded) throw std::runtime_error(Source + " has no smpl chunk");
  Out.close();
  if (!Out) throw std::runtime_error("cannot write " + Target);
  // Let the 200 MB reach the disk now, so its write-back does not compete with the loads
  // being measured.
  const int Fd = open(Target.c_str(), O_RDONLY);
  if (Fd < 0 || fsync(Fd) != 0) throw std::runtime_error("cannot flush " + Target);
  close(Fd);
}

void LoadBank(benchmark::State& State, const std::string& Path) {
  for (auto _ : State) {
    TSf2Riff Bank(Path);
    if (!Bank.AllPresets || Bank.AllPresets->empty()) {
      State.SkipWithError(("no presets in " + Path).c_str());
      break;
    }
    benchmark::DoNotOptimize(Bank.AllPresets->data());
  }
  State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(Path)) / (1024.0 * 1024.0);
}

// The padded copy must be the same bank: same presets and samples, the "smpl" chunk longer
// by the padding, and sample data read from the same frames.
void CheckSameBank(const std::string& Original, const std::string& Padded, uint64_t Padding) {
  TSf2Riff A(Original);
  TSf2Riff B(Padded);
  if (!A.AllPresets || !B.AllPresets || A.AllPresets->size() != B.AllPresets->size() || !A.AllSamples ||
      !B.AllSamples || A.AllSamples->size() != B.AllSamples->size() || A.AllSamples->empty() ||
      B.SampleChunkSize != A.SampleChunkSize + static_cast<int64_t>(Padding)) {
    throw std::runtime_error("the padded bank differs from the original");
  }
  for (int32_t I : {0, static_cast<int32_t>(A.AllSamples->size()) - 1}) {
    const RSampleData* SA = A.GetRSampleData(I, true);
    const RSampleData* SB = B.GetRSampleData(I, true);
    if (SA->Wave() == nullptr || SB->Wave() == nullptr || SA->NumSamples != SB->NumSamples ||
        std::memcmp(SA->Wave(), SB->Wave(), 2 * size_t{SA->NumSamples}) != 0) {
      throw std::runtime_error("the padded bank's sample data differs from the original");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!std::filesystem::exists(TimGM6mbPath)) {
    std::fprintf(stderr, "%s is not installed (package timgm6mb-soundfont); nothing to measure\n", TimGM6mbPath);
    return 0;
  }
  std::string Folder = (std::filesystem::temp_directory_path() / "zorimvel-bench-XXXXXX").string();
  if (mkdtemp(Folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string Padded = Folder + "/TimGM6mb-padded.sf2";
  int Status = 0;
  try {
    WritePaddedBank(TimGM6mbPath, Padded, PaddingBytes);
    CheckSameBank(TimGM6mbPath, Padded, PaddingBytes);
    benchmark::RegisterBenchmark("BM_LoadBank/TimGM6mb", LoadBank, std::string(TimGM6mbPath))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LoadBank/TimGM6mb+200MB", LoadBank, Padded)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bench_bank_load: %s\n", E.what());
    Status = 1;
  }
  benchmark::Shutdown();
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  return Status;
}
