// Engine state that the voice code shares with the engine: the sounding-note record and
// its key state, the per-key pressure ramps, the worker output buffers and the per-run
// values (block size, silence threshold, filter overrides) that voices read.
//
// It lives below both the voice code and the engine so that neither includes the other.
//
// Thread contract:
// - A TrackDataRec and its voices are written by the render thread between blocks (note
//   start, controllers, key release) and by the one worker that renders them while the
//   render thread waits; no lock guards them.
// - The per-run values (TVoiceContext) belong to one engine: written by its render thread
//   (or before the engine starts) and read by its workers; they are atomics read with
//   relaxed ordering, because the worker start/done hand-over already orders them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct WNoteWaveRec;
using PWNoteWaveRec = WNoteWaveRec*;

// The key state of a sounding note. KEY_DOWN and KEY_HOLD keep the envelopes
// on their held course; KEY_UP and KEY_CUT put them into release.
enum TKeyStates : uint8_t {
  KEY_UP = 0,     // released
  KEY_DOWN = 1,   // held
  KEY_HOLD = 2,   // released while the sustain pedal is down
  KEY_CUT = 3,    // fast release in progress
};

// A voice hands itself back to the pool it came from (voice_pool.h) when let go.
class TVoicePool;
struct TVoiceReturn {
  TVoicePool* Pool = nullptr;
  void operator()(WNoteWaveRec* Voice) const noexcept;
};
using TVoicePtr = std::unique_ptr<WNoteWaveRec, TVoiceReturn>;

// Owned voices of one note. A null entry is a freed voice waiting for the list to be packed.
using TVoiceList = std::vector<TVoicePtr>;

// One sounding key on one track. Taken from the engine's note pool by note start, lives in
// exactly one worker's note list, handed back by whichever step finds its voice list empty.
struct TrackDataRec {
  uint8_t Note = 0;        // key number
  int8_t Chnl = 0;         // MIDI channel 0..15
  uint8_t Vel = 0;         // velocity (voice creation may replace it)
  uint16_t Trck = 0;       // first track (1..16) listening to Chnl
  TVoiceList WTRz;         // the voices; empty means the note is finished
  uint32_t WCount = 0;     // samples rendered since the note started
  TKeyStates WKeyState = KEY_DOWN;
  int8_t PortaNote = 0;    // source key of a portamento glide, 0 = none
  uint8_t WExclusiveClass = 0;  // 0 = none
  bool AllowNewFilter = false;  // envelope and LFO may move the filter cutoff

  TrackDataRec();
  ~TrackDataRec();  // gives the voices back
  TrackDataRec(const TrackDataRec&) = delete;
  TrackDataRec& operator=(const TrackDataRec&) = delete;
};
using PTrackDataRec = TrackDataRec*;

// The notes one worker renders. Entries may be null (freed notes); the block thread packs
// the list after each block.
using TNoteList = std::vector<PTrackDataRec>;

constexpr int MidiChannels = 16;
constexpr int MaxBlockSize = 4096;  // frames per block at most
constexpr int OutBufferLength = MidiChannels * MaxBlockSize;

// One worker output side: 16 consecutive slices of MaxBlockSize floats, slice c for MIDI
// channel c, in 16-bit sample units.
using TOutBufferArr = std::array<float, OutBufferLength>;

// Polyphonic key pressure of one (channel, key): the renderer multiplies the key's voices
// by Gain + Step * min(n + 1, Count) at sample n of a block. Gain = 1 and Count = 0 is
// inactive.
struct TKeyPressure {
  float Target = 1.0f;
  float Gain = 1.0f;   // the factor in use
  float Step = 0.0f;   // per-sample change while ramping
  int16_t Count = 0;   // samples of ramp left
};

// One CCHistory entry: which channel last sent a controller and its value. Channel 255
// means never received.
struct TCCHistoryEntry {
  uint8_t channel = 255;
  uint8_t value = 0;
};
using TCCHistory = std::array<TCCHistoryEntry, 128>;

// The rate the start-up tables (voice_tables.h, the filter tables) are built for, in Hz:
// 44100 unless the JACK server runs at another rate. Voice creation reads it with
// those tables. Written only while the tables are rebuilt, before an engine's workers
// start; every engine of the process runs at this rate. Read anywhere.
extern std::atomic<uint32_t> SampleRate;

// The per-run values of one engine that its voices read: each engine owns one (as part of
// its channel state) and hands it to the renderer and the filter routines, so that two
// engines in one process never share them.
//
// Thread contract: written by the engine's block thread between blocks (or before the
// engine starts), read by its workers during a block; the worker start/done hand-over
// orders the two, so the atomics here are read with relaxed ordering.
struct TVoiceContext {
  TVoiceContext() noexcept;
  TVoiceContext(const TVoiceContext&) = delete;
  TVoiceContext& operator=(const TVoiceContext&) = delete;

  // KeyPressure[channel][key]. Written by the block thread (key pressure messages and the
  // once-per-block advance) while no worker renders; read by the workers.
  std::array<std::array<TKeyPressure, 128>, MidiChannels> KeyPressure{};

  // Frames per block, 1..MaxBlockSize. Written by the block thread before each block.
  std::atomic<uint16_t> BlockSize{256};

  // A volume envelope level below this ends a voice in decay or release. Written by the
  // block thread before each block from the voice count.
  std::atomic<float> SilenceThreshold{0.0005f};

  // Whether the filter NRPNs are honoured ("Use Filter NRPN", default on). Set at engine
  // start.
  std::atomic<bool> UseFilterNrpn{true};

  // Per-channel filter overrides set by NRPN 127/21 (cutoff) and 127/22 (resonance),
  // 0..127, 255 = none. Block thread only.
  std::array<uint16_t, MidiChannels> FilterFcOverride{};
  std::array<uint16_t, MidiChannels> FilterQOverride{};

  // Restores every KeyPressure record to "no effect". Block thread, while no worker renders.
  void ResetKeyPressure() noexcept;
};
