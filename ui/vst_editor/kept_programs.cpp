// Kept programs in the configuration file (see kept_programs.h).
#include "ui/vst_editor/kept_programs.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "app/ini_file.h"
#include "effects/vst/vst_plugin.h"
#include "platform/log.h"

namespace {

// One list per effect slot (Bus 0 and 1), grown on demand: true once that program's kept
// data went into the plug-in in this run.
std::array<std::vector<bool>, 2> AppliedBySlot;

// p must not be negative; ApplySavedProgram refuses that beforehand. The list covers p even beyond
// the plug-in's own count: with 16 programs and p = 20 it grows to 21 entries, and earlier marks
// stay.
void MarkApplied(const TVSTPlugin& Plugin, int32_t p) {
  std::vector<bool>& Applied = AppliedBySlot[Plugin.Bus == 1 ? 1 : 0];
  const size_t Needed = std::max<size_t>({1, static_cast<size_t>(std::max(Plugin.numPrograms(), 0)),
                                          static_cast<size_t>(p) + 1});
  if (Applied.size() < Needed) Applied.resize(Needed, false);
  Applied[static_cast<size_t>(p)] = true;
}

// Gives one entry per comma-separated part, so the index of a size is also the number of its
// block. The loop runs while Start equals the length too, so a trailing comma yields a last, empty
// part instead of being dropped.
std::vector<int32_t> ParseBlockSizes(const std::string& Text) {
  std::vector<int32_t> Sizes;
  size_t Start = 0;
  while (Start <= Text.size()) {
    const size_t Comma = std::min(Text.find(',', Start), Text.size());
    const std::optional<int32_t> V = ParseIniInteger(Text.substr(Start, Comma - Start));
    // A size that is no number or negative can match no block: the program is unusable.
    Sizes.push_back(V && *V >= 0 ? *V : -1);
    Start = Comma + 1;
  }
  return Sizes;
}

}  // namespace

// Splits Size into the fewest near-equal blocks whose last one still fits. The sizes always add up
// to Size: 10 bytes in 3 blocks would be 3, 3 and 4. No data gives a single block of 0, so the
// "Blocks" text is never empty.
std::vector<int32_t> KeptBlockSizes(int32_t Size) {
  if (Size <= 0) return {0};
  // The last block takes the rest of the division, so it is the one that must fit too:
  // 8191 bytes would otherwise give 4095 and 4096.
  int32_t n = 1;
  while (Size - (n - 1) * (Size / n) > MaxKeptBlockBytes) ++n;
  std::vector<int32_t> Sizes(static_cast<size_t>(n), Size / n);
  Sizes.back() = Size - (n - 1) * (Size / n);
  return Sizes;
}

// Folder and last extension are dropped: "/fx/Reverb.so" gives "Reverb". A plug-in moved to
// another folder therefore still finds its kept programs.
std::string EffectNameOf(const std::string& PluginFile) {
  return std::filesystem::path(PluginFile).stem().string();
}

// Saving, deleting, looking up and applying all find a program by this text, for example "Reverb
// Prog3". Changing its form would orphan the sections already saved.
std::string KeptProgramSection(const std::string& EffectName, int32_t Program) {
  return EffectName + " Prog" + std::to_string(Program);
}

// The layout depends on the plug-in: its own chunk for the current program, or else one float per
// parameter in the machine's byte order. ApplySavedProgram chooses by the same flag when it puts
// the data back. An empty result means there was nothing to keep or reading failed.
std::vector<uint8_t> ProgramSnapshot(TVSTPlugin& Plugin) {
  if (Plugin.hasProgChunks) {
    void* Chunk = nullptr;
    const TVstIntPtr Size = Plugin.GetChunk(&Chunk, true);
    if (Chunk == nullptr || Size <= 0) return {};
    const auto* Bytes = static_cast<const uint8_t*>(Chunk);
    // Copied at once, because the chunk's memory belongs to the plug-in and may change with a
    // later call.
    return std::vector<uint8_t>(Bytes, Bytes + Size);
  }
  const int32_t Count = std::max(Plugin.numParams(), 0);
  std::vector<uint8_t> Data(static_cast<size_t>(Count) * sizeof(float));
  try {
    for (int32_t i = 0; i < Count; ++i) {
      const float V = Plugin.GetParameter(i);
      std::memcpy(Data.data() + static_cast<size_t>(i) * sizeof(float), &V, sizeof V);
    }
  } catch (...) {
    return {};
  }
  return Data;
}

