// The Downloadable Sounds reader: walks a RIFF "DLS " file (levels 1 and 2) and converts
// its instruments, regions, articulations and wave pool into the SoundFont hydra tables,
// so DLS banks go through the same builder and play through the same engine as
// SoundFont banks.
//
// Every DLS instrument becomes one preset with a single zone playing one instrument; every
// region becomes one instrument zone; every wave becomes one sample header whose frames
// are read later, on demand, from the DLS file itself (FileType 3: the header's start is
// a byte offset into the file). Connection blocks become generators through a fixed
// table; no modulators are produced.
//
// A DLS file is untrusted input: every chunk is bounded by the list it sits in (and the
// top-level form by the file), counts are bounded by the bytes that carry them, and what
// is kept grows only with what the file really holds.
//
// Thread contract: one TDLSFile serves one read on one thread (inside the bank's load).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "banks/hydra.h"

class TSf2Riff;

// One connection block (12 bytes in the file).
struct connblock_t {
  uint16_t source;
  uint16_t ctrl;
  uint16_t dest;
  uint16_t trans;
  int32_t scale;
};

// One DLS instrument as read ("insh" plus its instrument-level articulation and name).
struct intrument_t {
  uint16_t bankLo = 0;        // MIDI bank LSB in bits 0..6, MSB in bits 8..14
  uint16_t bankHi = 0;        // bit 15 marks a drum instrument
  uint32_t progrm = 0;        // MIDI program
  int32_t firstSplits = 0;    // index of its first region
  int32_t numSplits = 0;      // region count the header declares
  int32_t regionsRead = 0;    // regions the file really holds for it (after its header)
  bool headerSeen = false;    // an "insh" was read for it
  bool skipped = false;       // a bad part: left out of the bank (and said so)
  int64_t listOffset = 0;     // file offset of its "ins " list
  std::vector<connblock_t> blocks;  // instrument-level articulation
  std::string name;           // at most 19 characters

  bool IsDrum() const { return (bankHi & 0x8000) != 0; }
};

// One region ("rgnh", "wlnk", "wsmp" and its own articulation).
struct REGION_t {
  uint32_t sampleIx = UINT32_MAX;  // wave index from "wlnk"; none until one is read
  uint8_t keyLo = 0, keyHi = 0, velLo = 0, velHi = 0;
  uint8_t root = 60;     // unity note
  int16_t sFineTune = 0; // cents, from the region's "wsmp" (or its wave's)
  int32_t dBgain = 0;    // whole decibels
  bool hasloop = false;
  uint32_t loopStart = 0;  // frames
  uint32_t loopEnd = 0;    // frames; start + length
  bool wsmpDone = false;   // the region has its own "wsmp"
  bool skipped = false;    // a bad part: left out of its instrument (and said so)
  int64_t listOffset = 0;  // file offset of its "rgn " or "rgn2" list
  int64_t linkOffset = 0;  // file offset of its "wlnk" chunk
  std::vector<connblock_t> blocks;
};

// The parts of a "wsmp" chunk the conversion uses (its first loop only).
struct TWaveSample {
  uint16_t UnityNote = 60;
  int16_t FineTune = 0;   // cents
  int32_t Gain = 0;       // 1/655360 dB
  uint32_t LoopCount = 0; // as the chunk claims
  bool HasLoop = false;
  uint32_t LoopStart = 0;
  uint32_t LoopLength = 0;
};

// The parts of a RIFF WAVE "smpl" chunk the conversion uses (its first loop only).
struct TSamplerChunk {
  uint32_t UnityNote = 60;
  uint32_t PitchFraction = 0;  // of a semitone, in units of 1/2^32
  bool HasLoop = false;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
};

// One wave of the pool.
struct wave_t {
  int64_t dataOfs = 0;    // file offset of the "data" bytes
  int64_t dataSize = 0;   // bytes
  bool hasData = false;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;      // Hz
  uint16_t bitsPerSample = 0;
  std::string name;       // at most 19 characters
  bool hasWsmp = false;
  TWaveSample wsmp;
  bool hasSmpl = false;
  TSamplerChunk smpl;

  // Only 16-bit PCM mono data can be played as it lies in the file.
  bool IsPlayable16BitMono() const { return formatTag == 1 && bitsPerSample == 16 && channels <= 1; }
};

// Result codes of TDLSFile::ReadFile.
enum : int32_t {
  DlsOk = 0,
  DlsCannotOpen = -1,   // the file exists but cannot be opened
  DlsBadChunk = -2,     // a read failed or a chunk has an impossible size
  DlsShortRead = -3,    // a read returned fewer bytes than asked
  DlsNotRiff = -4,      // the file is missing or is not a RIFF file
};

