// The output stage of one block: collection, channel gains, mix, effects, output gains,
// 16-bit conversion and level meters.
#include "engine/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "effects/plate_reverb.h"
#include "engine/engine_settings.h"

namespace {

constexpr float FullScale = 32767.0f;

uint32_t LimitFrames(uint32_t Frames) noexcept {
  return std::min<uint32_t>(Frames, MaxBlockSize);
}

// Runs one slot's plug-in in place over both arrays. False when the plug-in threw.
// "Mix (50/50)" on a replacing plug-in: the dry block goes to Dry first and the slot's
// output becomes (dry + wet) / 2. "Replace" costs one test per block and leaves the
// samples exactly as the plug-in wrote them.
bool RunSlot(TVstChainEffect* Slot, float** Channels, float** Dry, uint32_t Frames) noexcept {
  if (Slot == nullptr || !Slot->inUse()) return true;
  try {
    if (Slot->CanReplacing()) {
      const bool Mix = Slot->MixHalfDry();
      if (Mix) {
        std::copy_n(Channels[0], Frames, Dry[0]);
        std::copy_n(Channels[1], Frames, Dry[1]);
      }
      Slot->ProcessReplacing(Channels, Channels, static_cast<int32_t>(Frames));
      if (Mix) {
        for (int c = 0; c < 2; ++c)
          for (uint32_t i = 0; i < Frames; ++i) Channels[c][i] = 0.5f * (Dry[c][i] + Channels[c][i]);
      }
    } else {
      Slot->Process(Channels, Channels, static_cast<int32_t>(Frames));
    }
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

void ApplyChannelGain(float* Left, float* Right, uint32_t Frames, TSmoothedValue& Volume,
                      TSmoothedValue& Expression, TChannelPan& Pan) noexcept {
  // The channel's pan position reaches each voice (the renderer pans the voices, see
  // TRender::UpdateVoiceVolumes), so a stereo instrument keeps both halves; the channel
  // stage keeps the linear law's centre gain on both sides and only steps the ramp the
  // voices follow.
  constexpr float CentreGain = 0.5f;
  if (!Volume.Ramping && !Expression.Ramping && !Pan.Ramping) {
    // Nothing moves in this block: the same gains for every sample.
    const float G = Volume.Value * Expression.Value;
    auto Plain = [](float Gain) { return !std::signbit(Gain) && Gain <= 1e30f; };  // +0 up, finite, not NaN
    if (Plain(G)) {
      // Finite gains from +0 up keep a zero sample as it is, so every sample can take them
      // (the loop runs in vectors).
      for (uint32_t i = 0; i < Frames; ++i) Left[i] = Left[i] * G * CentreGain;
      for (uint32_t i = 0; i < Frames; ++i) Right[i] = Right[i] * G * CentreGain;
      return;
    }
    for (uint32_t i = 0; i < Frames; ++i) {
      if (Left[i] != 0.0f) Left[i] = Left[i] * G * CentreGain;
      if (Right[i] != 0.0f) Right[i] = Right[i] * G * CentreGain;
    }
    return;
  }
  for (uint32_t i = 0; i < Frames; ++i) {
    // The sample takes the gains as they stand, then the ramps move on by one sample.
    const float G = Volume.Value * Expression.Value;
    if (Left[i] != 0.0f) Left[i] = Left[i] * G * CentreGain;
    if (Right[i] != 0.0f) Right[i] = Right[i] * G * CentreGain;
    StepSmoothedValue(Volume);
    StepSmoothedValue(Expression);
    StepChannelPan(Pan);
  }
}

int32_t RoundOutputSample(float Value) noexcept {
  if (std::isnan(Value)) return 0;
  const double R = std::nearbyint(static_cast<double>(Value));
  if (R >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (R <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(R);
}

int16_t ClipToShort(int32_t Value) noexcept {
  return static_cast<int16_t>(std::clamp<int32_t>(Value, -32768, 32767));
}

TOutputStage::TOutputStage(const TEngineSettings& Settings, TChannelState& Channels)
    : FSettings(Settings),
      FChannels(Channels),
      FChannelBufL(std::make_unique<TOutBufferArr>()),
      FChannelBufR(std::make_unique<TOutBufferArr>()),
      FVstL(std::make_unique<std::array<float, MaxBlockSize>>()),
      FVstR(std::make_unique<std::array<float, MaxBlockSize>>()),
      FDryL(std::make_unique<std::array<float, MaxBlockSize>>()),
      FDryR(std::make_unique<std::array<float, MaxBlockSize>>()) {
  FChannelBufL->fill(0.0f);
  FChannelBufR->fill(0.0f);
}

void TOutputStage::SetVstSlots(TVstChainEffect* Chorus, TVstChainEffect* Reverb) noexcept {
  ChorusVst = Chorus;
  ReverbVst = Reverb;
  AnyVstEffect = Chorus != nullptr || Reverb != nullptr;
}

void TOutputStage::Start() noexcept {
  maxLevelL = maxLevelR = 0.0f;
  FMeterHistoryL.fill(0);
  FMeterHistoryR.fill(0);
  FMeterIndex = 0;
  FMeterCountdown = std::max<uint32_t>(MeterInterval, 1);
  FChannelBufL->fill(0.0f);
  FChannelBufR->fill(0.0f);
}

void TOutputStage::CollectWorkerBuffers(std::span<const TWorkerBuffers> Workers,
                                        const TChannelFlags& ChannelHasNoteData,
                                        uint32_t Frames) noexcept {
  Frames = LimitFrames(Frames);
  for (int c = 0; c < MidiChannels; ++c) {
    if (!ChannelHasNoteData[c]) continue;
    const size_t Offset = static_cast<size_t>(c) * MaxBlockSize;
    float* DstL = FChannelBufL->data() + Offset;
    float* DstR = FChannelBufR->data() + Offset;
    for (const TWorkerBuffers& W : Workers) {
      if (W.L == nullptr || W.R == nullptr) continue;
      float* SrcL = W.L->data() + Offset;
      float* SrcR = W.R->data() + Offset;
      for (uint32_t i = 0; i < Frames; ++i) {
        DstL[i] += SrcL[i];
        SrcL[i] = 0.0f;
        DstR[i] += SrcR[i];
        SrcR[i] = 0.0f;
      }
    }
  }
}

void TOutputStage::ApplyChannelGains(const TChannelFlags& ChannelHasNoteData,
                                     uint32_t Frames) noexcept {
  Frames = LimitFrames(Frames);
  for (int c = 0; c < MidiChannels; ++c) {
    if (!ChannelHasNoteData[c]) continue;
    const size_t Offset = static_cast<size_t>(c) * MaxBlockSize;
    ApplyChannelGain(FChannelBufL->data() + Offset, FChannelBufR->data() + Offset, Frames,
                     FChannels.ChnlVolume[c], FChannels.ChnlExpression[c], FChannels.ChnlPan[c]);
  }
}

void TOutputStage::MixChannels(const TChannelFlags& ChannelHasNoteData,
                               uint32_t Frames) noexcept {
  // Channels without note data were never written since the last zeroing: nothing to add.
  Frames = LimitFrames(Frames);
  float* MixL = FChannelBufL->data();
  float* MixR = FChannelBufR->data();
  for (int c = 1; c < MidiChannels; ++c) {
    if (!ChannelHasNoteData[c]) continue;
    const size_t Offset = static_cast<size_t>(c) * MaxBlockSize;
    const float* L = MixL + Offset;
    const float* R = MixR + Offset;
    for (uint32_t i = 0; i < Frames; ++i) {
      MixL[i] += L[i];
      MixR[i] += R[i];
    }
  }
}

void TOutputStage::RunVstChain(uint32_t Frames) noexcept {
  Frames = LimitFrames(Frames);
  float* MixL = FChannelBufL->data();
  float* MixR = FChannelBufR->data();
  float* L = FVstL->data();
  float* R = FVstR->data();
  for (uint32_t i = 0; i < Frames; ++i) {
    L[i] = MixL[i] / FullScale;
    R[i] = MixR[i] / FullScale;
  }
  float* Channels[2] = {L, R};
  float* Dry[2] = {FDryL->data(), FDryR->data()};
  // A chorus that failed leaves its arrays in an unknown state for this block: the second
  // slot is not fed from it.
  if (RunSlot(ChorusVst, Channels, Dry, Frames)) RunSlot(ReverbVst, Channels, Dry, Frames);
  for (uint32_t i = 0; i < Frames; ++i) {
    MixL[i] = L[i] * FullScale;
    MixR[i] = R[i] * FullScale;
  }
}

void TOutputStage::WriteFinalOutput(TShortStereoSample* Out, uint32_t Frames,
                                    std::span<const TNoteList* const> NoteLists,
                                    const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept {
  Frames = LimitFrames(Frames);
  float* MixL = FChannelBufL->data();
  float* MixR = FChannelBufR->data();
  if (ReverbOn && Reverb != nullptr) Reverb->Process(MixL, MixR, static_cast<int>(Frames));
  if (AnyVstEffect) RunVstChain(Frames);

  const float Common = DeviceGain * FSettings.MasterGain.load(std::memory_order_relaxed);
  const float GainL = Common * FSettings.VolLeft.load(std::memory_order_relaxed);
  const float GainR = Common * FSettings.VolRight.load(std::memory_order_relaxed);
  float PeakL = 0.0f, PeakR = 0.0f;
  for (uint32_t i = 0; i < Frames; ++i) {
    const int32_t Left = RoundOutputSample(GainL * MixL[i]);
    const int32_t Right = RoundOutputSample(GainR * MixR[i]);
    // The peaks are taken before clipping, so the meters can show an overload.
    PeakL = std::max(PeakL, static_cast<float>(std::llabs(Left)));
    PeakR = std::max(PeakR, static_cast<float>(std::llabs(Right)));
    if (Out != nullptr) {
      Out[i].Le = ClipToShort(Left);
      Out[i].Ri = ClipToShort(Right);
    }
  }
  maxLevelL = PeakL;
  maxLevelR = PeakR;

  if (--FMeterCountdown <= 0) UpdateMeters(NoteLists, TrackChannels);
}

void TOutputStage::ZeroChannelBuffers(uint32_t Frames) noexcept {
  Frames = LimitFrames(Frames);
  for (int c = 0; c < MidiChannels; ++c) {
    const size_t Offset = static_cast<size_t>(c) * MaxBlockSize;
    std::fill_n(FChannelBufL->data() + Offset, Frames, 0.0f);
    std::fill_n(FChannelBufR->data() + Offset, Frames, 0.0f);
  }
}

void TOutputStage::ProcessBlock(std::span<const TWorkerBuffers> Workers,
                                const TChannelFlags& ChannelHasNoteData, uint32_t Frames,
                                TShortStereoSample* Out,
                                std::span<const TNoteList* const> NoteLists,
                                const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept {
  CollectWorkerBuffers(Workers, ChannelHasNoteData, Frames);
  ApplyChannelGains(ChannelHasNoteData, Frames);
  MixChannels(ChannelHasNoteData, Frames);
  WriteFinalOutput(Out, Frames, NoteLists, TrackChannels);
  ZeroChannelBuffers(Frames);
}

void TOutputStage::FlushVstTails(uint32_t BlockFrames) noexcept {
  if (!AnyVstEffect) return;
  const uint32_t Frames = std::max<uint32_t>(LimitFrames(BlockFrames), 1);
  float* L = FVstL->data();
  float* R = FVstR->data();
  float* Channels[2] = {L, R};
  float* Dry[2] = {FDryL->data(), FDryR->data()};
  for (TVstChainEffect* Slot : {ChorusVst, ReverbVst}) {
    if (Slot == nullptr || !Slot->inUse()) continue;
    for (int k = 0; k <= 300; ++k) {
      // Silence in every round: what the plug-in gave back must not go round again, or a
      // delay with feedback would never run empty.
      std::fill_n(L, Frames, 0.0f);
      std::fill_n(R, Frames, 0.0f);
      if (!RunSlot(Slot, Channels, Dry, Frames)) return;
      double Sum = 0.0;
      for (uint32_t j = 0; j < Frames; ++j) Sum += std::fabs(R[j]) + std::fabs(L[j]);
      if (k > 5 && Sum / Frames < 0.0001) break;
    }
  }
}

void TOutputStage::UpdateMeters(std::span<const TNoteList* const> NoteLists,
                                const std::array<uint8_t, MidiChannels>& TrackChannels) noexcept {
  auto Rounded = [](float Peak) {
    return static_cast<int32_t>(std::min(std::nearbyint(static_cast<double>(Peak)),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
  };
  FMeterHistoryL[FMeterIndex] = Rounded(maxLevelL);
  FMeterHistoryR[FMeterIndex] = Rounded(maxLevelR);
  FMeterIndex = static_cast<uint16_t>((FMeterIndex + 1) % FMeterHistoryL.size());
  FMeterCountdown = std::max<uint32_t>(MeterInterval, 1);
  if (Listener == nullptr) return;

  auto Percent = [](const std::array<int32_t, 4>& History) {
    int64_t Sum = 0;
    for (int32_t V : History) Sum += V;
    const int64_t Level = (Sum / 4) * 100 / 32767;
    return static_cast<uint16_t>(std::min<int64_t>(Level, 65535));
  };
  Listener->ShowLMaxLevel(Percent(FMeterHistoryL));
  Listener->ShowRMaxLevel(Percent(FMeterHistoryR));

  std::array<int, MidiChannels> NotesPerChannel{};
  for (const TNoteList* List : NoteLists) {
    if (List == nullptr) continue;
    for (const PTrackDataRec Note : *List)
      if (Note != nullptr && !Note->WTRz.empty() && Note->Chnl >= 0 && Note->Chnl < MidiChannels)
        ++NotesPerChannel[Note->Chnl];
  }
  for (int t = 1; t <= MidiChannels; ++t)
    Listener->Show_TrackActivity(t, NotesPerChannel[TrackChannels[t - 1] % MidiChannels]);
}
