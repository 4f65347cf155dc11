#include "banks/dls_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "banks/bank_model.h"
#include "platform/log.h"

namespace {


bool IdIs(const char* Id, const char* Expected) { return std::memcmp(Id, Expected, 4) == 0; }

uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t U32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}

// Text up to its first zero byte, at most 19 characters (the hydra's 20-byte names keep
// a terminating zero).
std::string Name19(const uint8_t* Bytes, size_t Count) {
  const size_t Max = std::min<size_t>(Count, 19);
  size_t Length = 0;
  while (Length < Max && Bytes[Length] != 0) ++Length;
  return std::string(reinterpret_cast<const char*>(Bytes), Length);
}

void CopyName(char (&Target)[20], const std::string& Name) {
  std::memset(Target, 0, sizeof Target);
  std::memcpy(Target, Name.data(), std::min<size_t>(Name.size(), 19));
}

// Unity notes outside the MIDI range mean the file gives no usable one.
uint8_t UnityKey(uint32_t Note) { return Note > 127 ? 60 : static_cast<uint8_t>(Note); }

// Appends one generator record unless the table is full.
void AddGen(std::vector<sfInstGenList>& Gens, size_t Limit, uint16_t Oper, int32_t Amount) {
  if (Gens.size() >= Limit) return;
  Gens.push_back({Oper, static_cast<uint16_t>(static_cast<int16_t>(Amount))});
}

