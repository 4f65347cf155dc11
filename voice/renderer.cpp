// The per-voice renderer.
//
// Signal flow of one voice, per output sample:
//   volume envelope, modulation envelope, vibrato LFO, modulation LFO
//     -> playback step (pitch) and filter cutoff
//   sample at the 15-bit fixed-point position (integer linear interpolation)
//     -> two-pole low-pass -> x envelope x LFO volume x key pressure
//     -> left/right gains -> the note's channel slice
//
// One voice is rendered for a whole block at a time, its state held in locals (the output
// buffers are float too, so working on the record's fields directly would force a reload
// after every store). Decisions that cannot change inside a block are taken once at the
// voice's block start.
#include "voice/renderer.h"

#include <algorithm>
#include <cmath>

#include "voice/lowpass_filter.h"
#include "voice/voice_tables.h"

namespace {

constexpr int32_t AttackLast = AttackCurveLength - 1;  // 499
constexpr int32_t DecayLast = DecayCurveLength - 1;    // 1499
constexpr uint32_t LfoWrap = LfoSineLength;            // table entries per LFO cycle

// Nearest integer, ties to even (the default rounding mode).
inline int64_t Nearest(double X) noexcept { return std::llrint(X); }

// Phase rule of both LFOs: the entry used is the one before the increment; the phase
// restarts once it has passed the table's end.
inline float LfoStep(uint32_t& Tick, uint32_t Factor) noexcept {
  uint32_t Index = Tick >> 16;
  if (Index >= LfoWrap) {
    Tick = 0;
    Index = 0;
  } else {
    Tick += Factor;
  }
  return LfoSine[Index];
}

// The key pressure factor at sample N of the block.
inline float KeyPressureGain(const TKeyPressure& K, uint32_t N) noexcept {
  return K.Gain + K.Step * static_cast<float>(std::min<int32_t>(static_cast<int32_t>(N) + 1, K.Count));
}

// Caches the last 2^(cents/1200): LFO values change only every few samples and envelopes
// sit still for long stretches, so the same modulation sum repeats and the power need not.
struct TPitchCache {
  double Cents = 0;
  double Ratio = 1;
  double Get(double S) noexcept {
    if (S != Cents) {
      Cents = S;
      Ratio = std::exp2(S / 1200.0);
    }
    return Ratio;
  }
};

// Renders one voice for Frames samples. Returns false when the voice ended.
bool RenderVoice(WNoteWaveRec& V, const TrackDataRec& Note, float* OutL, float* OutR,
                 const TKeyPressure* Pressure, uint32_t Frames, float Threshold) noexcept {
  V.WLevel = 0;
  const int16_t* const Data = V.Wave.L;
  const uint32_t DataFrames = V.Wave.Frames;
  if (!Data || DataFrames == 0 || V.WSize == 0) return false;

  const TKeyStates Key = Note.WKeyState;
  const bool Released = Key == KEY_UP || Key == KEY_CUT;
  const bool KeyUp = Key == KEY_UP;

  // Loop points come from the bank: a loop that does not lie inside the data is not
  // played as a loop, so every read stays inside the sample.
  const int64_t SLoop = V.WSLoop, ELoop = V.WELoop;
  const bool LoopUsable = SLoop >= 0 && SLoop <= ELoop && ELoop < static_cast<int64_t>(DataFrames);
  bool Looping = (V.WLoopType & 1) != 0;
  if ((V.WLoopType & 3) == 3 && Released) Looping = false;
  Looping = Looping && LoopUsable;
  const int64_t LoopLength = ELoop + 1 - SLoop;
  // Where a position that overshot the loop end by more than a loop length restarts: one
  // before the loop start, so the next sample is the loop start.
  const int64_t Restart = SLoop >= 1 ? SLoop - 1 : ELoop;
  // Not looping: the voice ends when the next sample would reach this index.
  const int64_t Limit = std::min<int64_t>(V.WSize, DataFrames);

  TEnvelope& VE = V.WVolEnv;
  TModEnvelope& ME = V.WModEnv;
  const bool LinearAttack = VE.AttackStep < 0;
  const bool LinearRelease = VE.ReleaseStep < 0;
  bool DecayActive = VE.Sustain < 1.0f && VE.Sustain < VE.Envelope;
  const bool MultiStepDecay = DecayActive && VE.DecayStep < 0;
  const bool ModLinearAttack = ME.AttackStep < 0;
  const bool ModEnvUsed = V.WModEnvToPitch != 0 || V.WModEnvToFilterFc != 0;
  bool ModDecayActive = ME.Sustain < 1.0f;
  const bool VibToPitch = V.WVibLFOToPitch != 0;
  const bool ModLfoUsed = V.WModLFOToVolume != 0 || V.WModLFOToPitch != 0 || V.WModLFOToFilterFc != 0;
  const bool AllowNewFilter = Note.AllowNewFilter;
  const bool HaveRows = V.WFilter_c && V.WFilter_r;

  // Working state.
  uint32_t C = Note.WCount;
  int32_t P = V.WVolEnvIx;
  int32_t M = V.WModEnvIx;
  float Env = VE.Envelope;
  float Sustain = VE.Sustain;
  int32_t CountStep = VE.CountStep;
  uint32_t Release = VE.Release;
  float ModEnv = ME.Envelope;
  int32_t ModCountStep = ME.CountStep;
  uint32_t VibTick = V.WVibLFOTick, ModTick = V.WModLFOTick;
  float VibLfo = V.WVibLFO, ModLfo = V.WModLFO;
  float VolumeModLfo = V.WVolumeModLFOValue;
  float ShiftPW = V.WShiftFactorPW;
  uint32_t PortaCount = V.WPortamentoCount0;
  float ShiftOld = V.WShiftFactorOld;
  uint32_t Step = V.WcShiftFactor;
  int32_t FcNew = V.WFilterFcNew;
  LP_FILTER Filter = V.WlpFilter;
  int64_t Wf = std::max<int64_t>(V.Wf, 0);
  float Level = 0;
  bool Alive = true;
  TPitchCache PitchCache;

  const uint32_t Delay = VE.Delay, Attack = VE.Attack, Hold = VE.Hold;
  const float AttackStepS = VE.AttackStepS, ReleaseStepS = VE.ReleaseStepS;
  const int32_t AttackStep = VE.AttackStep, DecayStep = VE.DecayStep, ReleaseStep = VE.ReleaseStep;
  const uint32_t MDelay = ME.Delay, MAttack = ME.Attack, MHold = ME.Hold;
  const float MSustain = ME.Sustain, MAttackStepS = ME.AttackStepS;
  const float MDecayDec = ME.DecayDec, MReleaseDec = ME.ReleaseDec;
  const int32_t MAttackStep = ME.AttackStep;
  const uint32_t VibDelay = V.WdelayVibLFO, ModDelay = V.WdelayModLFO;
  const uint32_t VibFactor = V.WVibLFOfactor, ModFactor = V.WModLFOfactor;
  const double ModEnvToPitch = V.WModEnvToPitch, VibLfoToPitch = V.WVibLFOToPitch;
  const double ModLfoToPitch = V.WModLFOToPitch;
  const double ModLfoToFc = V.WModLFOToFilterFc, ModEnvToFc = V.WModEnvToFilterFc;
  const int16_t ModLfoToVolume = V.WModLFOToVolume;
  const int32_t BaseFc = V.WFilterFc;
  const float PortaShift = V.WPortamentoShift;
  const float VolumeL = V.WVolumeL, VolumeR = V.WVolumeR;

  uint32_t N = 0;
  for (; N < Frames; ++N) {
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
          P = std::min<int64_t>(static_cast<int64_t>(P) - DecayStep, DecayCurveLength);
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
          VolumeModLfo = static_cast<float>(std::pow(10.0, ModLfoToVolume * static_cast<double>(Value) / 200.0));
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
    if (Cents != 0) Pitch *= PitchCache.Get(Cents);
    if (Pitch != ShiftOld) {
      Step = static_cast<uint32_t>(std::clamp<int64_t>(Nearest(32768.0 * Pitch), 0, UINT32_MAX));
      ShiftOld = static_cast<float>(Pitch);
    }

    // Filter cutoff under envelope and LFO modulation.
    if (AllowNewFilter && FilterChanged) {
      const int32_t Fc = std::clamp<int32_t>(
          static_cast<int32_t>(Nearest(ModLfoToFc * ModLfo + ModEnvToFc * ModEnv)) + BaseFc,
          FilterFcMin, FilterFcMax);
      if (Fc != FcNew) {
        FcNew = Fc;
        if (!Filter.defined && Fc < FilterFcMax && HaveRows) Filter.defined = true;
        if (Filter.defined && HaveRows) {
          Filter.c = V.WFilter_c[Fc - FilterFcMin];
          Filter.r = V.WFilter_r[Fc - FilterFcMin];
        }
      }
    }

    // Position.
    int64_t I = Wf >> 15;
    int64_t Next = I + 1;
    if (Looping) {
      if (I == ELoop) {
        Next = SLoop;
      } else if (I > ELoop) {
        I -= LoopLength;
        if (I > ELoop) I = Restart;
        Next = I == ELoop ? SLoop : I + 1;
        Wf = (I << 15) | (Wf & 32767);
      }
    } else if (Next >= Limit) {
      Alive = false;
      break;
    }

    float Amp = Env * VolumeModLfo;
    if (Pressure) Amp *= KeyPressureGain(*Pressure, N);

    // Integer linear interpolation, snapped to the nearer sample at either end.
    const int32_t F = static_cast<int32_t>(Wf & 32767);
    const int32_t A = Data[I];
    int32_t Sample;
    if (F <= 50) Sample = A;
    else if (F >= 32718) Sample = Data[Next];
    else Sample = A + ((Data[Next] - A) * F) / 32768;
    float X = static_cast<float>(Sample);

    if (Filter.defined) X = LowPassStep(Filter, X);

    if (X != 0) {
      X *= Amp;
      if (VolumeL > 0) {
        const float Out = VolumeL * X;
        OutL[N] += Out;
        if (X > 0 && KeyUp) Level += Out;
      }
      if (VolumeR > 0) {
        const float Out = VolumeR * X;
        OutR[N] += Out;
        if (X > 0 && KeyUp) Level += Out;
      }
    }

    ++C;
    Wf += Step;
  }

  V.WLevel = Level;
  if (!Alive) return false;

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
  V.WlpFilter = Filter;
  V.Wf = Wf;
  V.WVolEnvIx = static_cast<uint16_t>(P);
  V.WModEnvIx = static_cast<uint16_t>(M);
  return true;
}

// A voice that has ended: its modulators are let go and WSize = 0 marks it for freeing.
void EndVoice(WNoteWaveRec& V) noexcept {
  TPCCModulatorArray().swap(V.CCModulatorArr);
  V.WSize = 0;
}

}  // namespace

