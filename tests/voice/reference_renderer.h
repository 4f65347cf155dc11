// A plain per-sample voice renderer for tests: one voice, one sample, one step after the
// other, straight from the renderer's rules, working on the voice record itself. It shares
// no code with voice/renderer.cpp and its parts (only the records and the start-up tables),
// so a test can hold the fast renderer's output against it bit for bit. The arithmetic is
// the fast renderer's: the same operations in the same order and precision (doubles for
// pitch, cents and cutoff sums; one single-precision operation at a time for envelopes,
// gains and the filter step).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "voice/engine_shared.h"
#include "voice/lowpass_filter.h"
#include "voice/voice_record.h"
#include "voice/voice_tables.h"

namespace reference_render {

// Nearest integer, ties to even (the default rounding mode).
inline int64_t RoundNearest(double X) { return static_cast<int64_t>(std::nearbyint(X)); }

// One LFO: the entry used is the one before the phase advances; past the table's end the
// phase restarts at 0 without advancing.
inline float NextLfoValue(uint32_t& Tick, uint32_t Factor) {
  uint32_t Index = Tick >> 16;
  if (Index >= static_cast<uint32_t>(LfoSineLength)) {
    Tick = 0;
    Index = 0;
  } else {
    Tick += Factor;
  }
  return LfoSine[Index];
}

// The filter coefficients at cutoff Fc become the voice's.
inline void LoadCoefficients(WNoteWaveRec& V, int32_t Fc) {
  V.WlpFilter.c = V.WFilter_c[Fc - FilterFcMin];
  V.WlpFilter.r = V.WFilter_r[Fc - FilterFcMin];
}

// Renders one voice of Note for Frames samples into OutL / OutR (the note's channel
// slices). Returns false when the voice ended in this block.
inline bool RenderVoice(WNoteWaveRec& V, const TrackDataRec& Note, const TKeyPressure* Pressure, uint32_t Frames,
                        float Threshold, float* OutL, float* OutR) {
  V.WLevel = 0;
  if (V.Wave.L == nullptr || V.Wave.Frames == 0 || V.WSize == 0) return false;
  const bool Released = Note.WKeyState == KEY_UP || Note.WKeyState == KEY_CUT;
  const bool CollectLevel = Note.WKeyState == KEY_UP;
  TEnvelope& E = V.WVolEnv;
  TModEnvelope& ME = V.WModEnv;

  // What stays fixed for the block.
  const bool LoopInside = V.WSLoop >= 0 && V.WSLoop <= V.WELoop && V.WELoop < static_cast<int64_t>(V.Wave.Frames);
  bool Looping = (V.WLoopType & 1) != 0;
  if ((V.WLoopType & 3) == 3 && Released) Looping = false;
  if (!LoopInside) Looping = false;
  bool DecayActive = E.Sustain < 1.0f && E.Sustain < E.Envelope;
  const bool MultiStepDecay = DecayActive && E.DecayStep < 0;
  const bool ModEnvUsed = V.WModEnvToPitch != 0 || V.WModEnvToFilterFc != 0;
  bool ModDecayActive = ME.Sustain < 1.0f;
  const bool ModLfoUsed = V.WModLFOToVolume != 0 || V.WModLFOToPitch != 0 || V.WModLFOToFilterFc != 0;
  const int64_t Playable = std::min<int64_t>(V.WSize, V.Wave.Frames);
  int32_t P = V.WVolEnvIx, M = V.WModEnvIx;
  uint32_t C = Note.WCount;
  if (V.Wf < 0) V.Wf = 0;

  for (uint32_t N = 0; N < Frames; ++N) {
    bool PitchFromModEnv = false, PitchFromVib = false, PitchFromModLfo = false, FilterChanged = false;

    // Volume envelope.
    if (!Released) {
      if (C < E.Delay) {
      } else if (C < E.Attack) {
        if (E.AttackStep < 0) {
          E.Envelope += E.AttackStepS;
        } else if (E.CountStep != 0) {
          E.CountStep -= 1;
        } else {
          if (P < AttackCurveLength - 1) {
            E.Envelope = AttackCurve[P];
            P += 1;
          }
          E.CountStep = E.AttackStep;
        }
      } else if (C == E.Attack) {
        E.Envelope = 1.0f;
        P = 0;
        E.CountStep = E.DecayStep;
      } else if (DecayActive && C > E.Hold) {
        if (E.Envelope < Threshold) return false;
        if (E.Envelope <= E.Sustain) {
          DecayActive = false;
          E.Sustain = 1.0f;
        } else if (MultiStepDecay) {
          // Past the curve's end the entries would be 0; the last one is 0 too.
          E.Envelope = DecayCurve[P < DecayCurveLength ? P : DecayCurveLength - 1];
          P = P - E.DecayStep;
          if (P > DecayCurveLength) P = DecayCurveLength;
        } else if (E.CountStep == 0) {
          P += 1;
          if (P > DecayCurveLength - 1) return false;
          E.Envelope = DecayCurve[P];
          E.CountStep = E.DecayStep;
        } else {
          E.CountStep -= 1;
        }
      }
    } else {
      if (E.Release <= 1) return false;  // it would reach 0 now
      E.Release -= 1;
      if (E.Envelope < Threshold) return false;
      if (E.ReleaseStep < 0) {
        E.Envelope -= E.ReleaseStepS;
      } else if (E.CountStep == 0) {
        P += 1;
        if (P > DecayCurveLength - 1) return false;
        E.Envelope = DecayCurve[P];
        E.CountStep = E.ReleaseStep;
      } else {
        E.CountStep -= 1;
      }
      if (E.Envelope < Threshold) return false;
    }

    // Modulation envelope.
    if (ModEnvUsed) {
      bool Marks = true;
      if (!Released) {
        if (C < ME.Delay) {
          Marks = false;
        } else if (C < ME.Attack) {
          if (ME.AttackStep < 0) {
            ME.Envelope += ME.AttackStepS;
          } else if (ME.CountStep != 0) {
            ME.CountStep -= 1;
          } else {
            if (M < AttackCurveLength - 1) {
              M += 1;
              ME.Envelope = AttackCurve[M];
            }
            ME.CountStep = ME.AttackStep;
          }
        } else if (C == ME.Attack) {
          ME.Envelope = 1.0f;
          M = 0;
        } else if (ModDecayActive && C > ME.Hold) {
          if (ME.Envelope <= ME.Sustain || ME.Envelope <= ME.DecayDec) ModDecayActive = false;
          else ME.Envelope -= ME.DecayDec;
        } else {
          ModDecayActive = false;
        }
      } else {
        if (ME.Envelope <= ME.ReleaseDec) ME.Envelope = 0.0f;
        else ME.Envelope -= ME.ReleaseDec;
      }
      if (Marks) {
        PitchFromModEnv = V.WModEnvToPitch != 0;
        FilterChanged = V.WModEnvToFilterFc != 0;
      }
    }

    // The two LFOs.
    if (C >= V.WdelayVibLFO) {
      V.WVibLFO = NextLfoValue(V.WVibLFOTick, V.WVibLFOfactor);
      PitchFromVib = V.WVibLFOToPitch != 0;
    }
    if (ModLfoUsed && C >= V.WdelayModLFO) {
      const float Value = NextLfoValue(V.WModLFOTick, V.WModLFOfactor);
      PitchFromModLfo = V.WModLFOToPitch != 0;
      if (Value != V.WModLFO) {
        if (V.WModLFOToFilterFc != 0) FilterChanged = true;
        if (V.WModLFOToVolume != 0)
          V.WVolumeModLFOValue =
              static_cast<float>(std::pow(10.0, static_cast<double>(V.WModLFOToVolume) * Value / 200.0));
      }
      V.WModLFO = Value;
    }

    // Pitch, in double precision.
    double Pitch = V.WShiftFactorPW;
    if (V.WPortamentoCount0 > 0) {
      V.WPortamentoCount0 -= 1;
      V.WShiftFactorPW = static_cast<float>(Pitch + V.WPortamentoShift);
      Pitch = V.WShiftFactorPW;
    }
    double Cents = 0;
    if (PitchFromModEnv) Cents += static_cast<double>(V.WModEnvToPitch) * ME.Envelope;
    if (PitchFromVib) Cents += static_cast<double>(V.WVibLFOToPitch) * V.WVibLFO;
    if (PitchFromModLfo) Cents += static_cast<double>(V.WModLFOToPitch) * V.WModLFO;
    if (Cents != 0) Pitch *= std::exp2(Cents / 1200.0);
    if (Pitch != V.WShiftFactorOld) {
      const double Units = 32768.0 * Pitch;
      if (!(Units > 0.0)) V.WcShiftFactor = 0;
      else if (Units >= 4294967295.0) V.WcShiftFactor = UINT32_MAX;
      else V.WcShiftFactor = static_cast<uint32_t>(RoundNearest(Units));
      V.WShiftFactorOld = static_cast<float>(Pitch);
    }

    // Filter cutoff: modulation may switch an inactive filter on, never an active one off.
    if (Note.AllowNewFilter && FilterChanged) {
      int32_t Fc = static_cast<int32_t>(RoundNearest(static_cast<double>(V.WModLFOToFilterFc) * V.WModLFO +
                                                     static_cast<double>(V.WModEnvToFilterFc) * ME.Envelope)) +
                   V.WFilterFc;
      Fc = std::clamp<int32_t>(Fc, FilterFcMin, FilterFcMax);
      if (Fc != V.WFilterFcNew) {
        V.WFilterFcNew = static_cast<uint16_t>(Fc);
        if (V.WFilter_c != nullptr && V.WFilter_r != nullptr) {
          if (!V.WlpFilter.defined && Fc < FilterFcMax) V.WlpFilter.defined = true;
          if (V.WlpFilter.defined) LoadCoefficients(V, Fc);
        }
      }
    }

    // Position and loop.
    int64_t I = V.Wf >> 15;
    int64_t Next = I + 1;
    if (Looping) {
      if (I == V.WELoop) {
        Next = V.WSLoop;
      } else if (I > V.WELoop) {
        I -= V.WELoop + 1 - V.WSLoop;
        if (I > V.WELoop) I = V.WSLoop - 1;
        if (I < 0) I = V.WELoop;  // a loop from sample 0: the sample before it is its end
        Next = I == V.WELoop ? V.WSLoop : I + 1;
        V.Wf = (I << 15) | (V.Wf & 32767);
      }
    } else if (I >= Playable || Next >= Playable) {
      return false;
    }

    // Gain.
    float Amp = E.Envelope * V.WVolumeModLFOValue;
    if (Pressure != nullptr)
      Amp *= Pressure->Gain + Pressure->Step * static_cast<float>(std::min<int32_t>(static_cast<int32_t>(N) + 1,
                                                                                   Pressure->Count));

    // Sample value.
    const int32_t F = static_cast<int32_t>(V.Wf & 32767);
    const int32_t A = V.Wave.L[I], B = V.Wave.L[Next];
    int32_t Value;
    if (F <= 50) Value = A;
    else if (F >= 32718) Value = B;
    else Value = A + ((B - A) * F) / 32768;
    float X = static_cast<float>(Value);

    // Two-pole low-pass.
    if (V.WlpFilter.defined) {
      LP_FILTER& Lp = V.WlpFilter;
      const float V1 = Lp.history_0 + (X - Lp.history_1) * Lp.c;
      const float Y1 = Lp.history_1 + V1;
      Lp.history_0 = V1 * Lp.r;
      Lp.history_1 = Y1;
      X = Lp.gain * Y1;
    }

    // Output.
    X = X * Amp;
    if (V.WVolumeL > 0) {
      OutL[N] += V.WVolumeL * X;
      if (CollectLevel && X > 0) V.WLevel += V.WVolumeL * X;
    }
    if (V.WVolumeR > 0) {
      OutR[N] += V.WVolumeR * X;
      if (CollectLevel && X > 0) V.WLevel += V.WVolumeR * X;
    }

    C += 1;
    V.Wf += V.WcShiftFactor;
  }
  V.WVolEnvIx = static_cast<uint16_t>(P);
  V.WModEnvIx = static_cast<uint16_t>(M);
  return true;
}

// One block of every note in NoteInfo, as RenderNotes does: a note whose voices have all
// ended goes to Finished.
inline void RenderNotes(const TVoiceContext& Context, TNoteList& NoteInfo, TOutBufferArr& chnlBufXL,
                        TOutBufferArr& chnlBufXR, TNoteList& Finished) {
  const uint32_t Frames = std::min<uint32_t>(Context.BlockSize.load(), MaxBlockSize);
  const float Threshold = Context.SilenceThreshold.load();
  for (PTrackDataRec& Note : NoteInfo) {
    if (Note == nullptr || Note->WTRz.empty()) continue;
    const int Channel = static_cast<uint8_t>(Note->Chnl) % MidiChannels;
    const TKeyPressure& K = Context.KeyPressure[Channel][Note->Note & 127];
    const TKeyPressure* Pressure = K.Gain == 1.0f && K.Count == 0 ? nullptr : &K;
    float* OutL = chnlBufXL.data() + Channel * MaxBlockSize;
    float* OutR = chnlBufXR.data() + Channel * MaxBlockSize;
    for (auto& Voice : Note->WTRz) {
      if (Voice == nullptr) continue;
      if (!RenderVoice(*Voice, *Note, Pressure, Frames, Threshold, OutL, OutR)) Voice.reset();
    }
    Note->WCount += Frames;
    std::erase(Note->WTRz, nullptr);
    if (Note->WTRz.empty()) {
      Finished.push_back(Note);
      Note = nullptr;
    }
  }
}

}  // namespace reference_render
