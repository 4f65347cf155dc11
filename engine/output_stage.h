// The output stage: what the block thread does with a rendered block once the workers are
// done, from the workers' per-channel float buffers to 16-bit stereo frames.
//
// Signal flow, once per block:
//
//   workers' channel buffers ─ collect ─ per channel: x volume x expression x pan gain
//     ─ sum of the 16 channels (channel 0 holds the mix) ─ plate reverb (when on)
//     ─ VST chain: "Chorus VST" slot, then "Reverb VST" slot (when any is loaded)
//     ─ x DeviceGain x MasterGain x VolLeft / VolRight ─ round, clip to 16 bits ─ frames
//   and the unclipped peak of each side goes to the level meters.
//
// Values stay float in 16-bit sample units (32767 = full scale) until the final rounding.
// Volume, expression and pan ramp per sample (see channel_state.h), so the channel gains
// are applied per sample; channels that never had a note are skipped.
//
// Thread contract: TOutputStage is owned by the engine. Its configuration fields are set
// while no block is being produced (engine start); every block operation runs on the
// block thread while the workers wait; FlushVstTails runs at shutdown after the last
// block. MasterGain, VolLeft and VolRight come from the engine settings and are read once
// per block, so a change from the user interface acts on the next block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "effects/vst/vst_chain_effect.h"
#include "engine/audio_output.h"
#include "engine/channel_state.h"
#include "engine/meter_listener.h"
#include "voice/engine_shared.h"

class TMVerb;
struct TEngineSettings;

// One worker's two output sides (16 slices of MaxBlockSize, slice c for channel c).
struct TWorkerBuffers {
  TOutBufferArr* L = nullptr;
  TOutBufferArr* R = nullptr;
};

using TChannelFlags = std::array<bool, MidiChannels>;

// One channel's gain step over Frames samples in place: each sample is multiplied by
// volume x expression x the pan side's gain as they stand before that sample, then the
// three ramps advance by one sample. A zero sample is left alone (but the ramps still
// advance). Thread: block thread.
void ApplyChannelGain(float* Left, float* Right, uint32_t Frames, TSmoothedValue& Volume,
                      TSmoothedValue& Expression, TChannelPan& Pan) noexcept;

// Rounds a gained sample to the nearest integer, ties to even, saturating at the 32-bit
// range; NaN gives 0. Thread: any.
int32_t RoundOutputSample(float Value) noexcept;

// Limits a rounded sample to -32768..32767. Thread: any.
int16_t ClipToShort(int32_t Value) noexcept;

class TOutputStage {
public:
  // Settings supplies MasterGain, VolLeft and VolRight; Channels the channel volume,
  // expression and pan (those of the engine that owns the stage). Both must outlive it.
  TOutputStage(const TEngineSettings& Settings, TChannelState& Channels);
  TOutputStage(const TOutputStage&) = delete;
  TOutputStage& operator=(const TOutputStage&) = delete;

  // Configuration, set at engine start before the first block.
  uint32_t MeterInterval = 16;     // blocks between meter updates; below 1 reads as 1
  float DeviceGain = 1.0f;         // output device trim (linear)
  bool ReverbOn = false;           // run Reverb over the mix
  TMVerb* Reverb = nullptr;        // not owned; must outlive the engine run
  TVstChainEffect* ChorusVst = nullptr;  // "Chorus VST" slot, not owned
  TVstChainEffect* ReverbVst = nullptr;  // "Reverb VST" slot, not owned
  bool AnyVstEffect = false;       // a slot is set; decides whether the chain runs at all
  TMeterListener* Listener = nullptr;    // not owned; nullptr shows nothing

  // Sets both slots and AnyVstEffect (true when either is set). Thread: engine start.
  void SetVstSlots(TVstChainEffect* Chorus, TVstChainEffect* Reverb) noexcept;

  // Clears the meter history and index and restarts the meter countdown; zeroes the peaks
  // and the channel buffers. Thread: engine start.
  void Start() noexcept;

  // Peak absolute output of the last block written, in 16-bit units, before clipping
  // (a clipped block shows how far beyond full scale it went). Block thread.
  float maxLevelL = 0.0f;
  float maxLevelR = 0.0f;

