// Engine state that the voice code shares with the engine: the sounding-note record and
// its key state, the per-key pressure ramps, the worker output buffers and the engine-wide
// values (sample rate, block size, silence threshold, filter overrides) that voices read.
//
// It lives below both the voice code and the engine so that neither includes the other.
//
// Thread contract:
// - A TrackDataRec and its voices are written by the render thread between blocks (note
//   start, controllers, key release) and by the one worker that renders them while the
//   render thread waits; no lock guards them.
// - The engine-wide values are written by the render thread (or by the user interface
//   before the engine starts) and read by the workers; they are atomics read with relaxed
//   ordering, because the worker start/done hand-over already orders them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct WNoteWaveRec;
using PWNoteWaveRec = WNoteWaveRec*;

// The key state of a sounding note. KEY_DOWN, KEY_HOLD and KEY_SHORT keep the envelopes
// on their held course; KEY_UP and KEY_CUT put them into release.
enum TKeyStates : uint8_t {
  KEY_UP = 0,     // released
  KEY_DOWN = 1,   // held
  KEY_HOLD = 2,   // released while the sustain pedal is down
  KEY_CUT = 3,    // fast release in progress
  KEY_SHORT = 4,  // never set by the engine
};

// Owned voices of one note. A null entry is a freed voice waiting for the list to be packed.
using TVoiceList = std::vector<std::unique_ptr<WNoteWaveRec>>;

// One sounding key on one track. Allocated by note start, lives in exactly one worker's
// note list, freed by whichever step finds its voice list empty.
struct TrackDataRec {
  uint8_t Ctrl = 0;        // always zero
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
  ~TrackDataRec();  // frees the voices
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

// KeyPressure[channel][key]. Written by the render thread (key pressure messages and the
// once-per-block advance) while no worker renders; read by the workers.
extern std::array<std::array<TKeyPressure, 128>, MidiChannels> KeyPressure;

// One CCHistory entry: which channel last sent a controller and its value. Channel 255
// means never received.
struct TCCHistoryEntry {
  uint8_t channel = 255;
  uint8_t value = 0;
};
using TCCHistory = std::array<TCCHistoryEntry, 128>;

// Engine sample rate in Hz: 44100 unless the JACK server runs at another rate.
// Written by the user interface at engine start; read anywhere.
extern std::atomic<uint32_t> SampleRate;

// Frames per block, 1..MaxBlockSize. Written at engine start; read by the workers.
extern std::atomic<uint16_t> BlockSize;

// A volume envelope level below this ends a voice in decay or release. Written by the
// render thread before each block from the voice count; read by the workers.
extern std::atomic<float> SilenceThreshold;

// Voices counted by the last voice-limit check. Render thread only.
extern int32_t TotalVoices;

// Whether the filter NRPNs are honoured ("Use Filter NRPN", default on). Read at engine
// start and by the override routines on the render thread.
extern std::atomic<bool> UseFilterNrpn;

// Per-channel filter overrides set by NRPN 127/21 (cutoff) and 127/22 (resonance), 0..127,
// 255 = none. Render thread only.
extern std::array<uint16_t, MidiChannels> FilterFcOverride;
extern std::array<uint16_t, MidiChannels> FilterQOverride;

// Restores every KeyPressure record to "no effect". Render thread, while no worker renders.
void ResetKeyPressure() noexcept;