uint16_t RangeAmount(uint8_t Lo, uint8_t Hi) { return static_cast<uint16_t>(Lo | Hi << 8); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Connection blocks to generators

void AddConnectionBlocks(const connblock_t* Blocks, size_t Count, std::vector<sfInstGenList>& Gens, size_t Limit) {
  for (size_t I = 0; I < Count && Gens.size() < Limit; ++I) {
    const connblock_t& B = Blocks[I];
    // Scales are 16.16 fixed point; the generators take the whole units.
    const int32_t Value = B.scale / 65536;
    if (Value < -32768 || Value > 32767 || B.source > 9) continue;
    auto Add = [&](uint16_t Oper, int32_t Amount) { AddGen(Gens, Limit, Oper, Amount); };
    switch (B.source) {
      case 0:  // no source: the destination's initial value
        switch (B.dest) {
          case 1: Add(TGenerator::InitialAttenuation, Value); break;     // attenuation
          case 4: Add(TGenerator::Pan, Value); break;     // pan
          case 260: Add(TGenerator::FreqModLFO, Value); break;   // LFO frequency
          case 261: Add(TGenerator::DelayModLFO, Value); break;   // LFO start delay
          case 276: Add(TGenerator::FreqVibLFO, Value); break;   // vibrato frequency
          case 277: Add(TGenerator::DelayVibLFO, Value); break;   // vibrato start delay
          case 518: Add(TGenerator::AttackVolEnv, Value); break;   // EG1 attack
          // The volume envelope's decay runs twice as fast as the DLS one to reach the
          // same level; very long DLS times are capped where the engine's tables end.
          case 519: Add(TGenerator::DecayVolEnv, std::min(Value, 6386) / 2); break;
          case 521: Add(TGenerator::ReleaseVolEnv, std::min(Value, 6386)); break;  // EG1 release
          case 522: {  // EG1 sustain, in tenths of a percent of full level
            if (Value <= 0) {
              Add(TGenerator::SustainVolEnv, 1440);
            } else if (Value <= 5250) {
              const double Centibels = std::nearbyint(-200.0 * std::log10(Value / 1000.0));
              Add(TGenerator::SustainVolEnv, static_cast<int32_t>(std::clamp(Centibels, 0.0, 1440.0)));
            }
            break;
          }
          case 524: Add(TGenerator::HoldVolEnv, Value); break;   // EG1 hold
          case 778: Add(TGenerator::AttackModEnv, Value); break;   // EG2 attack
          case 779: Add(TGenerator::DecayModEnv, Value); break;   // EG2 decay
          case 781: Add(TGenerator::ReleaseModEnv, Value); break;   // EG2 release
          case 782: Add(TGenerator::SustainModEnv, std::clamp(1000 - Value, 0, 1000)); break;  // EG2 sustain
          case 784: Add(TGenerator::HoldModEnv, Value); break;   // EG2 hold
          case 1280: Add(TGenerator::InitialFilterFc, Value); break;   // filter cutoff
          case 1281: Add(TGenerator::InitialFilterQ, Value); break;   // filter resonance
          default: break;
        }
        break;
      case 1:  // LFO
        if (B.ctrl != 0) break;
        if (B.dest == 1) Add(TGenerator::ModLfoToVolume, Value);
        else if (B.dest == 3) Add(TGenerator::ModLfoToPitch, Value);
        else if (B.dest == 1280) Add(TGenerator::ModLfoToFilterFc, Value);  // filter cutoff
        break;
      case 2:  // key-on velocity, scaling the envelope attacks at note time
        if (B.dest == 518) Add(TGenerator::DlsVelocityToVolEnvAttack, Value);
        else if (B.dest == 778) Add(TGenerator::DlsVelocityToModEnvAttack, Value);
        break;
      case 3:  // key number: 128 units per key in the file, per-key cents in the engine
        switch (B.dest) {
          case 3: Add(TGenerator::ScaleTuning, Value / 128); break;
          case 519: Add(TGenerator::KeynumToVolEnvDecay, -Value / 128); break;
          case 524: Add(TGenerator::KeynumToVolEnvHold, -Value / 128); break;
          case 779: Add(TGenerator::KeynumToModEnvDecay, -Value / 128); break;
          case 784: Add(TGenerator::KeynumToModEnvHold, -Value / 128); break;
          default: break;
        }
        break;
      case 5:  // EG2
        if (B.dest == 3) Add(TGenerator::ModEnvToPitch, Value);
        else if (B.dest == 1280) Add(TGenerator::ModEnvToFilterFc, Value);  // filter cutoff
        break;
      case 9:  // vibrato LFO
        if (B.ctrl != 0) break;
        if (B.dest == 1) Add(TGenerator::DlsVibLfoToVolume, Value);
        else if (B.dest == 3) Add(TGenerator::VibLfoToPitch, Value);
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reading

TDLSFile::~TDLSFile() {
  if (fd != nullptr) std::fclose(fd);
}

namespace {

std::string Offset(int64_t Position) { return "offset " + std::to_string(Position); }

}  // namespace

void TDLSFile::SkipRegion(REGION_t& R, const std::string& Reason) {
  if (R.skipped) return;
  R.skipped = true;
  Skipped.push_back("region (list at " + Offset(R.listOffset) + ") skipped: " + Reason);
}

void TDLSFile::SkipInstrument(intrument_t& Inst, const std::string& Reason) {
  if (Inst.skipped) return;
  Inst.skipped = true;
  Skipped.push_back("instrument " + std::to_string(&Inst - instruments.data() + 1) + " (list at " +
                    Offset(Inst.listOffset) + ") skipped: " + Reason);
}

std::string TDLSFile::ChunkPlace() const { return "\"" + std::string(FChunk, 4) + "\" chunk at " + Offset(FChunkOffset); }

bool TDLSFile::SkipPart(const std::string& Reason) {
  bool InRegionList = false, InInstrumentList = false;
  for (int I = 0; I <= curlist; ++I) {
    InRegionList = InRegionList || IdIs(listoflists[I], "rgn ") || IdIs(listoflists[I], "rgn2");
    InInstrumentList = InInstrumentList || IdIs(listoflists[I], "ins ");
  }
  if (!InRegionList && !InInstrumentList) return false;
  const std::string What = ChunkPlace() + " " + Reason;
  if (InRegionList) {
    if (REGION_t* R = CurrentRegion()) {
      SkipRegion(*R, What);
      return true;
    }
  } else if (intrument_t* Inst = CurrentInstrument()) {
    SkipInstrument(*Inst, What);
    return true;
  }
  // No region or instrument was started: the chunk had nothing to change.
  Skipped.push_back(What + ": skipped");
  return true;
}

void TDLSFile::Fail(int32_t Code) {
  if (error != 0) return;
  error = Code;
  std::memcpy(ErrorChunk, FChunk, 4);
  ErrorOffset = FPosition;
}

bool TDLSFile::ReadExact(void* Buffer, size_t Count) {
  const size_t Got = std::fread(Buffer, 1, Count, fd);
  res = static_cast<int32_t>(Got);
  FPosition += static_cast<int64_t>(Got);
  if (Got == Count) return true;
  Fail(std::ferror(fd) ? DlsBadChunk : DlsShortRead);
  return false;
}

// Reads the first min(Size, Wanted) bytes of a chunk body into Buffer, whose remaining
// bytes (up to Wanted) are zeroed: fields a short chunk does not carry read as 0.
bool TDLSFile::ReadBody(void* Buffer, int64_t Size, size_t Wanted) {
  std::memset(Buffer, 0, Wanted);
  const size_t Count = static_cast<size_t>(std::clamp<int64_t>(Size, 0, static_cast<int64_t>(Wanted)));
  return Count == 0 || ReadExact(Buffer, Count);
}

const char* TDLSFile::EnclosingList(int Outward) const {
  const int Index = curlist - Outward;
  return Index >= 0 ? listoflists[Index] : "    ";
}

intrument_t* TDLSFile::CurrentInstrument() {
  if (instrnum < 0 || static_cast<size_t>(instrnum) >= instruments.size()) return nullptr;
  return &instruments[static_cast<size_t>(instrnum)];
}

REGION_t* TDLSFile::CurrentRegion() {
  if (!FRegionOpen || LayerNum < 0) return nullptr;
  return &region[static_cast<size_t>(LayerNum)];
}

wave_t* TDLSFile::CurrentWave() {
  if (!FWaveOpen || numSample < 0) return nullptr;
  return &sample[static_cast<size_t>(numSample)];
}

int32_t TDLSFile::ReadFile(const std::string& filename) {
  FHydra.Clear();
  std::error_code Ignored;
  if (!std::filesystem::exists(filename, Ignored)) return DlsNotRiff;
  sample.clear();
  region.clear();
  instruments.clear();
  LayerNum = numSample = instrnum = -1;
  numprogs = 0;
  error = 0;
  std::memcpy(FChunk, "RIFF", 4);
  std::memcpy(ErrorChunk, "RIFF", 4);
  ErrorOffset = 0;
  ErrorReason.clear();
  Skipped.clear();
  FWavePoolSeen = false;
  fd = std::fopen(filename.c_str(), "rb");
  if (fd == nullptr) return DlsCannotOpen;
  const int32_t Result = ReadForm();
  std::fclose(fd);
  fd = nullptr;
  if (Result == DlsBadChunk || Result == DlsShortRead) LogLine("DLS Error");
  if (Result != DlsOk) return Result;
  // Without a wave pool nothing can sound, and without instruments nothing plays: the
  // parts skipped on the way (listed in Skipped) say why.
  if (!FWavePoolSeen) {
    error = DlsBadChunk;
    std::memcpy(ErrorChunk, "wvpl", 4);
    ErrorOffset = FFileSize;
    ErrorReason = "no wave pool: no \"wvpl\" list up to the file's end at " + Offset(FFileSize);
  } else if (!DropUnplayableParts()) {
    error = DlsBadChunk;
    std::memcpy(ErrorChunk, "ins ", 4);
    ErrorOffset = instruments.front().listOffset;
    ErrorReason = "no instrument left: all " + std::to_string(instruments.size()) +
                  " were skipped (the first is the \"ins \" list at " + Offset(ErrorOffset) + ")";
  }
  if (error != DlsOk) {
    LogLine("DLS Error");
    LogInfo("DLS: %s", ErrorReason.c_str());
    return error;
  }
  instrnum = static_cast<int32_t>(instruments.size());
  LayerNum = static_cast<int32_t>(region.size());
  numSample = static_cast<int32_t>(sample.size());
  Convert();
  return DlsOk;
}

int32_t TDLSFile::ReadForm() {
  if (fseeko(fd, 0, SEEK_END) != 0 || (FFileSize = ftello(fd)) < 0 || fseeko(fd, 0, SEEK_SET) != 0) {
    return DlsBadChunk;
  }
  FPosition = 0;
  uint8_t Header[8];
  if (!ReadExact(Header, 8)) return error;
  if (std::memcmp(Header, "RIFF", 4) != 0) return DlsNotRiff;
  // Writers that leave the size open (0) or overstate it: the file's end is the form's.
  int64_t RiffSize = U32(Header + 4);
  if (RiffSize == 0 || RiffSize > FFileSize - 8) RiffSize = FFileSize - 8;
  char Form[4];
  if (!ReadExact(Form, 4)) return error;
  curlist = -1;
  WalkDlsList(RiffSize - 4, Form);
  return error;
}

void TDLSFile::WalkDlsList(int64_t Size, const char (&ListType)[4]) {
  ++curlist;
  std::memcpy(listoflists[curlist], ListType, 4);
  int64_t S = Size;
  while (S > 7 && error == 0) {
    uint8_t Header[8];
    if (!ReadExact(Header, 8)) break;
    char Id[4];
    std::memcpy(Id, Header, 4);
    std::memcpy(FChunk, Id, 4);
    int64_t ChunkSize = U32(Header + 4);
    const int64_t Padded = ChunkSize + (ChunkSize & 1);
    S -= 8;
    const int64_t Body = FPosition;
    FChunkOffset = Body - 8;
    int64_t End = Body + Padded;
    const int64_t Room = S;
    const int64_t Claimed = ChunkSize;
    const bool Overruns = ChunkSize > S;
    // A chunk never reaches beyond the list that holds it: what it claims beyond is
    // taken as the list's end (a missing pad byte at the very end is common).
    if (ChunkSize > S) {
      ChunkSize = S;
      End = Body + S;
    }
    S = Padded > S ? 0 : S - Padded;

    if (IdIs(Id, "LIST")) {
      char Type[4];
      if (ChunkSize < 4) {
        Fail(DlsBadChunk);
        break;
      }
      if (!ReadExact(Type, 4)) break;
      if (curlist + 1 >= MaxListDepth) {
        LogInfo("DLS: list \"%.4s\" nested deeper than %d lists skipped", Type, MaxListDepth);
      } else {
        const bool IsInstrument = IdIs(Type, "ins ");
        const bool IsRegion = IdIs(Type, "rgn ") || IdIs(Type, "rgn2");
        const size_t RegionsBefore = region.size();
        if (IsInstrument) {
          ++instrnum;
          if (instrnum < numprogs && static_cast<size_t>(instrnum) == instruments.size()) {
            instruments.emplace_back();
            instruments.back().listOffset = Body - 8;
          }
        } else if (IsRegion) {
          FRegionOpen = false;
          FRegionListOffset = Body - 8;
        } else if (IdIs(Type, "wvpl")) {
          FWavePoolSeen = true;
        } else if (IdIs(Type, "wave") || IdIs(Type, "WAVE")) {
          FWaveOpen = false;
        } else if (IdIs(Type, "lart") || IdIs(Type, "lar2")) {
          FArticulationFresh = true;
        }
        WalkDlsList(ChunkSize - 4, Type);
        // An instrument or region whose list overruns its parent was cut short: what it
        // holds cannot be trusted, and it is the parent's last item, so nothing else is lost.
        if (Overruns && error == 0 && (IsInstrument || IsRegion)) {
          const std::string Why = "its list claims " + std::to_string(Claimed) + " bytes; its parent \"" +
                                  std::string(EnclosingList(0), 4) + "\" has " + std::to_string(Room) + " left";
          if (IsInstrument) {
            if (intrument_t* Inst = CurrentInstrument()) SkipInstrument(*Inst, Why);
          } else if (region.size() > RegionsBefore) {
            SkipRegion(region.back(), Why);
          }
        }
        if (IsRegion) FRegionOpen = false;
        if (IdIs(Type, "wave") || IdIs(Type, "WAVE")) FWaveOpen = false;
      }
    } else {
      HandleChunk(Id, ChunkSize);
    }
    if (error != 0) break;
    if (fseeko(fd, End, SEEK_SET) != 0) {
      Fail(DlsBadChunk);
      break;
    }
    FPosition = End;
  }
  --curlist;
}

void TDLSFile::HandleChunk(const char (&Id)[4], int64_t Size) {
  const char(&List)[4] = listoflists[curlist];
  if (IdIs(List, "DLS ")) {
    if (IdIs(Id, "colh")) {
      uint8_t B[4];
      if (!ReadBody(B, Size, 4)) return;
      numprogs = static_cast<int32_t>(std::min<uint32_t>(U32(B), MaxInstruments));
    }
    // "ptbl" is not needed: a region's table index is taken as the wave's position in
    // the pool. "vers" says nothing the conversion uses.
  } else if (IdIs(List, "ins ")) {
    if (IdIs(Id, "insh")) ReadInstrumentHeader(Size);
  } else if (IdIs(List, "rgn ") || IdIs(List, "rgn2")) {
    if (IdIs(Id, "rgnh")) ReadRegionHeader(Size);
    else if (IdIs(Id, "wlnk")) ReadWaveLink(Size);
    else if (IdIs(Id, "wsmp")) ReadRegionSample(Size);
  } else if (IdIs(List, "lart") || IdIs(List, "lar2")) {
    if (IdIs(Id, "art1") || IdIs(Id, "art2")) ReadArticulation(Size);
  } else if (IdIs(List, "wave") || IdIs(List, "WAVE")) {
    if (IdIs(Id, "fmt ")) {
      ReadFormat(Size);
    } else if (IdIs(Id, "data")) {
      if (wave_t* W = CurrentWave()) {
        W->dataOfs = FPosition;
        W->dataSize = Size;
        W->hasData = true;
      }
    } else if (IdIs(Id, "smpl")) {
      ReadSamplerChunk(Size);
    } else if (IdIs(Id, "wsmp")) {
      ReadWaveSample(Size);
    }
  } else if (IdIs(List, "INFO")) {
    if (IdIs(Id, "INAM")) ReadName(Size);
  }
}

void TDLSFile::ReadInstrumentHeader(int64_t Size) {
  if (Size != 12) {
    if (!SkipPart("holds " + std::to_string(Size) + " bytes, not 12")) Fail(DlsBadChunk);
    return;
  }
  uint8_t B[12];
  if (!ReadExact(B, 12)) return;
  intrument_t* Inst = CurrentInstrument();
  if (Inst == nullptr) return;
  const uint32_t Bank = U32(B + 4);
  Inst->numSplits = static_cast<int32_t>(std::min<uint32_t>(U32(B), MaxRegions));
  Inst->bankLo = static_cast<uint16_t>(Bank);
  Inst->bankHi = static_cast<uint16_t>(Bank >> 16);
  Inst->progrm = U32(B + 8);
  Inst->firstSplits = LayerNum + 1;
  Inst->regionsRead = 0;
  Inst->headerSeen = true;
}

void TDLSFile::ReadRegionHeader(int64_t Size) {
  const bool Bad = Size >= 15;
  uint8_t B[14];
  if (!Bad && !ReadBody(B, Size, sizeof B)) return;
  intrument_t* Inst = CurrentInstrument();
  if (Inst == nullptr || !Inst->headerSeen || LayerNum + 1 >= MaxRegions) {
    if (Bad && !SkipPart("holds " + std::to_string(Size) + " bytes, more than 14")) Fail(DlsBadChunk);
    return;
  }
  ++LayerNum;
  region.emplace_back();
  REGION_t& R = region.back();
  R.listOffset = FRegionListOffset;
  ++Inst->regionsRead;
  FRegionOpen = true;
  if (Bad) {
    // The region keeps its place among its instrument's regions, so the ones after it
    // stay where the header counts them, but it never plays.
    SkipPart("holds " + std::to_string(Size) + " bytes, more than 14");
    return;
  }
  R.keyLo = B[0];
  R.keyHi = B[2];
  R.velLo = B[4];
  R.velHi = B[6];
}

void TDLSFile::ReadWaveLink(int64_t Size) {
  if (Size != 12) {
    if (!SkipPart("holds " + std::to_string(Size) + " bytes, not 12")) Fail(DlsBadChunk);
    return;
  }
  uint8_t B[12];
  if (!ReadExact(B, 12)) return;
  if (REGION_t* R = CurrentRegion()) {
    R->sampleIx = U32(B + 8);
    R->linkOffset = FChunkOffset;
  }
}

namespace {

// A "wsmp" chunk up to its first loop: a 20-byte header whose first field gives its own
// size, then 16-byte loop records.
bool ParseWaveSample(const uint8_t* B, int64_t Size, TWaveSample& W) {
  W.UnityNote = U16(B + 4);
  W.FineTune = static_cast<int16_t>(U16(B + 6));
  W.Gain = static_cast<int32_t>(U32(B + 8));
  W.LoopCount = U32(B + 16);
  const int64_t LoopAt = std::max<int64_t>(U32(B), 20);
  W.HasLoop = W.LoopCount > 0 && LoopAt + 16 <= Size;
  return W.HasLoop;
}

}  // namespace

bool TDLSFile::ReadWaveSampleChunk(int64_t Size, TWaveSample& W) {
  uint8_t B[20];
  if (!ReadBody(B, Size, sizeof B)) return false;
  if (ParseWaveSample(B, Size, W)) {
    uint8_t L[16];
    const int64_t LoopAt = std::max<int64_t>(U32(B), 20);
    if (fseeko(fd, FPosition + (LoopAt - 20), SEEK_SET) != 0) {
      Fail(DlsBadChunk);
      return false;
    }
    FPosition += LoopAt - 20;
    if (!ReadExact(L, 16)) return false;
    W.LoopStart = U32(L + 8);
    W.LoopLength = U32(L + 12);
  }
  return true;
}

void TDLSFile::ReadRegionSample(int64_t Size) {
  TWaveSample W;
  if (Size < 20) {
    if (!SkipPart("holds " + std::to_string(Size) + " bytes, less than its 20-byte header")) Fail(DlsBadChunk);
    return;
  }
  if (!ReadWaveSampleChunk(Size, W)) return;
  if (W.LoopCount > 0 && !W.HasLoop) {
    // A loop that is claimed but not there: played unlooped, the region would stop
    // where its instrument means it to sustain.
    if (!SkipPart("claims " + std::to_string(W.LoopCount) + " loops but holds no loop record")) Fail(DlsBadChunk);
    return;
  }
  REGION_t* R = CurrentRegion();
  if (R == nullptr) return;
  R->root = UnityKey(W.UnityNote);
  R->sFineTune = W.FineTune;
  R->dBgain = W.Gain / 655360;
  R->hasloop = W.HasLoop;
  if (W.HasLoop) {
    R->loopStart = W.LoopStart;
    R->loopEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{W.LoopStart} + W.LoopLength, UINT32_MAX));
  }
  R->wsmpDone = true;
}

void TDLSFile::ReadArticulation(int64_t Size) {
  uint8_t B[8];
  if (Size < 8) {
    Skipped.push_back(ChunkPlace() + " skipped: it holds " + std::to_string(Size) +
                      " bytes, less than its 8-byte header");
    return;
  }
  if (!ReadExact(B, 8)) return;
  // The header gives its own size; the blocks follow it.
  const int64_t BlocksAt = std::max<int64_t>(U32(B), 8);
  const uint64_t Count = U32(B + 4);
  if (BlocksAt > Size || Count * 12 > static_cast<uint64_t>(Size - BlocksAt)) {
    // The chunk's size is sound, so the walk can go on past it: only this articulation
    // is lost, and the instrument plays with the default envelopes.
    char Text[160];
    std::snprintf(Text, sizeof Text, "\"%.4s\" chunk at offset %lld skipped: it claims %llu connection blocks, more than its %lld bytes hold",
                  FChunk, static_cast<long long>(FPosition - 16), static_cast<unsigned long long>(Count),
                  static_cast<long long>(Size));
    Skipped.emplace_back(Text);
    return;
  }
  // A list inside a region articulates that region and overrides the instrument's own
  // list, for kits and melodic instruments alike (a piano's regions each carry their own
  // decay and release).
  intrument_t* Inst = CurrentInstrument();
  std::vector<connblock_t>* Target = nullptr;
  const bool InRegion = IdIs(EnclosingList(1), "rgn ") || IdIs(EnclosingList(1), "rgn2");
  if (Inst != nullptr && InRegion) {
    if (REGION_t* R = CurrentRegion()) Target = &R->blocks;
  } else if (Inst != nullptr) {
    Target = &Inst->blocks;
  }
  if (Target == nullptr) return;
  if (BlocksAt > 8) {
    if (fseeko(fd, FPosition + (BlocksAt - 8), SEEK_SET) != 0) {
      Fail(DlsBadChunk);
      return;
    }
    FPosition += BlocksAt - 8;
  }
  std::vector<uint8_t> Bytes(static_cast<size_t>(Count) * 12);
  if (!Bytes.empty() && !ReadExact(Bytes.data(), Bytes.size())) return;
  // A later list replaces an earlier one; several chunks of one list add up.
  if (FArticulationFresh) Target->clear();
  FArticulationFresh = false;
  for (size_t I = 0; I < Count; ++I) {
    const uint8_t* P = Bytes.data() + I * 12;
    Target->push_back({U16(P), U16(P + 2), U16(P + 4), U16(P + 6), static_cast<int32_t>(U32(P + 8))});
  }
}

void TDLSFile::ReadFormat(int64_t Size) {
  if (Size > 18) {
    Fail(DlsBadChunk);
    return;
  }
  uint8_t B[18];
  if (!ReadBody(B, Size, sizeof B)) return;
  if (numSample + 1 >= MaxWaves) return;
  if (LayerNum == -1) {
    // A wave before any region gets a region of its own that covers every key.
    ++LayerNum;
    region.emplace_back();
    REGION_t& R = region.back();
    R.keyLo = R.velLo = 1;
    R.keyHi = R.velHi = 127;
    R.root = 60;
  }
  ++numSample;
  sample.emplace_back();
  wave_t& W = sample.back();
  W.formatTag = U16(B);
  W.channels = U16(B + 2);
  W.rate = U32(B + 4);
  W.bitsPerSample = U16(B + 14);
  FWaveOpen = true;
}

void TDLSFile::ReadWaveSample(int64_t Size) {
  TWaveSample S;
  if (!ReadWaveSampleChunk(Size, S)) return;
  S.FineTune = std::clamp<int16_t>(S.FineTune, -127, 127);
  if (wave_t* W = CurrentWave()) {
    W->wsmp = S;
    W->hasWsmp = true;
  }
}

void TDLSFile::ReadSamplerChunk(int64_t Size) {
  if (Size > 60) {
    Fail(DlsBadChunk);
    return;
  }
  uint8_t B[60];
  if (!ReadBody(B, Size, sizeof B)) return;
  wave_t* W = CurrentWave();
  if (W == nullptr) return;
  W->smpl.UnityNote = U32(B + 12);
  W->smpl.PitchFraction = U32(B + 16);
  W->smpl.HasLoop = U32(B + 28) > 0 && Size >= 52;
  W->smpl.LoopStart = U32(B + 44);
  W->smpl.LoopEnd = U32(B + 48);
  W->hasSmpl = true;
}

void TDLSFile::ReadName(int64_t Size) {
  uint8_t B[19];
  if (!ReadBody(B, Size, sizeof B)) return;
  const std::string Name = Name19(B, static_cast<size_t>(std::min<int64_t>(Size, 19)));
  if (IdIs(EnclosingList(1), "ins ")) {
    if (intrument_t* Inst = CurrentInstrument()) Inst->name = Name;
  } else if (IdIs(EnclosingList(1), "wave")) {
    if (wave_t* W = CurrentWave()) W->name = Name;
  }
}

// ---------------------------------------------------------------------------------------
// Conversion into the hydra tables

bool TDLSFile::DropUnplayableParts() {
  size_t Left = 0;
  for (intrument_t& Inst : instruments) {
    if (Inst.skipped) continue;
    const int64_t Regions = std::max(0, std::min(Inst.numSplits, Inst.regionsRead));
    int64_t Kept = 0;
    for (int64_t I = 0; I < Regions; ++I) {
      REGION_t& R = region[static_cast<size_t>(Inst.firstSplits + I)];
      if (!R.skipped && R.sampleIx != UINT32_MAX && R.sampleIx >= sample.size()) {
        SkipRegion(R, "its \"wlnk\" chunk at " + Offset(R.linkOffset) + " links wave " + std::to_string(R.sampleIx) +
                          "; the pool holds " + std::to_string(sample.size()));
      }
      if (!R.skipped) ++Kept;
    }
    if (Regions > 0 && Kept == 0) SkipInstrument(Inst, "none of its " + std::to_string(Regions) + " regions is left");
    if (!Inst.skipped) ++Left;
  }
  // A bank that never held an instrument is read as it is (it has no presets to offer).
  return Left > 0 || instruments.empty();
}

void TDLSFile::Convert() {
  THydraTables& H = FHydra;

  // Sample headers.
  H.shdr.reserve(sample.size() + 1);
  for (const wave_t& W : sample) {
    sfSample S{};
    CopyName(S.achSampleName, W.name);
    S.dwSampleRate = W.rate;
    S.byOriginalKey = 60;
    S.sfSampleType = W.channels == 2 ? 6 : 1;
    const int64_t Words = W.hasData ? W.dataSize / 2 : 0;
    // Only 16-bit mono PCM plays as it lies in the file; 8-bit bytes or interleaved
    // channels read as 16-bit mono words would be noise or the wrong pitch, so such
    // waves keep their header but no frames and stay silent. Data the 32-bit offset
    // cannot address is treated alike.
    const bool Addressable = W.dataOfs + Words <= int64_t{UINT32_MAX};
    S.dwStart = Addressable ? static_cast<uint32_t>(W.dataOfs) : 0;
    S.dwEnd = S.dwStart;
    if (W.IsPlayable16BitMono() && Addressable) {
      S.dwEnd = static_cast<uint32_t>(W.dataOfs + Words);
    } else if (W.hasData) {
      LogInfo("DLS: wave \"%s\" (format %u, %u channels, %u bits) is not 16-bit mono PCM; it stays silent",
              W.name.c_str(), W.formatTag, W.channels, W.bitsPerSample);
    }
    if (W.hasSmpl) {
      if (W.smpl.HasLoop) {
        S.dwStartloop = W.smpl.LoopStart;
        S.dwEndloop = W.smpl.LoopEnd;
      }
      S.byOriginalKey = UnityKey(W.smpl.UnityNote);
      S.shCorrection = static_cast<int8_t>(std::nearbyint(W.smpl.PitchFraction * 100.0 / 4294967296.0));
    } else if (W.hasWsmp) {
      if (W.wsmp.HasLoop) {
        S.dwStartloop = W.wsmp.LoopStart;
        S.dwEndloop = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{W.wsmp.LoopStart} + W.wsmp.LoopLength, UINT32_MAX));
      }
      S.byOriginalKey = UnityKey(W.wsmp.UnityNote);
      S.shCorrection = static_cast<int8_t>(W.wsmp.FineTune);
    }
    H.shdr.push_back(S);
  }
  {
    sfSample Terminal{};
    CopyName(Terminal.achSampleName, "EOS");
    H.shdr.push_back(Terminal);
  }

  // A region without its own "wsmp" plays as its wave's "wsmp" says, whichever of the
  // two the file lists first; without either it plays the sample header's root, unlooped.
  for (REGION_t& R : region) {
    if (R.wsmpDone) continue;
    if (R.sampleIx < sample.size() && sample[R.sampleIx].hasWsmp) {
      const TWaveSample& W = sample[R.sampleIx].wsmp;
      R.root = UnityKey(W.UnityNote);
      R.sFineTune = W.FineTune;
      R.dBgain = W.Gain / 655360;
      R.hasloop = W.HasLoop;
      R.loopStart = W.LoopStart;
      R.loopEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{W.LoopStart} + W.LoopLength, UINT32_MAX));
    } else if (R.sampleIx < sample.size()) {
      R.root = H.shdr[R.sampleIx].byOriginalKey;
      R.sFineTune = H.shdr[R.sampleIx].shCorrection;
    }
  }

  // Instruments and their zones. Bag and generator indexes are 16-bit: an instrument
  // whose zones would not fit any more is left out with the ones after it.
  const size_t MaxBags = 65535;
  std::vector<sfInstGenList>& Gens = H.igen;
  // Instruments that made it into the tables, in order.
  std::vector<const intrument_t*> Converted;
  for (const intrument_t& Inst : instruments) {
    if (Inst.skipped) continue;
    const bool Drum = Inst.IsDrum();
    const int64_t Regions = std::max(0, std::min(Inst.numSplits, Inst.regionsRead));
    int64_t Zones = 0;
    for (int64_t I = 0; I < Regions; ++I) Zones += region[static_cast<size_t>(Inst.firstSplits + I)].skipped ? 0 : 1;
    if (H.ibag.size() + static_cast<size_t>(Zones) + (Drum ? 0 : 1) > MaxBags) {
      LogInfo("DLS: instruments from %zu on left out: the bank has more zones than a bank can index",
              static_cast<size_t>(&Inst - instruments.data()));
      break;
    }
    sfInst Header{};
    CopyName(Header.achInstName, Inst.name);
    Header.wInstBagNdx = static_cast<uint16_t>(H.ibag.size());
    H.inst.push_back(Header);
    // The instrument's own blocks: a melodic instrument's global zone, or what a kit
    // puts in front of each key's blocks (translated once, not once per key).
    std::vector<sfInstGenList> InstrumentGens;
    AddConnectionBlocks(Inst.blocks.data(), Inst.blocks.size(), InstrumentGens);
    auto AddInstrumentGens = [&] {
      const size_t Room = MaxGenerators - Gens.size();
      Gens.insert(Gens.end(), InstrumentGens.begin(),
                  InstrumentGens.begin() + static_cast<ptrdiff_t>(std::min(InstrumentGens.size(), Room)));
    };
    if (!Drum) {
      // The global zone: the instrument's blocks, which a region's own blocks override.
      H.ibag.push_back({static_cast<uint16_t>(Gens.size()), 0});
      AddInstrumentGens();
    }
    for (int64_t I = 0; I < Regions; ++I) {
      const REGION_t& R = region[static_cast<size_t>(Inst.firstSplits + I)];
      if (R.skipped) continue;
      H.ibag.push_back({static_cast<uint16_t>(Gens.size()), 0});
      // A kit's own blocks apply to every key; the key's own come later and win.
      if (Drum) AddInstrumentGens();
      AddConnectionBlocks(R.blocks.data(), R.blocks.size(), Gens);
      const bool HasWave = R.sampleIx < sample.size();
      AddGen(Gens, MaxGenerators, TGenerator::SampleID, static_cast<int32_t>(std::min<uint32_t>(R.sampleIx, 65535)));
      if (R.keyLo != 0 || R.keyHi != 127) AddGen(Gens, MaxGenerators, TGenerator::KeyRange, RangeAmount(R.keyLo, R.keyHi));
      if (R.velLo != 0 || R.velHi != 127) AddGen(Gens, MaxGenerators, TGenerator::VelRange, RangeAmount(R.velLo, R.velHi));
      const sfSample* WaveHeader = HasWave ? &H.shdr[R.sampleIx] : nullptr;
      if (WaveHeader == nullptr || R.root != WaveHeader->byOriginalKey) {
        AddGen(Gens, MaxGenerators, TGenerator::OverridingRootKey, R.root);
      }
      // The region's tuning ("wsmp", its own or its wave's) over the sample header's.
      const int32_t Detune = R.sFineTune - (WaveHeader ? WaveHeader->shCorrection : 0);
      if (Detune != 0) AddGen(Gens, MaxGenerators, TGenerator::FineTune, Detune);
      if (R.dBgain != 0) {
        AddGen(Gens, MaxGenerators, TGenerator::InitialAttenuation,
               static_cast<int32_t>(std::clamp<int64_t>(-10LL * R.dBgain, -32768, 32767)));
      }
      AddGen(Gens, MaxGenerators, TGenerator::SampleModes, R.hasloop ? 1 : 0);
      if (R.hasloop) {
        // Loop points of the region relative to the sample header's, split into the
        // fine offset (remainder of 32768, sign of the difference) and the coarse one.
        const int64_t HeaderStart = WaveHeader ? WaveHeader->dwStartloop : 0;
        const int64_t HeaderEnd = WaveHeader ? WaveHeader->dwEndloop : 0;
        auto AddOffset = [&](int64_t Difference, uint16_t Fine, uint16_t Coarse) {
          AddGen(Gens, MaxGenerators, Fine, static_cast<int32_t>(Difference % 32768));
          const int64_t Quotient = std::clamp<int64_t>(Difference / 32768, -32768, 32767);
          if (Quotient != 0) AddGen(Gens, MaxGenerators, Coarse, static_cast<int32_t>(Quotient));
        };
        AddOffset(int64_t{R.loopStart} - HeaderStart, TGenerator::StartloopAddrsOffset, TGenerator::StartloopAddrsCoarseOffset);
        AddOffset(int64_t{R.loopEnd} - HeaderEnd, TGenerator::EndloopAddrsOffset, TGenerator::EndloopAddrsCoarseOffset);
      }
    }
    Converted.push_back(&Inst);
  }
  H.ibag.push_back({static_cast<uint16_t>(Gens.size()), 0});
  Gens.push_back({0, 0});
  H.imod.push_back({});
  {
    sfInst Terminal{};
    CopyName(Terminal.achInstName, "EOI");
    Terminal.wInstBagNdx = static_cast<uint16_t>(H.ibag.size() - 1);
    H.inst.push_back(Terminal);
  }

  // One preset per instrument, playing it through its only zone.
  std::unordered_map<uint32_t, int> LastBankOfProgram;
  for (size_t I = 0; I < Converted.size(); ++I) {
    const intrument_t& Inst = *Converted[I];
    int Bank;
    if (Inst.IsDrum()) {
      Bank = 128;
    } else if (Inst.bankLo <= 128) {
      Bank = Inst.bankLo;
    } else {
      // A bank select MSB: variations of a program take the banks after the nearest
      // earlier instrument of that program.
      auto Earlier = LastBankOfProgram.find(Inst.progrm);
      Bank = Earlier == LastBankOfProgram.end() || Earlier->second + 1 > 128 ? 1 : Earlier->second + 1;
    }
    LastBankOfProgram[Inst.progrm] = Bank;
    sfPresetHeader P{};
    CopyName(P.achPresetName, Inst.name);
    P.wPreset = static_cast<uint16_t>(Inst.progrm);
    P.wBank = static_cast<uint16_t>(Bank);
    P.wPresetBagNdx = static_cast<uint16_t>(I);
    H.phdr.push_back(P);
    H.pbag.push_back({static_cast<uint16_t>(I), 0});
    H.pgen.push_back({TGenerator::Instrument, static_cast<uint16_t>(I)});
  }
  {
    sfPresetHeader Terminal{};
    CopyName(Terminal.achPresetName, "EOP");
    Terminal.wPresetBagNdx = static_cast<uint16_t>(Converted.size());
    H.phdr.push_back(Terminal);
  }
  H.pbag.push_back({static_cast<uint16_t>(Converted.size()), 0});
  H.pgen.push_back({0, 0});
  H.pmod.push_back({});
}

