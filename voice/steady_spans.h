// Steady spans of the control pass (control_pass.h): no glide, a volume envelope that
// stands still or counts down along its curve table, a modulation envelope that stands
// still or falls linearly, a cutoff already in place; then only the LFOs, the envelope
// steps and the position move. The span loop advances the LFO phases as the full step
// does, reads the table, and recomputes pitch and cutoff, only when an LFO's table entry
// moves (the full step would recompute the same values); where the vibrato alone moves the
// pitch its steps come from a list worked out for the span (vibrato_spans.h), and with
// 256-bit vectors its samples run in groups of eight. A span ends in exactly the state the
// full per-sample step would reach.
//
// The span loop is a template over the flags fixed for the span (key pressure, a vibrato
// read per sample, a running modulation LFO, a falling modulation envelope, a vibrato step
// list), so that each combination is a loop without tests inside. Each of these earns its
// copies: made a test inside the loop instead, it made the single-threaded render of the
// dense benchmark song (bench/make_dense_song.py, bench/compare_builds.sh) run 0.8 % (the
// per-sample vibrato) to 2.5 % (the step list) more instructions. Whether the sample loops
// is a plain test: as a template flag it saved 0.25 % of the instructions for twice the
// copies (with the per-sample vibrato, the next cheapest, the two would come to 1 %).
// Included by control_pass.cpp only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "voice/control_pass.h"
#include "voice/lowpass_filter.h"
#include "voice/vibrato_spans.h"

