// Control changes, RPN/NRPN, the pitch wheel, key pressure and the controller reset.
//
// A controller first goes to the SoundFont modulators of the channel's sounding voices;
// when one of them takes it, the engine's own meaning of the controller is skipped, so a
// bank that maps CC7 through a modulator decides the volume itself. Everything here runs
// on the block thread between blocks (other threads queue their requests), so the channel
// tables and the voices are changed while no worker renders.
#include <cstdint>

#include "engine/channel_state.h"
#include "engine/render.h"
#include "engine/track_table.h"
#include "voice/lowpass_filter.h"
#include "voice/modulators.h"

namespace {

bool ValidChannel(int Chnl) noexcept { return Chnl >= 0 && Chnl < MidiChannels; }

bool HasVoices(const PTrackDataRec Note) noexcept {
  return Note != nullptr && !Note->WTRz.empty();
}

// Whether the channel has a sounding note: a note with voices whose track is the first
// track listening to the channel (any key state). A channel without sounding notes takes
// a new volume, expression or pan at once instead of ramping to it.
bool ChannelSounding(const TRender& Engine, int Chnl) noexcept {
  const int Trck = Engine.FirstTrackOnChannel(Chnl);
  if (Trck == 0) return false;
  for (const TNoteList* List : Engine.NoteLists()) {
    if (List == nullptr) continue;
    for (const PTrackDataRec Note : *List)
      if (HasVoices(Note) && Note->Trck == Trck) return true;
  }
  return false;
}

bool KeySounding(const TRender& Engine, int Chnl, int Key) noexcept {
  for (const TNoteList* List : Engine.NoteLists()) {
    if (List == nullptr) continue;
    for (const PTrackDataRec Note : *List)
      if (HasVoices(Note) && Note->Chnl == Chnl && Note->Note == Key) return true;
  }
  return false;
}

template <typename Fn>
void ForEachChannelNote(const TRender& Engine, int Chnl, Fn&& Action) noexcept {
  for (const TNoteList* List : Engine.NoteLists()) {
    if (List == nullptr) continue;
    for (const PTrackDataRec Note : *List)
      if (HasVoices(Note) && Note->Chnl == Chnl) Action(Note);
  }
}

void SetChannelFilterFc(TRender& Engine, int Chnl, int Value) noexcept {
  Engine.FilterFcOverride[Chnl] = static_cast<uint16_t>(Value);
  ForEachChannelNote(Engine, Chnl, [&Engine](PTrackDataRec Note) { ApplyFilterCutoffOverride(Engine, Note); });
}

void SetChannelFilterQ(TRender& Engine, int Chnl, int Value) noexcept {
  Engine.FilterQOverride[Chnl] = static_cast<uint16_t>(Value);
  ForEachChannelNote(Engine, Chnl, [&Engine](PTrackDataRec Note) { ApplyFilterResonanceOverride(Engine, Note); });
}

// NRPN 127/21 and 127/22 carry the filter cutoff and resonance in the data entry LSB.
constexpr uint8_t FilterNrpnMsb = 127;
constexpr uint8_t FilterCutoffNrpnLsb = 21;
constexpr uint8_t FilterResonanceNrpnLsb = 22;

}  // namespace