void ReadDlsBank(TSf2Riff& Bank, THydraTables& Hydra) {
  std::error_code Error;
  const std::filesystem::path Absolute = std::filesystem::absolute(Bank.FileName, Error);
  if (!Error) Bank.FileName = Absolute.lexically_normal().string();
  TDLSFile Reader(Hydra);
  // The result code only matters for the debug log: a failed read leaves the tables
  // empty and the bank without presets.
  const int32_t Result = Reader.ReadFile(Bank.FileName);
  if (Result != DlsOk) {
    LogInfo("DLS: \"%s\" not read (code %d, chunk \"%.4s\", offset %lld)", Bank.FileName.c_str(), Result,
            Reader.ErrorChunk, static_cast<long long>(Reader.ErrorOffset));
    char Text[160];
    const char* What = Result == DlsShortRead  ? "the file ends inside"
                       : Result == DlsNotRiff  ? "not a DLS file: no RIFF form in"
                       : Result == DlsCannotOpen ? "cannot read"
                                                 : "malformed";
    std::snprintf(Text, sizeof Text, "%s chunk \"%.4s\" at offset %lld", What, Reader.ErrorChunk,
                  static_cast<long long>(Reader.ErrorOffset));
    Bank.LoadFailure = Reader.ErrorReason.empty() ? std::string(Text) : Reader.ErrorReason;
  }
  Bank.LoadWarnings = std::move(Reader.Skipped);
  Bank.FileType = BankFileDls;
  Bank.SampleFPos = 0;
}
