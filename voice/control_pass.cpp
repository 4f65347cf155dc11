#include "voice/control_pass.h"

#include <algorithm>

#include "voice/lowpass_filter.h"
#include "voice/steady_spans.h"
#include "voice/vibrato_spans.h"

namespace voice_render {

bool ControlPass(WNoteWaveRec& V, const TrackDataRec& Note, const TKeyPressure* Pressure, uint32_t Frames,
                 float Threshold, TScratch& S, int Lane, TLane& Out) noexcept {
  V.WLevel = 0;
  Out.End = 0;
  Out.FilterStart = Frames;
  Out.Changes = 0;
  const int16_t* const Data = V.Wave.L;
  const uint32_t DataFrames = V.Wave.Frames;
  if (!Data || DataFrames == 0 || V.WSize == 0) return false;

  TVoicePass Pass(V, Note, Pressure, Frames, Threshold, S, Lane);
  return Pass.Run(Out);
}

TVoicePass::TVoicePass(WNoteWaveRec& Voice, const TrackDataRec& Note, const TKeyPressure* KeyPressure,
                       uint32_t BlockFrames, float SilenceThreshold, TScratch& Scratch, int Lane) noexcept
    : V(Voice), S(Scratch), Pressure(KeyPressure), Frames(BlockFrames), Threshold(SilenceThreshold) {
  Data = V.Wave.L;
  DataFrames = V.Wave.Frames;
  OutX = S.X + Lane * LaneStride;
  OutAmp = S.Amp + Lane * LaneStride;
  Changes = S.Changes[Lane];

  const TKeyStates Key = Note.WKeyState;
  Released = Key == KEY_UP || Key == KEY_CUT;

  // Loop points come from the bank: a loop that does not lie inside the data is not
  // played as a loop, so every read stays inside the sample.
  SLoop = V.WSLoop;
  ELoop = V.WELoop;
  const bool LoopUsable = SLoop >= 0 && SLoop <= ELoop && ELoop < static_cast<int64_t>(DataFrames);
  Looping = (V.WLoopType & 1) != 0;
  if ((V.WLoopType & 3) == 3 && Released) Looping = false;
  Looping = Looping && LoopUsable;
  const int64_t LoopLength = ELoop + 1 - SLoop;
  // Where a position that overshot the loop end by more than a loop length restarts: one
  // before the loop start, so the next sample is the loop start.
  const int64_t Restart = SLoop >= 1 ? SLoop - 1 : ELoop;
  LoopPoints = TLoopPoints{SLoop, ELoop, LoopLength, Restart};
  // Not looping: the voice ends when the next sample would reach this index.
  Limit = std::min<int64_t>(V.WSize, DataFrames);

  TEnvelope& VE = V.WVolEnv;
  TModEnvelope& ME = V.WModEnv;
  LinearAttack = VE.AttackStep < 0;
  LinearRelease = VE.ReleaseStep < 0;
  DecayActive = VE.Sustain < 1.0f && VE.Sustain < VE.Envelope;
  MultiStepDecay = DecayActive && VE.DecayStep < 0;
  ModLinearAttack = ME.AttackStep < 0;
  ModEnvUsed = V.WModEnvToPitch != 0 || V.WModEnvToFilterFc != 0;
  ModDecayActive = ME.Sustain < 1.0f;
  VibToPitch = V.WVibLFOToPitch != 0;
  ModLfoUsed = V.WModLFOToVolume != 0 || V.WModLFOToPitch != 0 || V.WModLFOToFilterFc != 0;
  AllowNewFilter = Note.AllowNewFilter;
  HaveRows = V.WFilter_c && V.WFilter_r;

  // Working state.
  C = Note.WCount;
  P = V.WVolEnvIx;
  M = V.WModEnvIx;
  Env = VE.Envelope;
  Sustain = VE.Sustain;
  CountStep = VE.CountStep;
  Release = VE.Release;
  ModEnv = ME.Envelope;
  ModCountStep = ME.CountStep;
  VibTick = V.WVibLFOTick;
  ModTick = V.WModLFOTick;
  VibLfo = V.WVibLFO;
  ModLfo = V.WModLFO;
  VolumeModLfo = V.WVolumeModLFOValue;
  ShiftPW = V.WShiftFactorPW;
  PortaCount = V.WPortamentoCount0;
  ShiftOld = V.WShiftFactorOld;
  Step = V.WcShiftFactor;
  FcNew = V.WFilterFcNew;
  FilterOn = V.WlpFilter.defined;
  FilterC = V.WlpFilter.c;
  FilterR = V.WlpFilter.r;
  FilterStart = FilterOn ? 0 : Frames;
  ChangeCount = 0;
  StartC = FilterC;
  StartR = FilterR;
  Wf = std::max<int64_t>(V.Wf, 0);
  Alive = true;

  // The voice's constants.
  Delay = VE.Delay;
  Attack = VE.Attack;
  Hold = VE.Hold;
  AttackStepS = VE.AttackStepS;
  ReleaseStepS = VE.ReleaseStepS;
  AttackStep = VE.AttackStep;
  DecayStep = VE.DecayStep;
  ReleaseStep = VE.ReleaseStep;
  MDelay = ME.Delay;
  MAttack = ME.Attack;
  MHold = ME.Hold;
  MSustain = ME.Sustain;
  MAttackStepS = ME.AttackStepS;
  MDecayDec = ME.DecayDec;
  MReleaseDec = ME.ReleaseDec;
  MAttackStep = ME.AttackStep;
  VibDelay = V.WdelayVibLFO;
  ModDelay = V.WdelayModLFO;
  VibFactor = V.WVibLFOfactor;
  ModFactor = V.WModLFOfactor;
  ModEnvToPitch = V.WModEnvToPitch;
  VibLfoToPitch = V.WVibLFOToPitch;
  ModLfoToPitch = V.WModLFOToPitch;
  ModLfoToFc = V.WModLFOToFilterFc;
  ModEnvToFc = V.WModEnvToFilterFc;
  ModLfoToVolume = V.WModLFOToVolume;
  BaseFc = V.WFilterFc;
  PortaShift = V.WPortamentoShift;
}

// Modulation switches an open filter on below the table's top, never an active one off.
__attribute__((always_inline)) inline void TVoicePass::MoveCutoff(uint32_t N) noexcept {
  const int32_t Fc = std::clamp<int32_t>(
      static_cast<int32_t>(Nearest(ModLfoToFc * ModLfo + ModEnvToFc * ModEnv)) + BaseFc,
      FilterFcMin, FilterFcMax);
  if (Fc == FcNew) return;
  FcNew = Fc;
  if (!HaveRows) return;
  if (!FilterOn) {
    if (Fc >= FilterFcMax) return;
    FilterOn = true;
    FilterStart = N;
  }
  FilterC = V.WFilter_c[Fc - FilterFcMin];
  FilterR = V.WFilter_r[Fc - FilterFcMin];
  if (N == FilterStart) {
    StartC = FilterC;
    StartR = FilterR;
  } else {
    Changes[ChangeCount++] = TCoefChange{N, FilterC, FilterR};
  }
}

// Loop and Press are Looping and (Pressure != nullptr), fixed for the block. False when the
// sample ran out.
template <bool Loop, bool Press>
__attribute__((always_inline)) inline bool TVoicePass::Emit(uint32_t N, float Amp) noexcept {
  int64_t I = Wf >> 15;
  int64_t Next = I + 1;
  if constexpr (Loop) {
    if (I >= ELoop) [[unlikely]] WrapLoop(LoopPoints, Wf, I, Next);
  } else {
    if (Next >= Limit) return false;
  }
  OutX[N] = Interpolate(Data, I, Next, static_cast<int32_t>(Wf & 32767));
  if constexpr (Press) Amp *= KeyPressureGain(*Pressure, N);
  OutAmp[N] = Amp;
  ++C;
  Wf += Step;
  return true;
}

__attribute__((always_inline)) inline bool TVoicePass::EmitAny(uint32_t N, float Amp) noexcept {
  if (Looping) {
    return Pressure ? Emit<true, true>(N, Amp) : Emit<true, false>(N, Amp);
  }
  return Pressure ? Emit<false, true>(N, Amp) : Emit<false, false>(N, Amp);
}

bool TVoicePass::Run(TLane& Out) noexcept {
  uint32_t N = 0;
  while (N < Frames) {
    // The lean loop: no glide, a volume envelope that counts down along its curve table
    // (or stands still), a modulation envelope and modulation LFO that stand still
    // and a cutoff already in place; then only the vibrato and the position move. Span is
    // how long that lasts.
    if (PortaCount == 0) {
      uint32_t Span = Frames - N;
      bool CountDown = false;  // CountStep falls by one per sample
      // A decay or release on the curve table steps to its next entry on the sample after
      // CountStep runs out, then counts Every samples down again. The span takes those steps
      // in its stride (EnvStepAt: the next step's sample) while the entry it steps to keeps
      // the voice where it is: inside the table, at or above the threshold and, in a decay,
      // above the sustain level. Otherwise it ends before the step, as without steps.
      EnvStepAt = UINT32_MAX;
      auto CurveSpan = [&](int32_t Every, bool Decay) noexcept {
        uint32_t End = static_cast<uint32_t>(CountStep);
        EnvStepAt = N + End;
        if (Every < 0) return End;
        EnvEvery = static_cast<uint32_t>(Every) + 1;
        for (int32_t Entry = P + 1; End < Span && Entry <= DecayLast; ++Entry) {
          const float Level = DecayCurve[Entry];
          if (!(Level >= Threshold) || (Decay && !(Level > Sustain))) break;
          End += EnvEvery;
        }
        return End;
      };
      if (Released) {
        if (!LinearRelease && Env >= Threshold && CountStep > 0 && Release > 1) {
          Span = std::min({Span, CurveSpan(ReleaseStep, false), Release - 1});
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C < Delay) {
        Span = std::min(Span, Delay - C);
      } else if (C < Attack) {
        if (!LinearAttack && CountStep > 0) {
          Span = std::min({Span, static_cast<uint32_t>(CountStep), Attack - C});
          EnvStepAt = N + static_cast<uint32_t>(CountStep);  // past the span
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (C == Attack) {
        Span = 0;
      } else if (DecayActive && C > Hold) {
        if (!MultiStepDecay && Env >= Threshold && Env > Sustain && CountStep > 0) {
          Span = std::min(Span, CurveSpan(DecayStep, true));
          CountDown = true;
        } else {
          Span = 0;
        }
      } else if (DecayActive) {
        Span = std::min(Span, Hold - C + 1);
      }
      ModMarks = false;
      bool ModSlope = false;
      if (ModEnvUsed && Span > 0) {
        if (Released) {
          // Falling at its release rate; once released to 0, it stays there.
          ModMarks = true;
          ModSlope = !(ModEnv == 0.0f && MReleaseDec >= 0.0f);
        } else if (C < MDelay) {
          Span = std::min(Span, MDelay - C);
        } else if (C > MAttack && (!ModDecayActive || C <= MHold)) {
          ModMarks = true;
        } else if (C > MAttack) {
          // In its decay, unless that is already over: then the first sample ends it without
          // a move, and it stands still.
          ModMarks = true;
          ModSlope = !(ModEnv <= MSustain || ModEnv <= MDecayDec);
        } else {
          Span = 0;
        }
      }
      ModLfoRunning = ModLfoUsed && C >= ModDelay;
      if (ModLfoUsed && !ModLfoRunning) Span = std::min(Span, ModDelay - C);
      VibRunning = C >= VibDelay;
      if (!VibRunning) Span = std::min(Span, VibDelay - C);
      // The lean loop needs LFO phases that cannot wrap around within one step.
      constexpr uint32_t MaxLeanFactor = UINT32_MAX - (LfoWrap << 16);
      if ((VibRunning && VibFactor > MaxLeanFactor) || (ModLfoRunning && ModFactor > MaxLeanFactor)) Span = 0;
      if (Span > 0) {
        // Held past its attack, the modulation envelope's decay is either over or held off
        // for the rest of the block, as the full step would decide on this sample.
        if (ModMarks && !ModSlope && !Released) ModDecayActive = false;
        const uint32_t SpanEnd = N + Span;
        // The vibrato's steps from a list (see Lean): it alone moves the pitch, visits
        // every entry and does not start on a wrap. A running vibrato without depth takes
        // the list too (its steps are all the same), for the vector groups that follow it.
        const bool VibTable = VibRunning && !(ModLfoRunning && ModLfoToPitch != 0) &&
                              !(ModSlope && ModEnvToPitch != 0) && VibFactor <= 65536 &&
                              (VibTick >> 16) < LfoWrap;
        // A vibrato read per sample and a vibrato step list exclude each other: those
        // combinations are never instantiated.
        const bool More = Specialise(
            [&]<bool Press, bool Vib, bool ModLfoOn, bool Slope, bool Table>() noexcept -> bool {
              if constexpr (Vib && Table) {
                __builtin_unreachable();
              } else {
                return Lean<Press, Vib, ModLfoOn, Slope, Table>(N, SpanEnd, Looping);
              }
            },
            Pressure != nullptr, VibRunning && !VibTable, ModLfoRunning, ModSlope, VibTable);
        if (!More) {
          Alive = false;
          break;
        }
        if (CountDown) CountStep = static_cast<int32_t>(EnvStepAt - SpanEnd);
        if (Released) Release -= Span;
        continue;
      }
    }

    // The full step of one sample.
    bool PitchFromModEnv = false, PitchFromVib = false, PitchFromModLfo = false;
    bool FilterChanged = false;

    // Volume envelope.
    if (!Released) {
      if (C < Delay) {
      } else if (C < Attack) {
        if (LinearAttack) {
          Env += AttackStepS;
        } else if (CountStep != 0) {
          --CountStep;
        } else {
          if (P < AttackLast) Env = AttackCurve[P++];
          CountStep = AttackStep;
        }
      } else if (C == Attack) {
        Env = 1.0f;
        P = 0;
        CountStep = DecayStep;
      } else if (DecayActive && C > Hold) {
        if (Env < Threshold) {
          Alive = false;
          break;
        } else if (Env <= Sustain) {
          DecayActive = false;
          Sustain = 1.0f;
        } else if (MultiStepDecay) {
          // Entries from DecayCurveEnd on are all 0, so stopping at the table's end reads
          // the same values as running past it would.
          Env = DecayCurve[std::min(P, DecayLast)];
          P = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(P) - DecayStep, DecayCurveLength));
        } else if (CountStep == 0) {
          if (++P > DecayLast) {
            Alive = false;
            break;
          }
          Env = DecayCurve[P];
          CountStep = DecayStep;
        } else {
          --CountStep;
        }
      }
    } else {
      if (Release <= 1) {  // counts down to 0, then the voice ends
        Release = 0;
        Alive = false;
        break;
      }
      --Release;
      if (Env < Threshold) {
        Alive = false;
        break;
      }
      if (LinearRelease) {
        Env -= ReleaseStepS;
      } else if (CountStep == 0) {
        if (++P > DecayLast) {
          Alive = false;
          break;
        }
        Env = DecayCurve[P];
        CountStep = ReleaseStep;
      } else {
        --CountStep;
      }
      if (Env < Threshold) {
        Alive = false;
        break;
      }
    }

    // Modulation envelope: linear decay and release; it never ends the voice.
    if (ModEnvUsed) {
      bool Marks = true;
      if (!Released) {
        if (C < MDelay) {
          Marks = false;
        } else if (C < MAttack) {
          if (ModLinearAttack) {
            ModEnv += MAttackStepS;
          } else if (ModCountStep != 0) {
            --ModCountStep;
          } else {
            if (M < AttackLast) ModEnv = AttackCurve[++M];
            ModCountStep = MAttackStep;
          }
        } else if (C == MAttack) {
          ModEnv = 1.0f;
          M = 0;
        } else if (ModDecayActive && C > MHold) {
          if (ModEnv <= MSustain || ModEnv <= MDecayDec) ModDecayActive = false;
          else ModEnv -= MDecayDec;
        } else {
          // Also during the hold: the decay starts no earlier than the next block.
          ModDecayActive = false;
        }
      } else {
        ModEnv = ModEnv <= MReleaseDec ? 0.0f : ModEnv - MReleaseDec;
      }
      if (Marks) {
        PitchFromModEnv = ModEnvToPitch != 0;
        FilterChanged = ModEnvToFc != 0;
      }
    }

    // Vibrato LFO.
    if (C >= VibDelay) {
      VibLfo = LfoStep(VibTick, VibFactor);
      PitchFromVib = VibToPitch;
    }

    // Modulation LFO.
    if (ModLfoUsed && C >= ModDelay) {
      const float Value = LfoStep(ModTick, ModFactor);
      PitchFromModLfo = ModLfoToPitch != 0;
      if (Value != ModLfo) {
        if (ModLfoToFc != 0) FilterChanged = true;
        if (ModLfoToVolume != 0)
          VolumeModLfo = LfoVolume(ModLfoToVolume * static_cast<double>(Value));
      }
      ModLfo = Value;
    }

    // Pitch: the step is recomputed only when the playback rate changes.
    double Pitch = ShiftPW;
    if (PortaCount > 0) {
      --PortaCount;
      ShiftPW = static_cast<float>(Pitch + PortaShift);
      Pitch = ShiftPW;
    }
    double Cents = 0;
    if (PitchFromModEnv) Cents += ModEnvToPitch * ModEnv;
    if (PitchFromVib) Cents += VibLfoToPitch * VibLfo;
    if (PitchFromModLfo) Cents += ModLfoToPitch * ModLfo;
    if (Cents != 0) Pitch *= PitchRatio(Cents);
    if (Pitch != ShiftOld) {
      Step = StepFor(Pitch);
      ShiftOld = static_cast<float>(Pitch);
    }

    // Filter cutoff.
    if (AllowNewFilter && FilterChanged) MoveCutoff(N);

    if (!EmitAny(N, Env * VolumeModLfo)) {
      Alive = false;
      break;
    }
    ++N;
  }

  Out.End = N;
  Out.FilterStart = FilterStart;
  Out.C = StartC;
  Out.R = StartR;
  Out.Changes = ChangeCount;
  if (!Alive) return false;

  TEnvelope& VE = V.WVolEnv;
  TModEnvelope& ME = V.WModEnv;
  VE.Envelope = Env;
  VE.Sustain = Sustain;
  VE.CountStep = CountStep;
  VE.Release = Release;
  ME.Envelope = ModEnv;
  ME.CountStep = ModCountStep;
  V.WVibLFOTick = VibTick;
  V.WModLFOTick = ModTick;
  V.WVibLFO = VibLfo;
  V.WModLFO = ModLfo;
  V.WVolumeModLFOValue = VolumeModLfo;
  V.WShiftFactorPW = ShiftPW;
  V.WPortamentoCount0 = PortaCount;
  V.WShiftFactorOld = ShiftOld;
  V.WcShiftFactor = Step;
  V.WFilterFcNew = static_cast<uint16_t>(FcNew);
  V.WlpFilter.defined = FilterOn;
  V.WlpFilter.c = FilterC;
  V.WlpFilter.r = FilterR;
  V.Wf = Wf;
  V.WVolEnvIx = static_cast<uint16_t>(P);
  V.WModEnvIx = static_cast<uint16_t>(M);
  return true;
}

}  // namespace voice_render
