// The bank model: one loaded SoundFont 2 or DLS bank (TSf2Riff) and the preset,
// instrument and sample records hanging below it.
//
// Thread contract: a bank is built on one thread inside its constructor. Afterwards the
// model is read without locks by the user interface, the MIDI thread and the block
// thread; the only later changes are a sample's wave data going from absent to loaded once
// (GetRSampleDataWav, under the bank's own lock), a preset's SampleDataReady going from
// false to true once (preset_sample_data.h) and IsGM, which the user interface may toggle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "banks/generators.h"

struct THydraTables;

struct rangesType {
  uint8_t byLo;
  uint8_t byHi;
};

// The standard's 16-bit generator amount.
union genAmountType {
  rangesType ranges;
  int16_t shAmount;
  uint16_t wAmount;
};

#pragma pack(push, 1)
struct sfInstGenListX {
  bool defined;
  genAmountType genAmount;
};
#pragma pack(pop)
static_assert(sizeof(sfInstGenListX) == 3);

constexpr int GeneratorCount = TGenerator::Count;  // SoundFont generator numbers 0..58
// One slot per generator number.
using sfInstGenListArr = std::array<sfInstGenListX, GeneratorCount>;

// A compiled modulator. Sources are bytes: bits 0..6 the index, bit 7 set for a MIDI
// controller. Curve codes 0..15: 4 * type + 2 * polarity + direction.
struct TCCModulator {
  int16_t Amount;
  uint8_t GenOp;    // destination generator
  uint8_t Source1;  // primary source
  uint8_t Curve1;
  uint8_t Source2;  // amount source
  uint8_t Curve2;
  bool operator==(const TCCModulator&) const = default;
};

class TSf2Riff;

// One sample header.
class RSampleData {
public:
  uint32_t NumSamples = 0;  // frames
  uint32_t Startloop = 0;   // frames from the sample's first frame
  uint32_t Endloop = 0;     // frames from the sample's first frame
  uint32_t SampleRate = 0;  // Hz
  uint32_t FileOfs = 0;     // SoundFont: first frame within "smpl"; DLS: byte offset in the file
  std::string SName;        // single-byte text as in the file (see SingleByteToUtf8)
  uint16_t Indx = 0;
  int8_t Correction = 0;    // cents
  RSampleData* SampleLink = nullptr;
  uint16_t SampleType = 0;  // 1 mono, 2 right, 4 left, 8 linked, 0x8001.. ROM
  uint8_t OriginalKey = 0;
  // Set by the builder when the header's data lies outside the bank's sample data; such
  // a sample never loads and never sounds.
  bool DataOutOfRange = false;

  // The 16-bit frames once loaded, else nullptr; NumSamples frames long.
  // Thread: any (acquire pairs with the loader's release).
  const int16_t* Wave() const noexcept { return FWave.load(std::memory_order_acquire); }

private:
  friend class TSf2Riff;
  std::unique_ptr<int16_t[]> FWaveStore;
  std::atomic<const int16_t*> FWave{nullptr};
};

class RInstData;

// One instrument zone ("split"); entry 0 of an instrument is its global zone.
struct RInstGenList {
  RSampleData* iSampleData = nullptr;
  uint16_t numIGENS = 0;
  uint16_t numIMODS = 0;
  sfInstGenListArr igens{};  // merged with the instrument's global zone
  std::vector<TCCModulator> CCModulatorArray;
  int32_t StartOffs = 0;  // frames from the sample's start
  int32_t EndOffs = 0;    // frames added to the sample's length
  int32_t StartLoop = 0;  // frames from the sample's start
  int32_t EndLoop = 0;    // frames from the sample's start
  uint8_t LoopType = 0;   // low byte of sampleModes; 0 = no loop
  int16_t RootKey = 0;
  float InitAttenuation = 1.0f;  // linear gain
};

class RInstData {
public:
  TSf2Riff* Sf2 = nullptr;
  uint16_t IIndx = 0;
  std::string IName;
  std::vector<RInstGenList> SplitIGENs;  // entry 0 = global zone; size() is numSplits
};

// One preset zone ("layer"); entry 0 of a preset is its global zone.
struct RPresetLayersData {
  uint16_t numPGens = 0;
  uint16_t numPMods = 0;
  uint16_t Dup = 0;  // identical zones this one stands for
  RInstData* instData = nullptr;
  rangesType keyRan{0, 127};
  rangesType velRan{0, 127};
  sfInstGenListArr pgens{};
  float InitAttenuationF = 1.0f;  // linear gain
  std::vector<TCCModulator> CCModulatorArray;
};

class RPresetData {
public:
  TSf2Riff* Sf2 = nullptr;
  std::string PresetName;
  uint8_t Bank = 0;    // 0..127 melodic, 128 percussion
  uint8_t Preset = 0;  // MIDI program
  std::vector<RPresetLayersData> Layers;  // entry 0 = global zone; size() is numLayers
  // Set once every sample of the preset has been loaded (or found unreadable) by
  // LoadPresetSampleData; a real-time render thread starts notes only from such presets.
  std::atomic<bool> SampleDataReady{false};
};

