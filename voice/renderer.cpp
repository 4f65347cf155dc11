// The per-voice renderer: the note loop of one worker's block.
//
// Signal flow of one voice, per output sample:
//   volume envelope, modulation envelope, vibrato LFO, modulation LFO
//     -> playback step (pitch) and filter cutoff
//   sample at the 15-bit fixed-point position (integer linear interpolation)
//     -> two-pole low-pass -> x envelope x LFO volume x key pressure
//     -> left/right gains -> the note's channel slice
//
// A block is rendered in two passes, each in a file of its own:
// 1. Control (control_pass.cpp, per voice, scalar): envelopes, LFOs, pitch, cutoff,
//    position and the interpolated sample, into one lane of a scratch block, with the
//    filter coefficients' changes. Steady stretches take a lean loop instead of the full
//    per-sample step (steady_spans.h); where the vibrato alone moves the pitch its steps
//    come from a list, and with 256-bit vectors the samples run eight at a time
//    (vibrato_spans.cpp).
// 2. Filter and mix (filter_mix.cpp, eight voices at a time): the filters' recursion runs
//    for several voices side by side in the lanes of one vector; then each lane is added
//    into its note's channel slice in voice order, and released voices' levels are summed.
//
// The vector code sits behind vector_ops.h: four-lane vectors are SSE on x86 and plain
// floats elsewhere; the 256-bit code is x86 only and chosen at run time.
#include "voice/renderer.h"

#include <algorithm>
#include <memory>

#include "voice/control_pass.h"
#include "voice/filter_mix.h"
#include "voice/render_scratch.h"
#include "voice/voice_tables.h"

using namespace voice_render;

namespace {

// A voice that has ended: its modulators are let go (the list keeps its room for the
// record's next voice) and WSize = 0 marks it for freeing.
void EndVoice(WNoteWaveRec& V) noexcept {
  V.CCModulatorArr.clear();
  V.WSize = 0;
}

// After all of a note's voices have been mixed: advance its count, free ended voices,
// pack the list and hand the note to Finished once it has no voice left.
void FinishNote(PTrackDataRec& Note, bool Pack, uint32_t Frames, TNoteList& Finished) noexcept {
  Note->WCount += Frames;
  if (Pack) {
    for (auto& Voice : Note->WTRz)
      if (Voice && Voice->WSize == 0) Voice.reset();
    std::erase(Note->WTRz, nullptr);
  }
  if (Note->WTRz.empty()) {
    Finished.push_back(Note);
    Note = nullptr;
  }
}

}  // namespace

void RenderNotes(const TVoiceContext& Context, TNoteList& NoteInfo, TOutBufferArr& chnlBufXL,
                 TOutBufferArr& chnlBufXR, TNoteList& Finished,
                 const std::atomic<bool>* Terminate) noexcept {
  const uint32_t Frames = std::min<uint32_t>(Context.BlockSize.load(std::memory_order_relaxed), MaxBlockSize);
  const float Threshold = Context.SilenceThreshold.load(std::memory_order_relaxed);
  TScratch& S = Scratch();

  // Voices wait in Group until Lanes are ready; notes whose voices wait there are finished
  // after the group has been mixed.
  TLane Group[Lanes];
  int GroupCount = 0;
  struct TPendingNote {
    PTrackDataRec* Slot;
    bool Pack;
  };
  TPendingNote Pending[Lanes];
  int PendingCount = 0;
  auto Flush = [&] {
    if (GroupCount > 0) FilterAndMix(Group, GroupCount, S);
    GroupCount = 0;
    for (int I = 0; I < PendingCount; ++I) FinishNote(*Pending[I].Slot, Pending[I].Pack, Frames, Finished);
    PendingCount = 0;
  };

  // Voice records are scattered over the heap: the next one is fetched into the cache
  // while the current one renders.
  auto PrefetchVoice = [](const WNoteWaveRec* V) noexcept {
    const char* const P = reinterpret_cast<const char*>(V);
    for (size_t Offset = 0; Offset < sizeof(WNoteWaveRec); Offset += 64) __builtin_prefetch(P + Offset);
  };
  auto NextVoiceOf = [&](size_t NoteIndex) noexcept -> const WNoteWaveRec* {
    for (size_t K = NoteIndex; K < NoteInfo.size() && K < NoteIndex + 4; ++K) {
      const PTrackDataRec Next = NoteInfo[K];
      if (Next && !Next->WTRz.empty()) return Next->WTRz.front().get();
    }
    return nullptr;
  };

  for (size_t NoteIndex = 0; NoteIndex < NoteInfo.size(); ++NoteIndex) {
    PTrackDataRec& Note = NoteInfo[NoteIndex];
    if (NoteIndex + 1 < NoteInfo.size() && NoteInfo[NoteIndex + 1]) __builtin_prefetch(NoteInfo[NoteIndex + 1]);
    if (!Note || Note->WTRz.empty()) continue;
    const int Channel = static_cast<uint8_t>(Note->Chnl) % MidiChannels;
    const TKeyPressure& KP = Context.KeyPressure[Channel][Note->Note & 127];
    const TKeyPressure* Pressure = KP.Gain == 1.0f && KP.Count == 0 ? nullptr : &KP;
    float* const OutL = chnlBufXL.data() + Channel * MaxBlockSize;
    float* const OutR = chnlBufXR.data() + Channel * MaxBlockSize;
    const bool KeyUp = Note->WKeyState == KEY_UP;
    bool Pack = false;
    int Waiting = 0;  // this note's voices in Group
    auto& Voices = Note->WTRz;
    for (size_t VoiceIndex = 0; VoiceIndex < Voices.size(); ++VoiceIndex) {
      auto& Voice = Voices[VoiceIndex];
      if (Terminate && Terminate->load(std::memory_order_relaxed)) return;
      if (!Voice) {
        Pack = true;
        continue;
      }
      const WNoteWaveRec* const Next =
          VoiceIndex + 1 < Voices.size() ? Voices[VoiceIndex + 1].get() : NextVoiceOf(NoteIndex + 1);
      if (Next) PrefetchVoice(Next);
      TLane& Lane = Group[GroupCount];
      if (!ControlPass(*Voice, *Note, Pressure, Frames, Threshold, S, GroupCount, Lane)) {
        EndVoice(*Voice);
        Pack = true;
      }
      if (Lane.End == 0) continue;
      Lane.Voice = Voice.get();
      Lane.OutL = OutL;
      Lane.OutR = OutR;
      Lane.KeyUp = KeyUp;
      ++GroupCount;
      ++Waiting;
      if (GroupCount == Lanes) {
        Flush();
        Waiting = 0;
      }
    }
    if (Waiting == 0) FinishNote(Note, Pack, Frames, Finished);
    else Pending[PendingCount++] = TPendingNote{&Note, Pack};
  }
  Flush();
}

void PrepareRenderThread() { Scratch(); }

bool UseVectorSpans(bool On) noexcept {
  VectorSpans.store(On && HaveAvx2(), std::memory_order_relaxed);
  return VectorSpans.load(std::memory_order_relaxed);
}

void AdvanceKeyPressure(TVoiceContext& Context, uint32_t Frames) noexcept {
  for (auto& Channel : Context.KeyPressure)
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
