// Builds DLS (Downloadable Sounds) files in memory for tests: waves, instruments, regions
// and articulations described as plain data become a RIFF "DLS " file, so each edge case
// of the DLS reader gets a tiny bank. The pieces are available on their own for tests
// that put a malformed file together by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TDlsConnection {
  uint16_t Source = 0;
  uint16_t Control = 0;
  uint16_t Destination = 0;
  uint16_t Transform = 0;
  int32_t Scale = 0;  // 16.16 fixed point: whole units times 65536
};

struct TDlsLoop {
  uint32_t Start = 0;   // frames
  uint32_t Length = 0;  // frames
};

// A "wsmp" chunk.
struct TDlsWaveSample {
  uint16_t UnityNote = 60;
  int16_t FineTune = 0;
  int32_t Gain = 0;  // 1/655360 dB (-6 dB is -6 * 655360)
  std::optional<TDlsLoop> Loop;
};

// A RIFF WAVE "smpl" chunk with at most one loop.
struct TDlsSampler {
  uint32_t UnityNote = 60;
  uint32_t PitchFraction = 0;  // of a semitone, in units of 1/2^32
  std::optional<TDlsLoop> Loop;  // written as start and end = start + length
};

struct TDlsWave {
  std::string Name;
  std::vector<int16_t> Frames;  // written as 16-bit little-endian words
  std::vector<uint8_t> RawData; // written instead of Frames when not empty
  uint32_t SampleRate = 22050;
  uint16_t FormatTag = 1;
  uint16_t Channels = 1;
  uint16_t BitsPerSample = 16;
  std::optional<TDlsWaveSample> Sample;
  std::optional<TDlsSampler> Sampler;
};

struct TDlsRegion {
  uint16_t KeyLo = 0, KeyHi = 127, VelLo = 0, VelHi = 127;
  uint32_t Wave = 0;  // table index
  std::optional<TDlsWaveSample> Sample;       // the region's own "wsmp"
  std::vector<TDlsConnection> Connections;    // region "lart", written when not empty
};

struct TDlsInstrument {
  std::string Name;
  uint32_t Bank = 0;     // the locale's bank word: LSB bits 0..6, MSB bits 8..14, bit 31 drums
  uint32_t Program = 0;
  std::vector<TDlsRegion> Regions;
  std::vector<TDlsConnection> Connections;    // instrument "lart", written when not empty
  std::optional<uint32_t> DeclaredRegions;    // "insh" region count; the real count when absent
};

constexpr uint32_t DlsDrumBank = 0x80000000u;
// Scale of a connection block for a whole-unit value.
constexpr int32_t DlsScale(int32_t Units) { return Units * 65536; }

class TDlsWriter {
public:
  std::vector<TDlsWave> Waves;
  std::vector<TDlsInstrument> Instruments;
  std::optional<uint32_t> DeclaredInstruments;  // "colh" count; the real count when absent
  bool WavePoolFirst = false;                   // write the wave pool before the instruments

  uint32_t AddWave(const TDlsWave& Wave);
  uint32_t AddInstrument(const TDlsInstrument& Instrument);

  // The complete file.
  std::vector<uint8_t> Build() const;
  // Its pieces: the "colh" chunk, the "lins" list, the "ptbl" chunk and the "wvpl" list.
  std::vector<uint8_t> CollectionHeader() const;
  std::vector<uint8_t> InstrumentList() const;
  std::vector<uint8_t> PoolTable() const;
  std::vector<uint8_t> WavePool() const;
  void WriteFile(const std::string& Path) const;
};

// Single pieces for hand-made files.
std::vector<uint8_t> DlsWaveSampleChunk(const TDlsWaveSample& Sample);
std::vector<uint8_t> DlsArticulationChunk(const std::vector<TDlsConnection>& Connections);
std::vector<uint8_t> DlsInstrumentListItem(const TDlsInstrument& Instrument);
std::vector<uint8_t> DlsWaveListItem(const TDlsWave& Wave);
// RIFF "DLS " around Body (which starts with the first chunk after the form type).
std::vector<uint8_t> DlsForm(const std::vector<uint8_t>& Body);

// Small valid DLS banks that reach the reader's main paths: instrument and region
// articulation over the whole translation table, a drum kit, bank MSB variations, wave
// and region "wsmp" chunks, a sampler chunk, loop offsets beyond 32768 frames, waves that
// stay silent (8-bit, two channels) and a wave pool in front of the instruments. They seed
// the DLS fuzz corpus. Each is (file name, content).
std::vector<std::pair<std::string, std::vector<uint8_t>>> DlsFuzzSeeds();