void RenderNotes(TNoteList& NoteInfo, TOutBufferArr& chnlBufXL, TOutBufferArr& chnlBufXR,
                 const std::atomic<bool>* Terminate) noexcept {
  const uint32_t Frames = std::min<uint32_t>(BlockSize.load(std::memory_order_relaxed), MaxBlockSize);
  const float Threshold = SilenceThreshold.load(std::memory_order_relaxed);
  for (PTrackDataRec& Note : NoteInfo) {
    if (!Note || Note->WTRz.empty()) continue;
    const int Channel = static_cast<uint8_t>(Note->Chnl) % MidiChannels;
    const TKeyPressure& KP = KeyPressure[Channel][Note->Note & 127];
    const TKeyPressure* Pressure = KP.Gain == 1.0f && KP.Count == 0 ? nullptr : &KP;
    float* const OutL = chnlBufXL.data() + Channel * MaxBlockSize;
    float* const OutR = chnlBufXR.data() + Channel * MaxBlockSize;
    bool Pack = false;
    for (auto& Voice : Note->WTRz) {
      if (Terminate && Terminate->load(std::memory_order_relaxed)) return;
      if (!Voice) {
        Pack = true;
        continue;
      }
      if (!RenderVoice(*Voice, *Note, OutL, OutR, Pressure, Frames, Threshold)) {
        EndVoice(*Voice);
        Pack = true;
      }
    }
    Note->WCount += Frames;
    if (Pack) {
      for (auto& Voice : Note->WTRz)
        if (Voice && Voice->WSize == 0) Voice.reset();
      std::erase(Note->WTRz, nullptr);
    }
    if (Note->WTRz.empty()) {
      delete Note;
      Note = nullptr;
    }
  }
}

void AdvanceKeyPressure(uint32_t Frames) noexcept {
  for (auto& Channel : KeyPressure)
    for (TKeyPressure& K : Channel) {
      if (K.Count <= 0) continue;
      const int32_t Steps = std::min<int32_t>(static_cast<int32_t>(Frames), K.Count);
      K.Gain = static_cast<float>(K.Gain + static_cast<double>(K.Step) * Steps);
      K.Count = static_cast<int16_t>(K.Count - Steps);
    }
}

void PrepareVoiceRelease(WNoteWaveRec& Voice, bool NoteStarted) noexcept {
  TEnvelope& E = Voice.WVolEnv;
  if (!NoteStarted) E.Envelope = 1.0f;
  if (E.ReleaseStep > 0) {
    E.CountStep = E.ReleaseStep;
    // DecayCurve falls monotonically: the first entry at or below the level.
    const float* First = std::partition_point(
        DecayCurve, DecayCurve + DecayLast, [&](float Value) { return Value > E.Envelope; });
    Voice.WVolEnvIx = static_cast<uint16_t>(First - DecayCurve);
  }
}
