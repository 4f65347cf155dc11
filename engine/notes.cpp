// Note events and voice allocation: draining the event queue at block start, note start
// with exclusive classes, the voice limit and its stealing policy, portamento and tuning
// set-up, and the release and fast cut of notes.
//
// Everything here runs on the block thread between blocks, while the workers wait.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/channel_state.h"
#include "engine/preset_selection.h"
#include "engine/render.h"
#include "engine/sample_loader.h"
#include "platform/log.h"
#include "voice/lowpass_filter.h"
#include "voice/modulators.h"
#include "voice/renderer.h"
#include "voice/voice_creation.h"
#include "voice/voice_tables.h"

namespace {

// Rounds to the nearest integer, ties to even (the default rounding mode).
int64_t RoundEven(double Value) noexcept { return std::llrint(Value); }

// The release-table reload for a release of Samples samples: a positive count of samples
// per DecayCurve step, or minus the table steps taken per sample when steps are shorter
// than a sample.
int32_t ReleaseStepFor(double Samples) noexcept {
  const double w = Samples / DecayCurveEnd;
  if (w >= 1.0) return static_cast<int32_t>(RoundEven(w));
  if (w <= 0.0) return 0;
  return -static_cast<int32_t>(RoundEven(1.0 / w));
}

void PackVoices(TrackDataRec& Note) noexcept {
  std::erase_if(Note.WTRz, [](const TVoicePtr& V) { return !V; });
}

bool Sounding(const TrackDataRec* Note) noexcept { return Note != nullptr && !Note->WTRz.empty(); }

// Release from where the envelope stands now (from full level for a note that never
// rendered a sample).
void StartVoiceRelease(WNoteWaveRec& V, bool NoteStarted) noexcept {
  V.WModEnvIx = 0;
  V.WVolEnvIx = 0;
  PrepareVoiceRelease(V, NoteStarted);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The note pool

namespace {
constexpr size_t VoicesPerNoteAhead = 8;
}  // namespace

void TNotePool::Reserve(size_t Count) {
  FNotes.reserve(Count);
  FFree.reserve(Count);
  while (FNotes.size() < Count) {
    FNotes.push_back(std::make_unique<TrackDataRec>());
    // Room for the voices of most notes, so that a first use takes no memory either.
    FNotes.back()->WTRz.reserve(VoicesPerNoteAhead);
    FFree.push_back(FNotes.back().get());
  }
}

PTrackDataRec TNotePool::Acquire() noexcept {
  if (FFree.empty()) {
    try {
      Reserve(FNotes.size() + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  PTrackDataRec Note = FFree.back();
  FFree.pop_back();
  return Note;
}

void TNotePool::Release(PTrackDataRec Note) noexcept {
  if (Note == nullptr) return;
  // Back to the start values; the voice list keeps its room.
  Note->WTRz.clear();
  Note->Note = 0;
  Note->Chnl = 0;
  Note->Vel = 0;
  Note->Trck = 0;
  Note->WCount = 0;
  Note->WKeyState = KEY_DOWN;
  Note->PortaNote = 0;
  Note->WExclusiveClass = 0;
  Note->AllowNewFilter = false;
  FFree.push_back(Note);  // never grows: FFree has room for every note made
}

// ---------------------------------------------------------------------------------------
// Draining

void TRender::DrainEvents() noexcept {
  TMidiEvent* Events = DrainedEvents.get();
  const uint32_t n = MidiEventQueue.Drain(Events);
  // A reset of all controllers acts before every other event of the block, wherever it
  // stands in it.
  for (uint32_t i = 0; i < n; ++i) {
    if (Events[i].Ctrl == EventControlChange && Events[i].Note == 121) {
      AllControllersOff(Events[i].Chnl);
      Events[i].Ctrl = 0;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    TMidiEvent& E = Events[i];
    switch (E.Ctrl) {
      case EventNoteOff:
        FWaitingNotes.Release(E.Chnl & 15, E.Note);
        StopNote(E);
        break;
      case EventNoteOn:
        if (!ParkNoteUntilReady(E)) StartNote(E);
        break;
      case EventControlChange:
        ApplyController(E.Chnl, E.Note, E.Vel);
        break;
      case EventPitchWheel:
        PitchWheel[E.Chnl & 15] = static_cast<float>(E.Vel * 128 + E.Note) / 16384.0f;
        ApplyPitchBend(E.Chnl & 15);
        break;
      case EventKeyPressure:
        SetKeyPressure(E.Chnl & 15, E.Note & 127, E.Vel & 127);
        break;
      case EventAllNotesOff:
        CutChannelNotes(E.Chnl == 255 ? -1 : E.Chnl);
        break;
      case EventControllersOff:
        AllControllersOff(static_cast<int8_t>(E.Note));
        break;
      case EventChangePan:
        ChangePan(E.Chnl & 15, static_cast<int8_t>(E.Note));
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Note start

void TRender::StartNote(const TMidiEvent& Event) noexcept {
  const int Chnl = Event.Chnl & 15;
  // Notes made by this note-on (one per track on the channel): an exclusive class must
  // not cut the note's own twin on another track.
  PTrackDataRec OwnNotes[TrackCount] = {};
  int OwnCount = 0;
  const auto IsOwn = [&](PTrackDataRec Note) {
    return std::find(OwnNotes, OwnNotes + OwnCount, Note) != OwnNotes + OwnCount;
  };

  for (int i = 1; i <= TrackCount; ++i) {
    TTrackInfo& T = Track(i);
    if (T.Channel.load(std::memory_order_relaxed) != Chnl) continue;

    PTrackDataRec Rec = Notes.Acquire();
    if (Rec == nullptr) return;
    Rec->Note = Event.Note;
    Rec->Vel = Event.Vel;
    Rec->Chnl = static_cast<int8_t>(Chnl);
    Rec->Trck = static_cast<uint16_t>(i);
    ChannelHasNoteData[static_cast<size_t>(Chnl)].store(true, std::memory_order_relaxed);

    // The first track of the channel is the one controllers and meters go by. When it has
    // no preset yet one is selected, unless another thread holds the banks (loading a
    // file, say): the block thread never waits for that. With the sample loader running
    // the loader selected it before the note got here (ParkNoteUntilReady).
    const bool RealTime = UsesSampleLoader();
    const int j = FirstTrackOnChannel(Chnl);
    if (!RealTime && Track(j).Preset.load(std::memory_order_acquire) == nullptr)
      SelectTrackPreset(Track(j).Program.load(std::memory_order_relaxed), j, false);
    Rec->Trck = static_cast<uint16_t>(j);

    int32_t Count = 0;
    if (T.Playing.load(std::memory_order_relaxed)) {
      RPresetData* Preset = T.Preset.load(std::memory_order_acquire);
      if (Preset != nullptr) Count = CreateNoteVoices(Rec, Preset, VoicePool, !RealTime);
    }
    if (Terminated() || Count == 0) {
      Notes.Release(Rec);
      LogLine("no sound");
      return;
    }
    Rec->PortaNote = 0;

    if (Rec->WExclusiveClass != 0) {
      for (int Id = 0; Id < NumThreads; ++Id) {
        TNoteList& List = Worker(Id).NoteInfo;
        for (PTrackDataRec Other : List)
          if (Sounding(Other) && !IsOwn(Other) && Other->Chnl == Rec->Chnl &&
              Other->WExclusiveClass == Rec->WExclusiveClass)
            CutNote(Other, true);
      }
    }

    if (!CheckVoiceLimit(Rec)) {
      LogLine("CheckVoiceLimit");
      return;
    }

    if (PortamentoOn[Chnl] && PortaNotes[Chnl] != 0) {
      Rec->PortaNote = PortaNotes[Chnl];
    } else if (PortamentoCtrlNote[Chnl] != 0) {
      Rec->PortaNote = static_cast<int8_t>(PortamentoCtrlNote[Chnl]);
      PortamentoCtrlNote[Chnl] = 0;  // a CC84 source key serves one note-on
    }

    int Target = 0;
    for (int Id = 1; Id < NumThreads; ++Id)
      if (Worker(Id).NoteInfo.size() < Worker(Target).NoteInfo.size()) Target = Id;
    PortaNotes[Chnl] = 0;
    Worker(Target).NoteInfo.push_back(Rec);
    OwnNotes[OwnCount++] = Rec;
    Rec->WKeyState = KEY_DOWN;
    Rec->AllowNewFilter = true;
    SetUpNoteVoices(Rec);
    // With portamento on, the next note of the channel glides from this key.
    PortaNotes[Chnl] = static_cast<int8_t>(Rec->Note);
  }
}

void TRender::SetUpNoteVoices(PTrackDataRec Note) noexcept {
  const int Chnl = Note->Chnl & 15;
  const double Rate = SampleRate.load(std::memory_order_relaxed);
  for (auto& Voice : Note->WTRz) {
    if (!Voice) continue;
    WNoteWaveRec& v = *Voice;
    // Portamento: start at the source key's pitch and glide to the note's own pitch at
    // PortamentoTime seconds per semitone.
    if (Note->PortaNote > 0 && PortamentoTime[Chnl] > 0) {
      const double o = (Note->PortaNote - v.WOriginKey) * static_cast<double>(v.WscaleTuning) + v.WKeyShift;
      double f = o == 0 ? 1.0 : std::exp2(-o / 12.0);
      if (TuningScale[static_cast<size_t>(Note->PortaNote)] != 0)
        v.WiCorrection += TuningScale[static_cast<size_t>(Note->PortaNote)];
      if (v.WiCorrection != 0) f *= std::exp2(-v.WiCorrection / 1200.0);
      if (f > 0) {
        const int64_t Count =
            RoundEven(Rate * PortamentoTime[Chnl] * std::abs(Note->PortaNote - static_cast<int>(Note->Note)));
        v.WPortamentoCount0 = static_cast<uint32_t>(std::max<int64_t>(Count, 0));
        const double e = v.WfSampleRate * f;
        if (Count > 0 && e != 0) {
          v.WPortamentoShift = static_cast<float>((v.WShiftFactor0 - 1.0 / e) / static_cast<double>(Count));
          v.WShiftFactor0 = static_cast<float>(1.0 / e);
        }
      }
    }
    v.WShiftFactorPW = v.WShiftFactor0;
    if (FineTune[Chnl] != 0) v.WShiftFactorPW = static_cast<float>(v.WShiftFactorPW * std::exp2(FineTune[Chnl] / 1200.0));
    if (CoarseTune[Chnl] != 0) v.WShiftFactorPW *= SemitoneRatio[CoarseTune[Chnl] + 64];
    if (ReleaseScale[Chnl] != 1.0f)
      v.WVolEnv.ReleaseStep = ReleaseStepFor(static_cast<double>(v.WVolEnv.Release) * ReleaseScale[Chnl]);
    v.WcShiftFactor = static_cast<uint32_t>(std::max<int64_t>(0, RoundEven(v.WShiftFactorPW * 32768.0)));

    v.WFilterFcNew = v.WFilterFc;
    v.WlpFilter.gain = static_cast<float>(std::pow(1.0046, -static_cast<double>(v.WlpFilterQ)));
    v.WlpFilter.history_0 = v.WlpFilter.history_1 = 0;
    if (v.WFilter_c != nullptr && v.WFilter_r != nullptr) {
      const int Index = std::clamp<int>(v.WFilterFc, FilterFcMin, FilterFcMax) - FilterFcMin;
      v.WlpFilter.c = v.WFilter_c[Index];
      v.WlpFilter.r = v.WFilter_r[Index];
    }
    if (!v.CCModulatorArr.empty()) EvaluateControllersAtNoteStart(Chnl, v, CCHistory);
  }
  if (UseFilterNrpn.load(std::memory_order_relaxed)) {
    if (FilterFcOverride[Chnl] < 128) ApplyFilterCutoffOverride(*this, Note);
    if (FilterQOverride[Chnl] < 128) ApplyFilterResonanceOverride(*this, Note);
  }
  UpdateVoiceVolumes(Note);
}

void TRender::UpdateVoiceVolumes(PTrackDataRec Note) noexcept {
  // The channel's pan moves every voice from its own place, as the SoundFont default
  // modulator from controller 10 to pan does (+-50 %): a stereo pair panned hard left
  // keeps both halves, its right half in the centre. The law stays linear; the channel
  // stage adds its centre gain of 0.5 (output stage).
  const float ChannelPan = ChnlPan[static_cast<uint8_t>(Note->Chnl) % MidiChannels].Pan;
  for (auto& Voice : Note->WTRz) {
    if (!Voice) continue;
    const float Left = std::clamp(Voice->WLpan - ChannelPan, 0.0f, 1.0f);
    Voice->WVolumeL = Left * Voice->WAttenuation;
    Voice->WVolumeR = (1.0f - Left) * Voice->WAttenuation;
  }
}

void TRender::FollowChannelPans() noexcept {
  for (int c = 0; c < MidiChannels; ++c) {
    const float Pan = ChnlPan[static_cast<size_t>(c)].Pan;
    if (Pan == FVoicePan[static_cast<size_t>(c)]) continue;
    FVoicePan[static_cast<size_t>(c)] = Pan;
    for (int Id = 0; Id < NumThreads; ++Id)
      for (PTrackDataRec Note : Worker(Id).NoteInfo)
        if (Note != nullptr && Note->Chnl == c) UpdateVoiceVolumes(Note);
  }
}

// ---------------------------------------------------------------------------------------
// Release and cut

void TRender::StopNote(TMidiEvent& Event) noexcept {
  for (int Id = 0; Id < NumThreads; ++Id)
    for (PTrackDataRec Note : Worker(Id).NoteInfo)
      if (Sounding(Note) && Note->Chnl == (Event.Chnl & 15) && Note->Note == Event.Note && Note->WKeyState == KEY_DOWN)
        ReleaseNote(Note, true);
  Event.Ctrl = 0;
}

void TRender::ReleaseNote(PTrackDataRec Note, bool byNoteOff) noexcept {
  if (Note == nullptr) return;
  PackVoices(*Note);
  if (Note->WTRz.empty() || Note->WKeyState == KEY_UP || Note->WKeyState == KEY_CUT) return;
  if (Note->WKeyState == KEY_DOWN && byNoteOff && SustainOn[Note->Chnl & 15])
    Note->WKeyState = KEY_HOLD;
  else
    Note->WKeyState = KEY_UP;
  for (auto& Voice : Note->WTRz) {
    Voice->WLevel = 0;
    StartVoiceRelease(*Voice, Note->WCount != 0);
  }
}

void TRender::CutNote(PTrackDataRec Note, bool fast) noexcept {
  if (!Sounding(Note) || Note->WKeyState == KEY_CUT) return;
  if (!fast) {
    ReleaseNote(Note, false);
    return;
  }
  Note->WKeyState = KEY_CUT;
  const int64_t L = RoundEven(SampleRate.load(std::memory_order_relaxed) * 0.2);
  for (auto& Voice : Note->WTRz) {
    if (!Voice) continue;
    TEnvelope& E = Voice->WVolEnv;
    if (E.Release > L) {
      E.Release = static_cast<uint32_t>(L);
      E.ReleaseStep = ReleaseStepFor(static_cast<double>(L));
      E.ReleaseStepS = RoundEven(static_cast<double>(L) / DecayCurveEnd) < 3 ? 1.0f / static_cast<float>(L) : 0.0f;
    }
  }
  for (auto& Voice : Note->WTRz)
    if (Voice) StartVoiceRelease(*Voice, true);
}

void TRender::CutChannelNotes(int achnl) noexcept {
  FWaitingNotes.Cut(achnl);
  for (int Id = 0; Id < NumThreads; ++Id)
    for (PTrackDataRec Note : Worker(Id).NoteInfo)
      if (Sounding(Note) && (achnl < 0 || Note->Chnl == achnl)) CutNote(Note, true);
}

// ---------------------------------------------------------------------------------------
// Voice limit

void TRender::DiscardNote(int WorkerId, size_t Slot) noexcept {
  TNoteList& List = Worker(WorkerId).NoteInfo;
  Notes.Release(List[Slot]);
  List[Slot] = nullptr;
  std::erase(List, nullptr);
}

bool TRender::CheckVoiceLimit(PTrackDataRec NewNote) noexcept {
  CountAndTrimVoices();
  // The limit is the number of voices that may sound: a note that brings the total to
  // exactly the limit is kept (with a limit of 1, one single-voice note can sound).
  if (static_cast<int64_t>(NewNote->WTRz.size()) + TotalVoices <= FMaxPolyphony) return true;
  // No room: a note on the same key (any channel, any key state) makes way for it.
  for (int Id = 0; Id < NumThreads; ++Id) {
    TNoteList& List = Worker(Id).NoteInfo;
    for (size_t s = 0; s < List.size(); ++s) {
      if (Sounding(List[s]) && List[s]->Note == NewNote->Note) {
        DiscardNote(Id, s);
        return true;
      }
    }
  }
  Notes.Release(NewNote);
  return false;
}

void TRender::CountAndTrimVoices() noexcept {
  // Level classes of released voices, mean level per sample in 16-bit units.
  constexpr float Bounds[6] = {25, 50, 100, 200, 400, 800};
  int32_t Below[6] = {};
  int32_t Total = 0;
  float Loudest = 0;
  const float Frames = std::max<float>(1.0f, BlockSize.load(std::memory_order_relaxed));

  for (int Id = 0; Id < NumThreads; ++Id) {
    TNoteList& List = Worker(Id).NoteInfo;
    for (PTrackDataRec& Note : List) {
      if (Note == nullptr) continue;
      PackVoices(*Note);
      if (Note->WTRz.empty()) {
        Notes.Release(Note);
        Note = nullptr;
        continue;
      }
      Total += static_cast<int32_t>(Note->WTRz.size());
      if (Note->WKeyState != KEY_UP) continue;
      for (auto& Voice : Note->WTRz) {
        // The renderer summed the voice's positive output over the block.
        Voice->WLevel /= Frames;
        Loudest = std::max(Loudest, Voice->WLevel);
        for (int k = 0; k < 6; ++k)
          if (Voice->WLevel < Bounds[k]) ++Below[k];
      }
    }
    std::erase(List, nullptr);
  }
  TotalVoices = Total;

  const int32_t Excess = TotalVoices - FMaxPolyphony;
  if (Excess <= 0 || Loudest == 0) return;
  // Free the quietest released voices: the lowest level bound whose class holds more
  // voices than needed, or every released voice when none does.
  float Threshold = Loudest + 1;
  if (Below[5] > 0) {
    for (int k = 0; k < 6; ++k) {
      if (Below[k] > Excess) {
        Threshold = Bounds[k];
        break;
      }
    }
  }
  for (int Id = 0; Id < NumThreads && TotalVoices >= FMaxPolyphony; ++Id) {
    TNoteList& List = Worker(Id).NoteInfo;
    for (PTrackDataRec& Note : List) {
      if (TotalVoices < FMaxPolyphony) break;
      if (Note == nullptr || Note->WKeyState != KEY_UP) continue;
      for (auto& Voice : Note->WTRz) {
        if (TotalVoices < FMaxPolyphony) break;
        if (Voice->WLevel < Threshold) {
          Voice.reset();
          --TotalVoices;
        } else {
          Voice->WLevel = 0;
        }
      }
      PackVoices(*Note);
      if (Note->WTRz.empty()) {
        Notes.Release(Note);
        Note = nullptr;
      }
    }
    std::erase(List, nullptr);
  }
}