// One line of GetPresetNames / GetPresetNamesOnly with its preset attached.
struct TPresetNameLine {
  std::string Text;
  RPresetData* Preset;
};

// Raised when a bank cannot be built at all (a preset zone naming a missing instrument).
class EBankLoadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum : uint8_t { BankFileNone = 0, BankFileSf2 = 1, BankFileDls = 3, BankFileFailed = 255 };

class TSf2Riff {
public:
  // Loads the bank; see FileType and AllPresets for the outcome. User-facing errors have
  // been reported through the message sink before it returns. Throws EBankLoadError when
  // the model cannot be built. Thread: any; loads are serialised process-wide.
  explicit TSf2Riff(const std::string& aFileName);
  ~TSf2Riff();
  TSf2Riff(const TSf2Riff&) = delete;
  TSf2Riff& operator=(const TSf2Riff&) = delete;

  std::optional<std::vector<std::unique_ptr<RPresetData>>> AllPresets;  // absent when failed
  std::optional<std::vector<std::unique_ptr<RInstData>>> AllInsts;
  std::optional<std::vector<std::unique_ptr<RSampleData>>> AllSamples;
  std::string FileName;
  uint8_t FileType = BankFileNone;
  int64_t SampleChunkSize = 0;  // bytes of "smpl"
  uint32_t SampleFPos = 0;      // file offset of the "smpl" data; 0 for DLS
  std::atomic<bool> IsGM{false};
  // Why the load failed or found no presets, when the reader knows and has not told the
  // user itself (for example "the file ends at offset 312, inside the INFO list");
  // empty otherwise.
  std::string LoadFailure;
  // Parts of the file that were skipped while the rest loaded, one line each (chunk and
  // offset, and why).
  std::vector<std::string> LoadWarnings;

  // Thread: any.
  int32_t GetPresetNames(std::vector<TPresetNameLine>& List, bool DrumsOnly) const;
  void GetPresetNamesOnly(std::vector<TPresetNameLine>& List) const;
  std::string GetPresetName(uint16_t B, uint16_t P) const;

  // Preset lookup with the bank fallbacks; PD is the single preset of a one-preset bank
  // even when the search fails. Thread: any (may load sample data from the file).
  bool GetRPresetData(uint16_t Bank, uint16_t Preset, bool GetSampleData, RPresetData*& PD,
                      bool BankOptional);
  // The sample numbered Index, or nullptr; loads its data first when GetWaveData.
  RSampleData* GetRSampleData(int32_t Index, bool GetWaveData);
  // Makes sure SD's wave data is loaded; false when it could not be. Thread: any.
  bool GetRSampleDataWav(RSampleData* SD);

  // Builds the three lists from filled hydra tables; used by the readers.
  void BuildBankModel(THydraTables& Hydra);

private:
  std::mutex FSampleLoadLock;
};

// Minimum, maximum and default of each generator (16-bit values).
struct TGeneratorLimit {
  int16_t Min;
  int16_t Max;
  int16_t Default;
};
extern const std::array<TGeneratorLimit, GeneratorCount> GeneratorLimits;

// Clamps Amount into generator Generator's limits.
void ClampToGeneratorLimits(int Generator, int32_t& Amount) noexcept;

// The layer's generator G when defined (ranges 43/44 default to 0..127). Thread: any.
bool GetLayerGenerator(const RPresetLayersData& Layer, int G, genAmountType& Amount) noexcept;

// Modulator collectors for voice creation; the lists hold references into the bank or to
// the constant default modulators and are cleared first. Thread: block thread.
void CollectPresetModulators(const RPresetLayersData& Layer,
                             std::vector<const TCCModulator*>& List,
                             const RPresetLayersData& GlobalLayer);
int CollectNoteModulators(const RInstGenList& Split, std::vector<const TCCModulator*>& List,
                          const RInstGenList& GlobalSplit);
int CollectControllerModulators(const RInstGenList& Split,
                                std::vector<const TCCModulator*>& List,
                                const RInstGenList& GlobalSplit);

// The five default modulators added at note time.
extern const TCCModulator DefaultModVelToAttenuation;
extern const TCCModulator DefaultModVelToFilterFc;
extern const TCCModulator DefaultModWheelToVibrato;
extern const TCCModulator DefaultModPressureToVibrato;
extern const TCCModulator DefaultModPitchWheelToFineTune;

// Controller numbers that SoundFont modulators may not take as a source.
bool IsReservedController(int Controller) noexcept;

// Names in banks are single-byte text; the interface shows them as UTF-8 (Windows-1252).
std::string SingleByteToUtf8(std::string_view Text);