bool TRender::ApplyController(int aChnl, int Note, int Vel) noexcept {
  if (!ValidChannel(aChnl) || Note < 0 || Note > 127) return true;
  const int n = Note;
  const uint8_t v = static_cast<uint8_t>(Vel & 127);
  const int c = aChnl;

  CCHistory[n] = TCCHistoryEntry{static_cast<uint8_t>(c), v};
  if (EvaluateControllerChange(c, n, v, CCHistory, NoteLists())) return true;

  switch (n) {
    case 5:  // portamento time
      PortamentoTime[c] = PortamentoSecondsPerSemitone(v);
      break;
    case 6:  // data entry MSB
      DataEntryMsb[c] = v;
      ApplyRpn(c);
      break;
    case 7: {  // channel volume, square law
      const float Gain = static_cast<float>(v) / 127.0f;
      if (v != ChnlVolume[c].Raw)
        SetSmoothedValue(ChnlVolume[c], false, ChannelSounding(*this, c), Gain * Gain, v);
      if (OutputStage.Listener != nullptr) OutputStage.Listener->ShowChannelVolume(c, v);
      break;
    }
    case 8:   // balance: acts as pan
    case 10:  // pan
      if (v != ChnlPan[c].EffectivePan)
        SetChannelPan(ChnlPan[c], false, ChannelSounding(*this, c), v);
      break;
    case 11: {  // expression, square law
      const float Gain = static_cast<float>(v) / 127.0f;
      if (v != ChnlExpression[c].Raw)
        SetSmoothedValue(ChnlExpression[c], false, ChannelSounding(*this, c), Gain * Gain, v);
      break;
    }
    case 38:  // data entry LSB: filter NRPNs, else RPN
      if (NrpnMsb[c] == FilterNrpnMsb && NrpnLsb[c] == FilterCutoffNrpnLsb) {
        DataEntryLsb[c] = DataEntryNone;
        if (UseFilterNrpn.load(std::memory_order_relaxed)) SetChannelFilterFc(*this, c, v);
      } else if (NrpnMsb[c] == FilterNrpnMsb && NrpnLsb[c] == FilterResonanceNrpnLsb) {
        DataEntryLsb[c] = DataEntryNone;
        if (UseFilterNrpn.load(std::memory_order_relaxed)) SetChannelFilterQ(*this, c, v);
      } else {
        DataEntryLsb[c] = v;
        ApplyRpn(c);
      }
      break;
    case 64:  // sustain pedal
      SustainOn[c] = v > 63;
      if (v <= 63)
        ForEachChannelNote(*this, c, [this](PTrackDataRec Held) {
          if (Held->WKeyState == KEY_HOLD) ReleaseNote(Held, false);
        });
      break;
    case 65:  // portamento on/off (on above 64, unlike the other switches)
      PortamentoOn[c] = v > 64;
      break;
    case 68:  // legato footswitch
      LegatoOn[c] = v > 63;
      break;
    case 72:  // release time
      ReleaseScale[c] = ReleaseScaleFor(v);
      break;
    case 84:  // portamento control: the source key of the next note's glide
      PortamentoCtrlNote[c] = v;
      break;
    case 98:
      NrpnLsb[c] = v;
      break;
    case 99:
      NrpnMsb[c] = v;
      break;
    case 100:
      RpnLsb[c] = v;
      ApplyRpn(c);
      break;
    case 101:
      RpnMsb[c] = v;
      ApplyRpn(c);
      break;
    case 120:  // all sound off
    case 123:  // all notes off
      AllChnlNotesOff(c);
      break;
    case 121:  // reset all controllers
      AllControllersOff(c);
      break;
    default:  // only the history and the voices' modulators
      break;
  }
  return true;
}

void TRender::AllControllersOff(int Chnl) noexcept {
  int First = 0, Last = MidiChannels - 1;
  if (Chnl < 0) {
    for (TCCHistoryEntry& Entry : CCHistory) Entry.channel = 255;
    PortaNotes.fill(0);
  } else {
    if (Chnl >= MidiChannels) return;
    PortaNotes[Chnl] = 0;
    First = Last = Chnl;
  }
  // Only the stored state changes: sounding voices keep their pitch, and notes held by
  // the sustain pedal stay held until the pedal goes up or the channel's notes go off.
  for (int c = First; c <= Last; ++c) ResetChannelControllers(c, Chnl == -1);
}

void TRender::ChangePan(int16_t MidiChnl, int8_t NewPan) noexcept {
  if (!ValidChannel(MidiChnl)) return;
  OffsetChannelPan(ChnlPan[MidiChnl], NewPan);
}

void TRender::ApplyPitchBend(int Chnl) noexcept {
  if (!ValidChannel(Chnl)) return;
  const float Range = BendRange[Chnl];
  const float Wheel = PitchWheel[Chnl];
  // The bend starts from the voice's base step: tuning applied at note start is not part
  // of it, and a voice without a pitch-wheel modulator does not bend.
  ForEachChannelNote(*this, Chnl, [Range, Wheel](PTrackDataRec Note) {
    for (const auto& Voice : Note->WTRz)
      if (Voice) Voice->WShiftFactorPW = PitchWheelShiftFactor(*Voice, Range, Wheel);
  });
}

void TRender::SetKeyPressure(int Chnl, int Key, int Pressure) noexcept {
  if (!ValidChannel(Chnl) || Key < 0 || Key > 127) return;
  SetKeyPressureRecord(KeyPressure[Chnl][Key], Pressure, KeySounding(*this, Chnl, Key));
}
