// VST preset (.fxp) and bank (.fxb) files and raw chunk files.
//
// Layout (all numbers big-endian, four-character codes in reading order):
//   program record: 0 "CcnK", 4 byteSize, 8 "FxCk" or "FPCh", 12 version, 16 fxID,
//     20 fxVersion, 24 numParams, 28 name (28 bytes); then numParams floats ("FxCk") or
//     56 chunk size and 60 the chunk ("FPCh").
//   bank: 0 "CcnK", 4 byteSize, 8 "FxBk" or "FBCh", 12 version, 16 fxID, 20 fxVersion,
//     24 numPrograms, 28 128 reserved bytes; then numPrograms "FxCk" program records
//     ("FxBk") or 156 chunk size and 160 the chunk ("FBCh").
// byteSize counts the bytes after itself.
//
// The files come from anywhere. Nothing is sized from a count the file announces: chunks
// are as long as the bytes actually present, parameters and programs are read one by one,
// and only those the plug-in has are applied. A stream that ends before what its header
// announces throws.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "effects/vst/vst_plugin.h"
#include "platform/message_sink.h"

namespace {

constexpr size_t ProgramHeaderSize = 56;
constexpr size_t ChunkProgramHeaderSize = 60;
constexpr size_t BankHeaderSize = 156;
constexpr size_t ChunkBankHeaderSize = 160;
constexpr size_t NameFieldSize = 28;
constexpr size_t MaxSavedNameLength = 26;

constexpr char ForeignPresetText[] = "Preset file is not for this plugin!";
constexpr char ForeignBankText[] = "Bank file not is for this plugin!";

void PutBE(std::ostream& Stream, int32_t Value) {
  const auto V = static_cast<uint32_t>(Value);
  const char Bytes[4] = {static_cast<char>(V >> 24), static_cast<char>(V >> 16),
                         static_cast<char>(V >> 8), static_cast<char>(V)};
  Stream.write(Bytes, 4);
}

void PutBE(std::ostream& Stream, float Value) { PutBE(Stream, std::bit_cast<int32_t>(Value)); }

int32_t GetBE(const unsigned char* p) noexcept {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

void ReadExactly(std::istream& Stream, unsigned char* Buffer, size_t Size) {
  Stream.read(reinterpret_cast<char*>(Buffer), static_cast<std::streamsize>(Size));
  if (static_cast<size_t>(Stream.gcount()) != Size) throw std::runtime_error("VST file ends early");
}

void CheckWritten(const std::ostream& Stream) {
  if (!Stream) throw std::runtime_error("could not write the VST file");
}

std::vector<char> ReadToEnd(std::istream& Stream) {
  return std::vector<char>(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

// The name field of a record as text: up to its first zero, never beyond the field.
std::string NameFromField(const unsigned char* Field) {
  const char* Text = reinterpret_cast<const char*>(Field);
  return std::string(Text, strnlen(Text, NameFieldSize));
}

void NameToField(const std::string& Name, char (&Field)[NameFieldSize]) {
  std::memset(Field, 0, sizeof Field);
  std::memcpy(Field, Name.data(), std::min(Name.size(), MaxSavedNameLength));
}

// The header fields every file kind shares, from the magic to the count at 24.
void PutCommonHeader(std::ostream& Stream, int32_t ByteSize, int32_t FxMagic, int32_t FxID,
                     int32_t FxVersion, int32_t Count) {
  PutBE(Stream, cMagic);
  PutBE(Stream, ByteSize);
  PutBE(Stream, FxMagic);
  PutBE(Stream, int32_t{1});
  PutBE(Stream, FxID);
  PutBE(Stream, FxVersion);
  PutBE(Stream, Count);
}

// Parameter values are 0..1 by the interface; a plug-in may index tables with them, so
// a file's value outside that range is clamped and one that is not a number is left out.
bool SanitizeParameter(float& Value) noexcept {
  if (std::isnan(Value)) return false;
  Value = std::clamp(Value, 0.0f, 1.0f);
  return true;
}

int32_t ByteSizeFor(size_t TotalLength) {
  if (TotalLength - 8 > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("VST file too large");
  return static_cast<int32_t>(TotalLength - 8);
}

}  // namespace

bool TVSTPlugin::IsForThisPlugin(const char* fxID) const noexcept {
  return FuID.size() == 4 && std::memcmp(fxID, FuID.data(), 4) == 0;
}

TFXPreset TVSTPlugin::GetPreset(int32_t i) {
  TFXPreset Preset;
  if (PVSTEffect == nullptr) return Preset;
  SetProgram(i);
  const int32_t Count = std::max<int32_t>(FnumParams, 0);
  Preset.chunkMagic = cMagic;
  Preset.ByteSize = 48 + 4 * Count;
  Preset.fxMagic = presetMagic;
  Preset.version = 1;
  Preset.fxID = PVSTEffect->uniqueID;
  Preset.fxVersion = PVSTEffect->version;
  Preset.numParams = Count;
  NameToField(GetProgramName(), Preset.prgName);
  Preset.params.resize(static_cast<size_t>(Count));
  for (int32_t j = 0; j < Count; ++j) Preset.params[static_cast<size_t>(j)] = GetParameter(j);
  return Preset;
}

void TVSTPlugin::WriteProgramRecord(std::ostream& Stream, const TFXPreset& Preset) {
  PutCommonHeader(Stream, Preset.ByteSize, Preset.fxMagic, Preset.fxID, Preset.fxVersion, Preset.numParams);
  Stream.write(Preset.prgName, NameFieldSize);
  for (float Value : Preset.params) PutBE(Stream, Value);
}

void TVSTPlugin::SavePreset(const std::string& FileName) {
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  if (!File) throw std::runtime_error("could not create " + FileName);
  SavePreset(File);
  File.flush();
  CheckWritten(File);
}

void TVSTPlugin::SavePreset(std::ostream& Stream) {
  if (PVSTEffect == nullptr) return;
  Stream.seekp(0);
  if (!hasProgChunks) {
    WriteProgramRecord(Stream, GetPreset(GetProgram()));
  } else {
    void* Chunk = nullptr;
    const TVstIntPtr Answer = GetChunk(&Chunk, true);
    const size_t Size = Chunk != nullptr && Answer > 0 ? static_cast<size_t>(Answer) : 0;
    char Name[NameFieldSize];
    NameToField(GetProgramName(), Name);
    PutCommonHeader(Stream, ByteSizeFor(ChunkProgramHeaderSize + Size), chunkPresetMagic,
                    PVSTEffect->uniqueID, PVSTEffect->version, std::max<int32_t>(FnumParams, 0));
    Stream.write(Name, NameFieldSize);
    PutBE(Stream, static_cast<int32_t>(Size));
    if (Size > 0) Stream.write(static_cast<const char*>(Chunk), static_cast<std::streamsize>(Size));
  }
  CheckWritten(Stream);
}

void TVSTPlugin::SaveBank(std::ostream& Stream) {
  if (PVSTEffect == nullptr) return;
  Stream.seekp(0);
  const int32_t Programs = std::max<int32_t>(FnumPrograms, 0);
  const char Reserved[128] = {};
  if (!hasProgChunks) {
    const size_t RecordSize = ProgramHeaderSize + 4 * static_cast<size_t>(std::max<int32_t>(FnumParams, 0));
    PutCommonHeader(Stream, ByteSizeFor(BankHeaderSize + RecordSize * static_cast<size_t>(Programs)), bankMagic,
                    PVSTEffect->uniqueID, PVSTEffect->version, Programs);
    Stream.write(Reserved, sizeof Reserved);
    // Each program is selected to be read, so the plug-in ends on the last one.
    for (int32_t i = 0; i < Programs; ++i) WriteProgramRecord(Stream, GetPreset(i));
  } else {
    void* Chunk = nullptr;
    const TVstIntPtr Answer = GetChunk(&Chunk, false);
    const size_t Size = Chunk != nullptr && Answer > 0 ? static_cast<size_t>(Answer) : 0;
    PutCommonHeader(Stream, ByteSizeFor(ChunkBankHeaderSize + Size), chunkBankMagic, PVSTEffect->uniqueID,
                    PVSTEffect->version, Programs);
    Stream.write(Reserved, sizeof Reserved);
    PutBE(Stream, static_cast<int32_t>(Size));
    if (Size > 0) Stream.write(static_cast<const char*>(Chunk), static_cast<std::streamsize>(Size));
  }
  CheckWritten(Stream);
}

namespace {

// The file kind: the byte at offset 9 is 'x' for "FxCk"/"FxBk" (parameters), anything
// else means a chunk file. The stream is left at its start.
bool IsParameterFile(std::istream& Stream) {
  Stream.clear();
  Stream.seekg(9);
  const int Kind = Stream.get();
  if (Kind == std::char_traits<char>::eof()) throw std::runtime_error("VST file ends early");
  Stream.seekg(0);
  return Kind == 'x';
}

}  // namespace

bool TVSTPlugin::LoadProgramRecord(std::istream& Stream, int32_t ProgramIndex, bool SelectProgram) {
  unsigned char Header[ProgramHeaderSize];
  ReadExactly(Stream, Header, sizeof Header);
  if (SelectProgram) SetProgram(ProgramIndex);
  PutProgramName(NameFromField(Header + 28));
  const int32_t Count = GetBE(Header + 24);
  for (int32_t j = 0; j < Count; ++j) {
    unsigned char Bytes[4];
    ReadExactly(Stream, Bytes, 4);
    float Value = std::bit_cast<float>(GetBE(Bytes));
    // Parameters beyond the plug-in's own are read past, never handed to it.
    if (j < FnumParams && SanitizeParameter(Value)) SetParameter(j, Value);
  }
  return true;
}

bool TVSTPlugin::LoadPreset(const std::string& FileName) {
  std::ifstream File(FileName, std::ios::binary);
  if (!File) {
    ShowError("Preset file does not exist");
    return false;
  }
  return LoadPreset(File);
}

bool TVSTPlugin::LoadPreset(std::istream& Stream) {
  if (PVSTEffect == nullptr) return false;
  if (IsParameterFile(Stream)) {
    unsigned char Header[ProgramHeaderSize];
    ReadExactly(Stream, Header, sizeof Header);
    if (!IsForThisPlugin(reinterpret_cast<const char*>(Header + 16))) {
      ShowInformation(ForeignPresetText);
      return false;
    }
    TVstPatchChunkInfo Info{1, PVSTEffect->uniqueID, PVSTEffect->version, FnumParams, {}};
    BeginLoadProgram(&Info);
    Stream.seekg(0);
    return LoadProgramRecord(Stream, 0, false);
  }
  unsigned char Header[ChunkProgramHeaderSize];
  ReadExactly(Stream, Header, sizeof Header);
  if (!IsForThisPlugin(reinterpret_cast<const char*>(Header + 16))) {
    ShowInformation(ForeignPresetText);
    return false;
  }
  PutProgramName(NameFromField(Header + 28));
  // The chunk is what the file holds after the header, whatever size it announces.
  std::vector<char> Chunk = ReadToEnd(Stream);
  SetChunk(Chunk.data(), static_cast<TVstIntPtr>(Chunk.size()), true);
  return true;
}

bool TVSTPlugin::LoadBank(const std::string& FileName) {
  std::error_code Error;
  if (!std::filesystem::exists(FileName, Error)) return false;
  std::ifstream File(FileName, std::ios::binary);
  if (!File) return false;
  return LoadBank(File);
}

bool TVSTPlugin::LoadBank(std::istream& Stream) {
  if (PVSTEffect == nullptr) return false;
  if (IsParameterFile(Stream)) {
    unsigned char Header[BankHeaderSize];
    ReadExactly(Stream, Header, sizeof Header);
    if (!IsForThisPlugin(reinterpret_cast<const char*>(Header + 16))) {
      ShowInformation(ForeignBankText);
      return false;
    }
    TVstPatchChunkInfo Info{1, PVSTEffect->uniqueID, PVSTEffect->version, FnumPrograms, {}};
    BeginLoadBank(&Info);
    // Programs the plug-in does not have are not selected: the plug-in would be asked
    // for a program index beyond its own table.
    const int32_t Count = std::min(GetBE(Header + 24), FnumPrograms);
    for (int32_t i = 0; i < Count; ++i) LoadProgramRecord(Stream, i, true);
    return true;
  }
  unsigned char Header[ChunkBankHeaderSize];
  ReadExactly(Stream, Header, sizeof Header);
  if (!IsForThisPlugin(reinterpret_cast<const char*>(Header + 16))) {
    ShowInformation(ForeignBankText);
    return false;
  }
  std::vector<char> Chunk = ReadToEnd(Stream);
  SetChunk(Chunk.data(), static_cast<TVstIntPtr>(Chunk.size()), false);
  return true;
}

void TVSTPlugin::SaveChunk(const std::string& FileName) {
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  if (!File) throw std::runtime_error("could not create " + FileName);
  void* Chunk = nullptr;
  const TVstIntPtr Answer = GetChunk(&Chunk, false);
  if (Chunk != nullptr && Answer > 0) File.write(static_cast<const char*>(Chunk), static_cast<std::streamsize>(Answer));
  File.flush();
  CheckWritten(File);
}

void TVSTPlugin::LoadChunk(const std::string& FileName) {
  std::error_code Error;
  if (!std::filesystem::exists(FileName, Error)) throw std::runtime_error("Chunkfile does not exists");
  std::ifstream File(FileName, std::ios::binary);
  if (!File) throw std::runtime_error("Chunkfile does not exists");
  // The plug-in's own bank chunk size says how much to read; a shorter file gives what it
  // has, and the plug-in is told the size actually read.
  void* Current = nullptr;
  const TVstIntPtr Wanted = GetChunk(&Current, false);
  if (Wanted <= 0) return;
  const auto FileSize = std::filesystem::file_size(FileName, Error);
  if (Error) throw std::runtime_error("could not read " + FileName);
  std::vector<char> Buffer(static_cast<size_t>(std::min<uintmax_t>(static_cast<uintmax_t>(Wanted), FileSize)));
  File.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
  Buffer.resize(static_cast<size_t>(File.gcount()));
  if (Buffer.empty()) return;
  SetChunk(Buffer.data(), static_cast<TVstIntPtr>(Buffer.size()), false);
}