// Block sizes are stored beside the blocks so that ApplySavedProgram can check each one. Failures
// are logged and not reported to the caller.
void SaveKeptProgram(const std::string& IniPath, const std::string& EffectName, int32_t Program,
                     const std::string& Name, const std::vector<uint8_t>& Data) {
  try {
    TIniFile Ini(IniPath, TIniAccess::Buffered);
    const std::string Section = KeptProgramSection(EffectName, Program);
    // A shorter program must not leave blocks of the older one behind.
    Ini.EraseSection(Section);
    Ini.WriteString(Section, "Name", Name.empty() ? "!NEW" : Name);
    std::string Blocks;
    size_t Offset = 0;
    const std::vector<int32_t> Sizes = KeptBlockSizes(static_cast<int32_t>(Data.size()));
    for (size_t i = 0; i < Sizes.size(); ++i) {
      const auto Begin = Data.begin() + static_cast<std::ptrdiff_t>(Offset);
      Ini.WriteBinary(Section, "Block" + std::to_string(i), std::vector<uint8_t>(Begin, Begin + Sizes[i]));
      Offset += static_cast<size_t>(Sizes[i]);
      // For blocks of 3, 3 and 4 bytes the text becomes "3,3,4", the form ParseBlockSizes reads.
      Blocks += (i == 0 ? "" : ",") + std::to_string(Sizes[i]);
    }
    Ini.WriteString(Section, "Blocks", Blocks);
    Ini.UpdateFile();
  } catch (...) {
    LogLine("SaveKeptProgram: the configuration could not be written");
  }
}

void DeleteKeptProgram(const std::string& IniPath, const std::string& EffectName, int32_t Program) {
  try {
    TIniFile Ini(IniPath, TIniAccess::Buffered);
    const std::string Section = KeptProgramSection(EffectName, Program);
    // With no such section the file is not written at all.
    if (!Ini.SectionExists(Section)) return;
    Ini.EraseSection(Section);
    Ini.UpdateFile();
  } catch (...) {
    LogLine("DeleteKeptProgram: the configuration could not be written");
  }
}

// A configuration that cannot be read counts as holding no kept program.
bool KeptProgramExists(const std::string& IniPath, const std::string& EffectName, int32_t Program) {
  try {
    return TIniFile(IniPath).SectionExists(KeptProgramSection(EffectName, Program));
  } catch (...) {
    return false;
  }
}

// The reverse of ProgramSnapshot and SaveKeptProgram. A negative p or a missing section leaves the
// plug-in untouched.
bool ApplySavedProgram(TVSTPlugin& Plugin, int32_t p, const std::string& IniPath) {
  if (p < 0) return false;
  try {
    TIniFile Ini(IniPath, TIniAccess::Buffered);
    const std::string Section = KeptProgramSection(EffectNameOf(Plugin.VSTFile()), p);
    if (!Ini.SectionExists(Section)) return false;
    // Must come before the name and data calls below, which act on the plug-in's current program.
    Plugin.SetProgram(p);
    const std::string Name = Ini.ReadString(Section, "Name", "?");
    const std::string BlockText = Ini.ReadString(Section, "Blocks", "");
    if (BlockText.empty()) return false;
    if (Plugin.GetProgramName() != Name) Plugin.PutProgramName(Name);
    const std::vector<int32_t> Sizes = ParseBlockSizes(BlockText);
    // 64 bits wide, so adding up large sizes from a hand-edited file cannot overflow.
    int64_t Total = 0;
    for (int32_t S : Sizes) Total += S;
    if (Total <= 0) return false;
    MarkApplied(Plugin, p);
    std::vector<uint8_t> Data;
    for (size_t i = 0; i < Sizes.size(); ++i) {
      const std::optional<std::vector<uint8_t>> Block = Ini.ReadBinary(Section, "Block" + std::to_string(i));
      // A missing block or one of another length stops here, before any data reaches the plug-in.
      // The -1 of an unreadable size matches no length, so it ends here too.
      if (!Block || static_cast<int64_t>(Block->size()) != Sizes[i]) return false;
      Data.insert(Data.end(), Block->begin(), Block->end());
    }
    if (Plugin.hasProgChunks) {
      void* Current = nullptr;
      Plugin.GetChunk(&Current, true);
      const TVstIntPtr Answer = Plugin.SetChunk(Data.data(), static_cast<TVstIntPtr>(Data.size()), true);
      Plugin.EditIdle();
      if (Answer != 0)
        Plugin.GetChunk(&Current, true);
      else
        LogLine("SetChunk failed!");
      return Answer == 1;
    }
    std::vector<float> Values(static_cast<size_t>(std::max(Plugin.numParams(), 0)), 0.0f);
    // Copies no more than both sides hold. With 4 saved floats and 10 parameters, 16 bytes are
    // copied and the other 6 parameters are set to 0; surplus saved floats are ignored.
    std::memcpy(Values.data(), Data.data(), std::min(Data.size(), Values.size() * sizeof(float)));
    for (size_t i = 0; i < Values.size(); ++i) Plugin.SetParameter(static_cast<int32_t>(i), Values[i]);
    return true;
  } catch (...) {
    return false;
  }
}

// A program outside the list, or any program before the first mark, counts as not applied. Every
// Bus other than 1 shares the first list, as in MarkApplied.
bool SavedProgApplied(uint16_t Bus, int32_t p) {
  const std::vector<bool>& Applied = AppliedBySlot[Bus == 1 ? 1 : 0];
  return p >= 0 && static_cast<size_t>(p) < Applied.size() && Applied[static_cast<size_t>(p)];
}

// Emptied lists answer false for every program until MarkApplied grows them again.
void ResetSavedProgApplied() {
  for (auto& Applied : AppliedBySlot) Applied.clear();
}
