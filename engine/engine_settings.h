// The engine settings: everything the engine reads when it starts, in one structure that
// the configuration file (or the command line) fills before the engine is created.
//
// Thread contract: the user interface (or the command line) writes the plain fields while
// no engine runs; TRender::Create reads them once. MasterGain, VolLeft and VolRight act at
// once and may be written by the user interface while the engine runs, so they are
// atomics; the block thread reads them once per block.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One configured MIDI input port. Mode: 0 = port not used, -1 = all channels ("OMNI"),
// 1..16 = every message of the port is moved to that channel.
struct TMidiInputPorts {
  std::string Name;
  int32_t Mode = 0;
};

// MIDI input ports the engine opens at most; further configured ports are not opened.
constexpr int MaxMidiPorts = 21;

// Worker threads at most.
constexpr int MaxWorkerThreads = 16;

// Scheduling class of the workers while the engine plays.
enum class TThreadPriority : uint8_t { Realtime = 0, High = 1, Normal = 2 };

struct TEngineSettings {
  // Which bank-select controller counts: 0 = CC0, 1 = CC32; other values read as 0.
  uint8_t BankSelector = 0;
  // Load every sample of a preset when it is selected rather than when it first sounds.
  bool PreloadSf2 = false;
  // Output choice of the desktop program; the engine itself only sees a TAudioOutput.
  // app/config fills these from the file's output keys ("Use ASIO" is UseJack, "Use
  // WASAPI" UseAudelin; see KeyUseJack there).
  bool UseJack = false;
  int32_t JackDriverIndex = -1;
  bool UseAudelin = false;
  int32_t AudelinDevice = -1;
  // Trim of the Audelin output in dB (-12..12); other outputs play at unity.
  int32_t AudelinVolumeDb = 0;
  int32_t AlsaDevice = 0;
  uint16_t NumAlsaBuffers = 20;
  uint16_t BufferLengthMs = 15;  // 10, 12, 15, 20 or 30
  TThreadPriority ThreadPriority = TThreadPriority::High;
  // One worker per processor core when true, else one worker.
  bool UseMultiCores = true;
  // When above 0, this many workers (at most MaxWorkerThreads) whatever UseMultiCores
  // says: the command line's --threads and the tests use it.
  uint16_t WorkerThreadsOverride = 0;
  bool UseFilterNrpn = true;
  // How long the block thread waits for the workers of one block before it gives the
  // engine up (ms).
  uint32_t WorkerTimeoutMs = 10000;
  // Rendering ahead of time (a file): the block thread and the workers watch for each
  // other's signals instead of sleeping, as far as the processors allow (see
  // TRender::InitializeEngine), because waking a sleeping thread on an idle processor
  // costs tens of microseconds per block on some machines. Not for real-time outputs: it
  // keeps processors busy while the engine waits, and the rest of the system may need them.
  bool WaitBySpinning = false;
  // With one worker, the block thread renders the worker's notes itself instead of
  // handing them over: the same output without two thread wake-ups per block, which on
  // a loaded machine cost more than a short block's rendering. For drivers that render
  // many short runs (the bank fuzzers); a live engine keeps its worker thread, whose
  // priority the settings choose.
  bool RenderOnBlockThread = false;
  // Voices kept when a new note needs room; values above 500 read as 500.
  uint16_t MaxPolyphony = 500;
  // Configuration "LVolLevel" and "RVolLevel" in percent; copied into VolLeft/VolRight at
  // engine start.
  int32_t LVolLevel = 100;
  int32_t RVolLevel = 100;
  // The internal reverb runs on the mix ("State" of [Reveeerb], or --reverb,
  // at start).
  bool ReverbOn = false;
  std::vector<TMidiInputPorts> MidiPorts;

  // Act at once; written by the user interface at any time, read by the block thread.
  std::atomic<float> MasterGain{1.0f};  // 10^(dB/20) of "Output volume adjustment"
  std::atomic<float> VolLeft{1.0f};     // "LVolLevel" / 100
  std::atomic<float> VolRight{1.0f};    // "RVolLevel" / 100
};

// The process-wide settings.
extern TEngineSettings EngineSettings;

// MaxPolyphony as the engine uses it (limited to 1..500).
inline uint16_t EffectiveMaxPolyphony(const TEngineSettings& Settings) noexcept {
  if (Settings.MaxPolyphony > 500) return 500;
  return Settings.MaxPolyphony == 0 ? 1 : Settings.MaxPolyphony;
}