  // The engine's per-channel mixing buffers: channel c's samples are at
  // [c * MaxBlockSize, c * MaxBlockSize + BlockSize). After MixChannels channel 0 holds
  // the mix. Block thread.
  TOutBufferArr& ChannelBufL() noexcept { return *FChannelBufL; }
  TOutBufferArr& ChannelBufR() noexcept { return *FChannelBufR; }

  // Adds every worker's buffers of the channels with note data into ChannelBufL/R and
  // zeroes those worker samples. Frames <= MaxBlockSize.
  void CollectWorkerBuffers(std::span<const TWorkerBuffers> Workers,
                            const TChannelFlags& ChannelHasNoteData, uint32_t Frames) noexcept;

  // Applies each noted channel's volume and expression (the channel state's ChnlVolume,
  // ChnlExpression) and the pan law's centre gain to its buffers, stepping their ramps and
  // the pan's (ChnlPan,
  // which the voices follow) per sample.
  void ApplyChannelGains(const TChannelFlags& ChannelHasNoteData, uint32_t Frames) noexcept;

  // Adds channels 1..15 into channel 0.
  void MixChannels(const TChannelFlags& ChannelHasNoteData, uint32_t Frames) noexcept;

  // Reverb and VST chain over the mix, output gains, rounding and clipping into
  // Out[0..Frames), peaks into maxLevelL/R, and every MeterInterval blocks the meters and
  // the track activity to the Listener. NoteLists are the workers' note lists (for the
  // note counts); TrackChannels[t - 1] is the channel of track t.
  void WriteFinalOutput(TShortStereoSample* Out, uint32_t Frames,
                        std::span<const TNoteList* const> NoteLists,
                        const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept;

  // Zeroes the first Frames samples of all 16 channel buffers on both sides.
  void ZeroChannelBuffers(uint32_t Frames) noexcept;

  // The whole stage in order: collect, channel gains, mix, final output, zeroing.
  void ProcessBlock(std::span<const TWorkerBuffers> Workers, const TChannelFlags& ChannelHasNoteData,
                    uint32_t Frames, TShortStereoSample* Out,
                    std::span<const TNoteList* const> NoteLists,
                    const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept;

  // Runs the mix through the two VST slots: scaled to full scale 1.0, each slot's plug-in
  // (when set and inUse) processes in place, scaled back. An exception in the "Chorus VST"
  // slot skips the "Reverb VST" slot for this block; one in the "Reverb VST" slot is
  // ignored. The block still plays either way.
  void RunVstChain(uint32_t Frames) noexcept;

  // Lets the plug-ins' delay lines run empty before the next start: each set and inUse
  // slot processes silent blocks of BlockFrames until its output stays below 0.0001 per
  // frame (after at least 7 blocks) or 301 blocks have run. The output goes nowhere; an
  // exception ends the flush. Does nothing unless AnyVstEffect. Thread: engine shutdown.
  void FlushVstTails(uint32_t BlockFrames) noexcept;

  // Rounded peaks to meter history, averaged percentages and note counts to the Listener;
  // restarts the countdown. Called by WriteFinalOutput when the countdown runs out.
  void UpdateMeters(std::span<const TNoteList* const> NoteLists,
                    const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept;

private:
  const TEngineSettings& FSettings;
  TChannelState& FChannels;
  std::unique_ptr<TOutBufferArr> FChannelBufL;
  std::unique_ptr<TOutBufferArr> FChannelBufR;
  // Scratch of the VST chain (full scale 1.0), allocated once.
  std::unique_ptr<std::array<float, MaxBlockSize>> FVstL;
  std::unique_ptr<std::array<float, MaxBlockSize>> FVstR;
  // The dry block a "Mix (50/50)" slot blends back in, allocated once.
  std::unique_ptr<std::array<float, MaxBlockSize>> FDryL;
  std::unique_ptr<std::array<float, MaxBlockSize>> FDryR;
  std::array<int32_t, 4> FMeterHistoryL{};
  std::array<int32_t, 4> FMeterHistoryR{};
  uint16_t FMeterIndex = 0;
  int64_t FMeterCountdown = 16;
};