class TDLSFile {
public:
  // Items beyond these are skipped.
  static constexpr int32_t MaxRegions = 65535;
  static constexpr int32_t MaxWaves = 65535;
  static constexpr int32_t MaxInstruments = 65535;
  static constexpr size_t MaxGenerators = 65535;  // converted records, terminal excluded
  static constexpr int MaxListDepth = 11;

  explicit TDLSFile(THydraTables& Hydra) : FHydra(Hydra) {}
  ~TDLSFile();
  TDLSFile(const TDLSFile&) = delete;
  TDLSFile& operator=(const TDLSFile&) = delete;

  // Reads filename and, on success, fills the hydra tables; returns 0 or a negative code
  // (above). After an error the hydra tables are left empty.
  int32_t ReadFile(const std::string& filename);

  int32_t instrnum = -1;   // instrument being read; a count after a successful read
  int32_t numprogs = 0;    // instrument count from "colh"
  int32_t error = 0;       // first error code
  int32_t res = 0;         // bytes delivered by the last read
  int32_t LayerNum = -1;   // region being read; a count after a successful read
  int32_t numSample = -1;  // wave being read; a count after a successful read
  // Where the first error was met: the chunk being read and the file offset.
  char ErrorChunk[4] = {'R', 'I', 'F', 'F'};
  int64_t ErrorOffset = 0;
  // Why, when the chunk and offset alone do not say it (empty otherwise).
  std::string ErrorReason;
  // Parts skipped while the rest of the file loads: one line each, with chunk and offset.
  std::vector<std::string> Skipped;
  std::vector<intrument_t> instruments;
  std::vector<REGION_t> region;
  std::vector<wave_t> sample;

private:
  int32_t ReadForm();
  void WalkDlsList(int64_t Size, const char (&ListType)[4]);
  void HandleChunk(const char (&Id)[4], int64_t Size);
  void ReadInstrumentHeader(int64_t Size);
  void ReadRegionHeader(int64_t Size);
  void ReadWaveLink(int64_t Size);
  void ReadRegionSample(int64_t Size);
  // Reads a "wsmp" chunk (header and first loop) into W; false when reading must stop.
  bool ReadWaveSampleChunk(int64_t Size, TWaveSample& W);
  void ReadArticulation(int64_t Size);
  void ReadFormat(int64_t Size);
  void ReadWaveSample(int64_t Size);
  void ReadSamplerChunk(int64_t Size);
  void ReadName(int64_t Size);
  bool ReadBody(void* Buffer, int64_t Size, size_t Wanted);
  bool ReadExact(void* Buffer, size_t Count);
  void Fail(int32_t Code);
  // Leaves out the region or instrument that holds the chunk being read, when the walk
  // can go on past it; false when no such part holds it (the file is then malformed).
  bool SkipPart(const std::string& Reason);
  // The chunk being read, for a warning: "\"wlnk\" chunk at offset N".
  std::string ChunkPlace() const;
  void SkipRegion(REGION_t& R, const std::string& Reason);
  void SkipInstrument(intrument_t& Inst, const std::string& Reason);
  // Regions whose wave link points beyond the pool, and instruments left without a
  // region; false when no instrument is left to play.
  bool DropUnplayableParts();
  void Convert();

  intrument_t* CurrentInstrument();
  REGION_t* CurrentRegion();
  wave_t* CurrentWave();
  const char* EnclosingList(int Outward) const;

  THydraTables& FHydra;
  std::FILE* fd = nullptr;
  int64_t FPosition = 0;
  int64_t FFileSize = 0;
  char listoflists[MaxListDepth][4] = {};
  int8_t curlist = -1;
  char FChunk[4] = {'R', 'I', 'F', 'F'};  // identifier of the chunk being read
  int64_t FChunkOffset = 0;               // file offset of its header
  int64_t FRegionListOffset = 0;          // file offset of the innermost region list
  bool FWavePoolSeen = false;
  // Chunks that belong to one region or one wave apply only inside the list that started
  // it, so a list that lacks its header chunk cannot change its neighbour.
  bool FRegionOpen = false;
  bool FWaveOpen = false;
  bool FArticulationFresh = false;  // the next art chunk replaces the target's blocks
};

// Appends the generators that Count connection blocks translate to, in block order, to
// Gens, never letting Gens grow beyond Limit records. Exposed for tests.
void AddConnectionBlocks(const connblock_t* Blocks, size_t Count, std::vector<sfInstGenList>& Gens,
                         size_t Limit = TDLSFile::MaxGenerators);

// Loads Bank.FileName (made absolute) as a DLS file into Hydra and marks the bank as a
// DLS bank (FileType 3, sample data addressed by file offset). A failed read leaves the
// tables empty, so the bank comes out without presets; the user sees no message here.
void ReadDlsBank(TSf2Riff& Bank, THydraTables& Hydra);
