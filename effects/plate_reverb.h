// The internal plate reverb: a figure-of-eight plate tank with a separate early-reflection
// stage, run in place over the engine's mixed block.
//
// Signal flow per sample (values in 16-bit sample units, full scale 32767):
//
//   L ─ gate ─ bandwidth LP ─┐                        ┌──────── early reflections L ──┐
//                            ├─ (L+R)/2 ─ 4 all-passes ┤                              ├─ wet
//   R ─ gate ─ bandwidth LP ─┘          (diffusion)   └──────── early reflections R ──┘
//
//   tank, left branch:  s + 0.4·right out → AP4[0] → delay[0] → damping LP → AP4[1] → delay[1]
//   tank, right branch: s + 0.4·left out  → AP4[2] → delay[2] → damping LP → AP4[3] → delay[3]
//
// Each branch feeds the other one sample later, which closes the figure eight. The wet
// outputs are sums of taps inside both branches (taps of the opposite branch with a plus
// sign, of the own branch with a minus sign), scaled by `EarlyMix`; the early reflections
// add (1 - `EarlyMix`) of two tapped delay lines fed straight from the filtered input.
// Finally out = dry + (wet - dry) × `Mix`. Inputs below one unit are treated as silence so
// an idle tank never sinks into denormal numbers.
//
// `Size` (0.05..1) scales the tank's lengths; the input diffusers and early reflections
// follow the sample rate only. All storage is reserved when the rate is set (for the
// largest size), so preset and size changes on the block thread never allocate.
//
// Thread contract: one object for the whole run. Construct, SetRate, Reset and
// SelectProgram run while no block thread uses the object (SetRate at engine start, on the
// thread that starts the engine). Process runs on the engine's block thread. While the
// engine runs, the user interface changes presets only through SelectNewProgram, which
// stores the request atomically; the next Process applies it.
#pragma once

#include <atomic>

#include "effects/reverb_delays.h"
#include "effects/state_variable.h"

// Parameter indexes of setParameter. `rDENSITY` and `rDECAY` are accepted and ignored: the
// tank feedback stays at 0.4 and the diffusion is fixed.
enum TParams { rDAMPINGFREQ, rDENSITY, rBANDWIDTHFREQ, rDECAY, rSIZE, rMIX, rEARLYMIX };

class TMVerb {
public:
  static constexpr int PresetCount = 6;
  // "Subtle", "Cupboard", "Dark", "Club", "Stadium", "Ambient"; nullptr outside 0..5.
  static const char* PresetName(int prog) noexcept;

  // Preset 0 at 44100 Hz. Allocates.
  TMVerb();

  // Sets the rate (Hz; values below 1 count as 1), reserves every buffer for it and
  // clears all memory. Allocates.
  void SetRate(int sampleRate);
  // Clears all memory and lays the blocks out for the current rate and `Size`.
  void Reset();

  // Runs the reverb in place over numSamples frames. Thread: block thread.
  void Process(float* Left, float* Right, int numSamples) noexcept;

  // value is limited to at most 1; a negative value is ignored. Thread: block thread, or
  // any thread while the engine is stopped.
  void setParameter(TParams pindex, float value) noexcept;
  // Applies preset prog now (an index outside 0..5 sets `Mix` to 0: the signal passes dry).
  // Thread: as setParameter.
  void SelectProgram(int prog) noexcept;
  // Requests preset newProg for the next Process. Thread: any.
  void SelectNewProgram(int newProg) noexcept { newProgNum.store(newProg, std::memory_order_release); }

  // Read-only views for the owner and for tests.
  int GetSampleRate() const noexcept { return SampleRate; }
  int CurrentProgram() const noexcept { return currProgNum; }
  int RequestedProgram() const noexcept { return newProgNum.load(std::memory_order_acquire); }
  float GetDampingFreq() const noexcept { return DampingFreq; }
  float GetBandwidthFreq() const noexcept { return BandwidthFreq; }
  float GetSize() const noexcept { return Size; }
  float GetMix() const noexcept { return Mix; }
  float GetEarlyMix() const noexcept { return EarlyMix; }
  const TAllpass& InputDiffuser(int i) const noexcept { return Allpass[i]; }
  const TAllpass4Tap& TankDiffuser(int i) const noexcept { return allpassFourTap[i]; }
  const TDelayLine4Tap& TankDelay(int i) const noexcept { return staticDelayLine[i]; }
  const TDelayLine8Tap& EarlyReflectionsL() const noexcept { return earlyReflectionsDelayL; }
  const TDelayLine8Tap& EarlyReflectionsR() const noexcept { return earlyReflectionsDelayR; }
  const TStateVariable& DampingFilter() const noexcept { return damping0; }
  const TStateVariable& BandwidthFilter() const noexcept { return bandwidthFilter0; }

private:
  // Sets the preset's parameters without touching the pending request.
  void ApplyProgram(int prog) noexcept;
  // Clears the tank and lays it out for the current `Size`.
  void LayOutTank() noexcept;

  TAllpass Allpass[4];               // input diffusers, in series
  TAllpass4Tap allpassFourTap[4];    // tank diffusers: 0, 1 left branch; 2, 3 right branch
  TStateVariable bandwidthFilter0;   // input low-pass, left
  TStateVariable bandwidthFilter1;   // input low-pass, right
  TStateVariable damping0;           // tank damping, left branch
  TStateVariable damping1;           // tank damping, right branch
  TDelayLine4Tap staticDelayLine[4]; // tank delays: 0, 1 left branch; 2, 3 right branch
  TDelayLine8Tap earlyReflectionsDelayL;
  TDelayLine8Tap earlyReflectionsDelayR;
  int SampleRate = 44100;            // Hz
  float PreviousLeftTank = 0.0f;     // tank outputs × Decay, fed across one sample later
  float PreviousRightTank = 0.0f;
  int currProgNum = 0;               // preset in effect; block thread
  std::atomic<int> newProgNum{0};    // preset requested; written by any thread
  float DampingFreq = 1.0f;          // 0..1
  float BandwidthFreq = 1.0f;        // 0..1
  float Decay = 0.4f;                // tank feedback gain
  float Mix = 1.0f;                  // wet share 0..1
  float EarlyMix = 1.0f;             // share of the tank in the wet signal
  float Size = 1.0f;                 // 0.05..1
};
