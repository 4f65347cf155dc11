// Builds SoundFont 2 files in memory for tests: samples, instruments and presets described
// as plain data become a complete RIFF "sfbk" file, so each edge case gets a tiny bank.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "banks/generators.h"
#include "tests/support/riff_bytes.h"

struct TSf2Gen {
  uint16_t Oper;  // a TGenerator, or any number for hostile files
  uint16_t Amount;  // raw 16-bit amount (use Sf2Range or static_cast<uint16_t>(int16_t))
};

struct TSf2Mod {
  uint16_t SrcOper;
  uint16_t DestOper;
  int16_t Amount;
  uint16_t AmtSrcOper = 0;
  uint16_t TransOper = 0;
};

struct TSf2Zone {
  std::vector<TSf2Gen> Gens;  // written in this order (terminal sampleID/instrument last if you want a valid file)
  std::vector<TSf2Mod> Mods;
};

struct TSf2Sample {
  std::string Name;
  std::vector<int16_t> Frames;
  uint32_t LoopStart = 0;  // frames from the sample's first frame
  uint32_t LoopEnd = 0;
  uint32_t SampleRate = 44100;
  uint8_t OriginalKey = 60;
  int8_t Correction = 0;
  uint16_t Link = 0;
  uint16_t Type = 1;  // 1 mono, 2 right, 4 left
};

struct TSf2Instrument {
  std::string Name;
  std::vector<TSf2Zone> Zones;
};

struct TSf2Preset {
  std::string Name;
  uint16_t Program = 0;
  uint16_t Bank = 0;
  std::vector<TSf2Zone> Zones;
};

// Amount of a key or velocity range generator.
constexpr uint16_t Sf2Range(uint8_t Lo, uint8_t Hi) { return static_cast<uint16_t>(Lo | (Hi << 8)); }
// Amount of a signed generator.
constexpr uint16_t Sf2Amount(int Value) { return static_cast<uint16_t>(static_cast<int16_t>(Value)); }

class TSf2Writer {
public:
  std::vector<TSf2Sample> Samples;
  std::vector<TSf2Instrument> Instruments;
  std::vector<TSf2Preset> Presets;
  uint16_t VersionMajor = 2;
  uint16_t VersionMinor = 1;
  std::string BankName = "Fixture";
  // Extra bytes of silence appended to the "smpl" chunk (for load-time benchmarks).
  uint64_t PaddingBytes = 0;

  // Adds a mono sample and returns its index.
  uint16_t AddSample(const TSf2Sample& Sample);
  // Adds an instrument with one zone per (sample index, extra generators) and returns its index.
  uint16_t AddInstrument(const TSf2Instrument& Instrument);
  uint16_t AddPreset(const TSf2Preset& Preset);

  // The complete file. Samples are stored one after the other in "smpl", each followed by
  // 46 zero frames as the format asks, with shdr positions relative to the chunk.
  std::vector<uint8_t> Build() const;
  // The pieces Build() puts together, for tests that arrange a file by hand: the INFO
  // sub-chunks, the "smpl" data and the nine hydra chunks.
  std::vector<uint8_t> InfoChunks() const;
  std::vector<uint8_t> SampleData() const;
  std::vector<uint8_t> HydraChunks() const;
  // Writes Build() to Path.
  void WriteFile(const std::string& Path) const;
};

// A looped square wave, 100 frames per period (441 Hz at the root key 60).
TSf2Sample LoopedTone(int16_t Amplitude = 8000);
// A bank with one preset, 0:0 "Tone": the looped tone over every key, released over
// ReleaseTc timecents.
TSf2Writer ToneBank(int16_t Amplitude = 8000, int16_t ReleaseTc = -1200);

// ToneBank with these presets (name, bank, program) in place of "Tone", all playing the tone.
struct TTonePreset {
  std::string Name;
  uint16_t Bank;
  uint16_t Program;
};
TSf2Writer ToneBank(const std::vector<TTonePreset>& Presets);

// A fresh temporary folder for one test, removed with the object.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