namespace voice_render {

// False when the sample ran out.
template <bool Press, bool Vib, bool ModLfoOn, bool Slope, bool VibTable>
__attribute__((always_inline)) inline bool TVoicePass::Lean(uint32_t& NOut, uint32_t SpanEnd, bool Loop) noexcept {
  const bool PitchFromModEnv = ModMarks && ModEnvToPitch != 0;
  const bool PitchFromVib = VibRunning && VibToPitch;
  const bool PitchFromModLfo = ModLfoRunning && ModLfoToPitch != 0;
  // The full step moves the cutoff on every sample while the modulation envelope
  // drives it, else when the modulation LFO value changes.
  const bool CutoffEverySample = AllowNewFilter && ModMarks && ModEnvToFc != 0;
  const bool CutoffOnLfo = AllowNewFilter && (CutoffEverySample || ModLfoToFc != 0);
  // Slope: the modulation envelope falls by a fixed amount per sample (its decay, or its
  // release), as the full step moves it; a decay stops at the sustain level.
  float Mod = ModEnv;
  bool Falling = Slope;
  const bool FallToZero = Released;
  const float Fall = Released ? MReleaseDec : MDecayDec, Floor = MSustain;
  // While it falls, the cutoff it drives moves with it; the filter coefficients move
  // only when the cutoff's integer value does.
  const double LfoToFc = ModLfoToFc, EnvToFc = ModEnvToFc;
  const int32_t FcBase = BaseFc;
  int32_t FcNow = FcNew;
  // A falling envelope moves the unrounded cutoff steadily in one direction, so its
  // rounded value cannot change while the envelope stays above CutCheck: the level at
  // which the unrounded cutoff comes within 0.001 cent of the next rounding boundary
  // (far wider than the arithmetic's error). Below it the cutoff is computed every
  // sample until it changes. Infinity: compute it on the next move; minus infinity: the
  // envelope does not drive the cutoff. Kept in single precision, rounded upwards.
  constexpr float Everywhere = std::numeric_limits<float>::infinity();
  const float Unknown = CutoffEverySample ? Everywhere : -Everywhere;
  float CutCheck = Unknown;
  auto NextCutCheck = [&](int64_t Rounded) ZV_NOEXCEPT_ATTR(always_inline) {
    if (!(Fall > 0.0f)) return Everywhere;
    const double Boundary = EnvToFc > 0 ? Rounded - 0.499 : Rounded + 0.499;
    const double Level = (Boundary - LfoToFc * ModLfo) / EnvToFc;
    return NextUp(static_cast<float>(Level));
  };
  float Amp = Env * VolumeModLfo;
  // The hot state and the constants in plain locals for the loop (the state is written
  // back at its end), so that they stay in registers.
  const int16_t* const Wave = Data;
  int32_t* const X = OutX;
  float* const AmpOut = OutAmp;
  const TLoopPoints Points = LoopPoints;
  const int64_t LoopEnd = ELoop;
  const int64_t End = Limit;
  const uint32_t VFactor = VibFactor, MFactor = ModFactor;
  int64_t Pos = Wf;
  uint32_t Inc = Step;
  uint32_t VTick = VibTick, MTick = ModTick;
  uint32_t VibIndex = UINT32_MAX, ModIndex = UINT32_MAX;
  // An LFO's table entry can move only once its phase reaches the start of the next
  // entry (the span excludes rates whose phase could wrap around); until then the phase
  // just accumulates. A phase past the table's end restarts at 0 without advancing on
  // that sample, as in LfoStep.
  uint32_t VNext = 0, MNext = 0;
  const uint32_t TremoloSlot = static_cast<uint32_t>(((ModLfoToVolume + 32768ull) * 0x9E3779B97F4A7C15ull) >> 40);
  // VibTable: the vibrato is the only pitch source that moves and it visits its table
  // entries one after the other (at most one entry per sample), starting inside the
  // table. The step each entry gives is worked out for the whole span first, in the
  // order the entries will come, with the same comparison against the last pitch; the
  // samples then just look their step up, and the position never waits on the pitch
  // arithmetic. Entry K of the list is table entry (first + K) mod LfoWrap; TableOffset
  // turns a table entry into its place in the list and grows by LfoWrap at each wrap.
  uint32_t TableOffset = 0, LastVibIndex = 0;
  if constexpr (VibTable) {
    const uint32_t FirstIndex = VTick >> 16;
    // Sample n of the span reads entry FirstIndex + ((low bits + n x rate) >> 16), or
    // less after a wrap, which drops the phase's fraction.
    const uint32_t Entries = static_cast<uint32_t>(
        ((VTick & 0xFFFFu) + static_cast<uint64_t>(SpanEnd - NOut - 1) * VFactor) >> 16) + 1;
    // A voice walks the table entry by entry: its look-ups go to consecutive slots of
    // the memo, from a place set by its depth and its (steady) modulation-envelope offset.
    TVibStepList List{PitchFromModEnv ? 0.0 + ModEnvToPitch * Mod : 0.0, VibLfoToPitch, ShiftPW, 0, Inc, ShiftOld};
    uint64_t DepthBits, OffsetBits;
    std::memcpy(&DepthBits, &List.Depth, sizeof DepthBits);
    std::memcpy(&OffsetBits, &List.Offset, sizeof OffsetBits);
    List.Slot = static_cast<uint32_t>(((DepthBits ^ (OffsetBits >> 17 | OffsetBits << 47)) * 0x9E3779B97F4A7C15ull) >> 40);
    if (List.Depth == 0) {
      // A vibrato without depth: every entry gives what the first gives.
      VibStepAt(S, List, 0, FirstIndex);
      std::fill_n(S.VibIncs + 1, Entries - 1, S.VibIncs[0]);
      std::fill_n(S.VibOlds + 1, Entries - 1, S.VibOlds[0]);
#if ZV_AVX2_CODE
    } else if (VectorSpans.load(std::memory_order_relaxed)) {
      BuildVibStepsVector(S, List, FirstIndex, Entries);
#endif
    } else {
      BuildVibSteps(S, List, FirstIndex, Entries);
    }
    TableOffset = 0u - FirstIndex;
    LastVibIndex = FirstIndex;
  }
  const uint32_t First = NOut;
  uint32_t N = First;
  bool Ok = true, Fresh = true;
  // Groups of eight samples where the processor allows (see RunVibSpan); after a stop for a
  // reason that lasts, the next try waits eight samples, after any other stop one. Not when
  // a modulation LFO that moves the cutoff changes entry more often than every eight
  // samples: the groups would be cut too short to pay. (Vector, VectorFrom and
  // BuildModList are unused where the build has no 256-bit code.)
  const bool ModLfoCuts = ModLfoOn && MFactor > 65536 / 8 && ModLfoToFc != 0 && AllowNewFilter;
  [[maybe_unused]] const bool Vector = VibTable && !Press && !ModLfoCuts && VectorSpans.load(std::memory_order_relaxed);
  // The first sample may set the cutoff up or meet a modulation LFO entry.
  [[maybe_unused]] uint32_t VectorFrom = ModLfoOn || CutoffEverySample ? First + 1 : First;
  // The modulation LFO's entries are followed in groups when it moves only the volume.
  const bool ModMoves = ModLfoOn && MFactor <= 65536 && (ModLfoToFc == 0 || !AllowNewFilter);
  TVibSpanSetup Setup{Wave, Loop ? LoopEnd : End - 1, DataFrames, Loop, Points, S.VibIncs, 0,
                      VFactor, MFactor, 0, ModLfoOn, ModMoves, S.ModVolumes, 0, 0, Env, false, FallToZero, Fall, Floor,
                      0, X, AmpOut, 0, UINT32_MAX, false, 0, EnvToFc, FcBase, V.WFilter_c, V.WFilter_r,
                      Changes};
  bool ModListValid = false;
  // The LFO volume after each entry from the current one to the span's last (or the
  // table's end), by the same rule as the sample loop: it changes with the entry's value.
  [[maybe_unused]] auto BuildModList = [&](uint32_t From) noexcept {
    const uint64_t LastTick = MTick + static_cast<uint64_t>(SpanEnd - From - 1) * MFactor;
    const uint32_t Last = static_cast<uint32_t>(std::min<uint64_t>(LfoWrap - 1, LastTick >> 16));
    float Value = ModLfo, Volume = VolumeModLfo;
    S.ModVolumes[0] = Volume;
    for (uint32_t E = ModIndex + 1; E <= Last; ++E) {
      const float Next = LfoSine[E];
      if (Next != Value && ModLfoToVolume != 0)
        Volume = static_cast<float>(S.VolumeMemo.GetAt(ModLfoToVolume * static_cast<double>(Next), TremoloSlot + E,
                                                       CentibelGain));
      Value = Next;
      S.ModVolumes[E - ModIndex] = Volume;
    }
    Setup.ModFirst = ModIndex;
    Setup.ModLast = Last;
    ModListValid = true;
  };
  for (; N < SpanEnd; ++N) {
#if ZV_AVX2_CODE
    if constexpr (VibTable && !Press) {
      if (Vector && N >= VectorFrom) {
        TVibSpan Run{Pos, VTick, MTick, Mod, Inc, LastVibIndex, false, FcNow, ChangeCount};
        Setup.TableOffset = TableOffset;
        Setup.MNext = MNext;
        Setup.Falling = Slope && Falling;
        // A falling envelope's cutoff moves inside the groups where the filter is already
        // on (switching it on is left to the sample loop) and the sums stay far inside
        // 32 bits; the groups then need not stop near its rounding boundaries.
        Setup.CutInside = Slope && Falling && CutoffEverySample && FilterOn && HaveRows &&
                          std::fabs(LfoToFc * ModLfo) + std::fabs(EnvToFc) < 1e9;
        Setup.LfoPart = LfoToFc * ModLfo;
        Setup.CutCheck = Setup.CutInside ? -Everywhere : CutCheck;
        Setup.Env = Env;
        Setup.Amp = Amp;
        Setup.EnvStepAt = EnvStepAt;
        if (ModMoves && (!ModListValid || ModIndex < Setup.ModFirst || ModIndex > Setup.ModLast)) BuildModList(N);
        const uint32_t Done = RunVibSpan(Run, Setup, N, SpanEnd);
        VectorFrom = Done + (Run.Blocked ? 8 : 1);
        if (Done != N) {
          Pos = Run.Pos;
          VTick = Run.VTick;
          MTick = Run.MTick;
          Mod = Run.Mod;
          Inc = Run.Inc;
          LastVibIndex = Run.LastIndex;
          if (Run.Changes != ChangeCount) {
            ChangeCount = Run.Changes;
            FcNow = FcNew = Run.Fc;
            FilterC = Changes[ChangeCount - 1].C;
            FilterR = Changes[ChangeCount - 1].R;
          }
          // The sample loop computes the cutoff on the envelope's next move.
          if (Setup.CutInside) CutCheck = Everywhere;
          if (ModMoves) {
            // Where the sample loop's entry check would have left the LFO.
            const uint32_t Index = (MTick - MFactor) >> 16;
            MNext = (Index + 1) << 16;
            if (Index != ModIndex) {
              ModIndex = Index;
              ModLfo = LfoSine[Index];
              VolumeModLfo = S.ModVolumes[Index - Setup.ModFirst];
              Amp = Env * VolumeModLfo;
            }
          }
          N = Done;
          if (N >= SpanEnd) break;
        }
      }
    }
#endif
    if (N == EnvStepAt) [[unlikely]] {
      Env = DecayCurve[++P];
      Amp = Env * VolumeModLfo;
      EnvStepAt += EnvEvery;
    }
    bool Moved = Fresh && !VibTable, ModChanged = false, ModEnvMoved = false;
    if constexpr (Slope) {
      if (Falling) {
        if (FallToZero) {
          const float Before = Mod;
          Mod = Mod <= Fall ? 0.0f : Mod - Fall;
          ModEnvMoved = Mod != Before;
        } else if (Mod <= Floor || Mod <= Fall) {
          Falling = false;
          ModDecayActive = false;
        } else {
          Mod -= Fall;
          ModEnvMoved = true;  // or it moved by less than its precision: computing again is harmless
        }
        if (PitchFromModEnv && ModEnvMoved) Moved = true;
      }
    }
    if constexpr (Vib) {
      if (VTick >= VNext) [[unlikely]] {
        uint32_t Index = VTick >> 16;
        if (Index >= LfoWrap) {
          VTick = 0u - VFactor;
          Index = 0;
        }
        VNext = (Index + 1) << 16;
        if (Index != VibIndex) {
          VibIndex = Index;
          VibLfo = LfoSine[Index];
          if (PitchFromVib) Moved = true;
        }
      }
      VTick += VFactor;
    }
    if constexpr (VibTable) {
      uint32_t Index = VTick >> 16;
      if (Index >= LfoWrap) [[unlikely]] {
        VTick = 0u - VFactor;
        Index = 0;
        TableOffset += LfoWrap;
      }
      VTick += VFactor;
      Inc = S.VibIncs[Index + TableOffset];
      LastVibIndex = Index;
    }
    if constexpr (ModLfoOn) {
      uint32_t Index = ModIndex;
      if (MTick >= MNext) [[unlikely]] {
        Index = MTick >> 16;
        if (Index >= LfoWrap) {
          MTick = 0u - MFactor;
          Index = 0;
        }
        MNext = (Index + 1) << 16;
      }
      MTick += MFactor;
      if (Index != ModIndex) [[unlikely]] {
        ModIndex = Index;
        const float Value = LfoSine[Index];
        if (Value != ModLfo) {
          ModChanged = true;
          if (PitchFromModLfo) Moved = true;
          if (ModLfoToVolume != 0) {
            // Slots that follow the table, as for the vibrato's pitch.
            VolumeModLfo = static_cast<float>(S.VolumeMemo.GetAt(
                ModLfoToVolume * static_cast<double>(Value), TremoloSlot + Index,
                CentibelGain));
            Amp = Env * VolumeModLfo;
          }
        }
        ModLfo = Value;
      }
    }
    const bool CutoffNear = Slope && ModEnvMoved && Mod <= CutCheck;
    if (Moved || CutoffNear || ModChanged) [[unlikely]] {
      if (Moved) {
        double Cents = 0;
        if (PitchFromModEnv) Cents += ModEnvToPitch * Mod;
        if (PitchFromVib) Cents += VibLfoToPitch * VibLfo;
        if (PitchFromModLfo) Cents += ModLfoToPitch * ModLfo;
        double Pitch = ShiftPW;
        // With both LFOs on the pitch their sums seldom repeat: the memo would mostly
        // miss, and a look-up far from the cache costs about what the power does.
        if (Cents != 0) Pitch *= (PitchFromVib && PitchFromModLfo) ? CentsRatio(Cents) : PitchRatio(Cents);
        if (Pitch != ShiftOld) {
          Inc = StepFor(Pitch);
          ShiftOld = static_cast<float>(Pitch);
        }
      }
      bool Cut = (Fresh && CutoffEverySample) || (ModChanged && CutoffOnLfo);
      if (ModChanged) CutCheck = Unknown;
      if (Slope && !Cut && CutoffNear && CutoffEverySample) {
        const int64_t Rounded = Nearest(LfoToFc * ModLfo + EnvToFc * Mod);
        const int32_t Fc = std::clamp<int32_t>(static_cast<int32_t>(Rounded) + FcBase, FilterFcMin, FilterFcMax);
        Cut = Fc != FcNow;
        CutCheck = NextCutCheck(Rounded);
      }
      if (Cut) {
        ModEnv = Mod;  // the cutoff reads it
        MoveCutoff(N);
        FcNow = FcNew;
      }
    }

    int64_t I = Pos >> 15;
    int64_t Next = I + 1;
    if (Loop) {
      if (I >= LoopEnd) [[unlikely]] WrapLoop(Points, Pos, I, Next);
    } else {
      if (Next >= End) [[unlikely]] {
        Ok = false;
        break;
      }
    }
    X[N] = Interpolate(Wave, I, Next, static_cast<int32_t>(Pos & 32767));
    AmpOut[N] = Press ? Amp * KeyPressureGain(*Pressure, N) : Amp;
    Pos += Inc;
    Fresh = false;
  }
  C += N - First;
  ModEnv = Mod;
  if constexpr (VibTable) {
    if (N > First) {
      VibLfo = LfoSine[LastVibIndex];
      ShiftOld = S.VibOlds[LastVibIndex + TableOffset];
    }
  }
  NOut = N;
  Wf = Pos;
  Step = Inc;
  VibTick = VTick;
  ModTick = MTick;
  return Ok;
}

}  // namespace voice_render
