// Counting physical processor cores on Linux. Hyper-threads share a core's execution
// units, so workers are sized by cores: the topology files give each logical processor
// its (package, core) pair and every distinct pair is one core. /proc/cpuinfo carries the
// same pairs as "physical id" and "core id" lines and is the fallback.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "voice/voice_tables.h"

namespace {

constexpr int32_t MaxCores = 16;

bool ReadInt(const std::string& Path, long& Value) {
  std::ifstream In(Path);
  return static_cast<bool>(In >> Value);
}

// Value after the colon of a "key : value" line, when the key matches.
bool LineValue(const std::string& Line, const char* Key, long& Value) {
  if (Line.compare(0, std::strlen(Key), Key) != 0) return false;
  const auto Colon = Line.find(':');
  if (Colon == std::string::npos) return false;
  const std::string Rest = Line.substr(Colon + 1);
  char* End = nullptr;
  Value = std::strtol(Rest.c_str(), &End, 10);
  return End != Rest.c_str();
}

}  // namespace

int32_t CountCoresInCpuinfo(const char* Text) noexcept {
  try {
    std::istringstream In(Text ? Text : "");
    std::set<std::pair<long, long>> Cores;
    long Physical = 0, Core = -1;
    std::string Line;
    auto Flush = [&] {
      if (Core >= 0) Cores.insert({Physical, Core});
      Physical = 0;
      Core = -1;
    };
    while (std::getline(In, Line)) {
      long Value;
      if (Line.empty()) Flush();  // a blank line ends one processor's block
      else if (LineValue(Line, "physical id", Value)) Physical = Value;
      else if (LineValue(Line, "core id", Value)) Core = Value;
    }
    Flush();
    return static_cast<int32_t>(Cores.size());
  } catch (...) {
    return 0;
  }
}

int32_t CountCoresInSysfs(const char* CpuFolder) noexcept {
  try {
    std::set<std::pair<long, long>> Cores;
    // One folder "cpuN" per logical processor; offline ones have no topology and are
    // skipped.
    for (const auto& Entry : std::filesystem::directory_iterator(CpuFolder)) {
      const std::string Name = Entry.path().filename().string();
      if (Name.size() < 4 || Name.compare(0, 3, "cpu") != 0 ||
          !std::all_of(Name.begin() + 3, Name.end(), [](char C) { return C >= '0' && C <= '9'; }))
        continue;
      const std::string Topology = Entry.path().string() + "/topology/";
      long Package = 0, Core = 0;
      if (!ReadInt(Topology + "core_id", Core)) continue;
      if (!ReadInt(Topology + "physical_package_id", Package)) Package = 0;
      Cores.insert({Package, Core});
    }
    return static_cast<int32_t>(Cores.size());
  } catch (...) {
    return 0;
  }
}

int32_t CountProcessorCores() noexcept {
  int32_t Count = CountCoresInSysfs("/sys/devices/system/cpu");
  if (Count <= 0) {
    try {
      std::ifstream In("/proc/cpuinfo");
      std::stringstream Text;
      Text << In.rdbuf();
      Count = CountCoresInCpuinfo(Text.str().c_str());
    } catch (...) {
      Count = 0;
    }
  }
  if (Count <= 0) return 1;
  return std::min(Count, MaxCores);
}
