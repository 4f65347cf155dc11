#include "engine/midi_input.h"

#include "engine/preset_selection.h"
#include "engine/render.h"
#include "engine/sample_loader.h"
#include "engine/track_table.h"

namespace {

void QueueFromPort(TRender& Engine, int Chnl, uint8_t Kind, int Data1, int Data2) noexcept {
  TMidiEvent Event;
  Event.Chnl = static_cast<uint8_t>(Chnl);
  Event.Ctrl = Kind;
  Event.Note = static_cast<uint8_t>(Data1);
  Event.Vel = static_cast<uint8_t>(Data2);
  Engine.QueueEvent(Event);
}

// Bank select: only the controller chosen by BankSelector counts. The tracks' presets
// stay until the next program change (or engine start) selects one for the new bank.
void SelectBank(TRender& Engine, int Chnl, int Controller, int Value) noexcept {
  const int Counted = Engine.BankSelector == 1 ? 32 : 0;
  if (Controller != Counted) return;
  int Bank = Value & 127;
  if (Chnl == 9) Bank += 128;  // percussion banks are 128 and up
  Engine.LiveBank[static_cast<size_t>(Chnl)].store(static_cast<uint8_t>(Bank), std::memory_order_relaxed);
  for (int t = 1; t <= TrackCount; ++t)
    if (Engine.Track(t).Channel.load() == Chnl) Engine.Track(t).Bank.store(static_cast<uint8_t>(Bank));
}

// Program change: applied at once to every playing, unlocked track of the channel.
void ChangeProgram(TRender& Engine, int Chnl, int Data1) noexcept {
  const int Program = Data1 > 127 ? 0 : Data1;
  for (int t = 1; t <= TrackCount; ++t) {
    TTrackInfo& T = Engine.Track(t);
    if (T.Channel.load() != Chnl || !T.Playing.load() || T.ProgramLocked.load()) continue;
    T.Program.store(static_cast<uint8_t>(Program));
    const RPresetData* Preset = T.Preset.load(std::memory_order_acquire);
    if (Preset == nullptr || Preset->Preset != Program || Preset->Bank != T.Bank.load())
      RequestTrackPreset(Engine, Program, t);
  }
}

}  // namespace

int MapPortChannel(int Chnl, const TMidiPortRef& Port) noexcept {
  if (Port.Mode == -1) return Chnl;
  if (Port.Mode >= 1 && Port.Mode <= 16) return Port.Mode - 1;
  return -1;
}

TMidiPortRef ConfiguredPort(int Index) noexcept {
  const auto& Ports = EngineSettings.MidiPorts;
  if (Index >= 0 && static_cast<size_t>(Index) < Ports.size() && Ports[static_cast<size_t>(Index)].Mode != 0)
    return {Index, Ports[static_cast<size_t>(Index)].Mode};
  // No such port (or one that is off): the message keeps its channel.
  return {Index, -1};
}

void MidiInputCallback(const TMidiPortRef& Port, uint32_t Msg, uint32_t Param1,
                       uint32_t /*Param2: the time stamp, unused*/) noexcept {
  if (Msg != MIM_DATA && Msg != MIM_MOREDATA) return;
  EnterEngineCall();
  TRender* Engine = ActiveRender.load(std::memory_order_seq_cst);
  if (Engine != nullptr && Engine->EngineReady.load(std::memory_order_seq_cst)) {
    const int Status = static_cast<int>(Param1 & 0xFF);
    const int Data1 = static_cast<int>((Param1 >> 8) & 0xFF);
    const int Data2 = static_cast<int>((Param1 >> 16) & 0xFF);
    const int Kind = Status & 0xF0;
    const int Chnl = Kind >= 0x80 && Kind < 0xF0 ? MapPortChannel(Status & 0x0F, Port) : -1;
    // Data bytes above 127 are no MIDI; only a program change reads one (as program 0).
    const bool DataValid = Kind == 0xC0 || (Data1 < 128 && Data2 < 128);
    if (Chnl >= 0 && DataValid) {
      switch (Kind) {
        case 0x80:
          QueueFromPort(*Engine, Chnl, EventNoteOff, Data1, 3);
          break;
        case 0x90:
          // Keys 0 and 127 never start a note; their velocity-0 note-ons go too.
          if (Data1 == 0 || Data1 == 127) break;
          if (Data2 == 0)
            QueueFromPort(*Engine, Chnl, EventNoteOff, Data1, 3);
          else
            QueueFromPort(*Engine, Chnl, EventNoteOn, Data1, Data2);
          break;
        case 0xA0:
          // Key pressure changes what the workers read, so it reaches the key at the start
          // of the next block like every other event.
          QueueFromPort(*Engine, Chnl, EventKeyPressure, Data1, Data2);
          break;
        case 0xB0:
          if (Data1 == 0 || Data1 == 32)
            SelectBank(*Engine, Chnl, Data1, Data2);
          else
            QueueFromPort(*Engine, Chnl, EventControlChange, Data1, Data2);
          break;
        case 0xC0:
          ChangeProgram(*Engine, Chnl, Data1);
          break;
        case 0xE0:
          QueueFromPort(*Engine, Chnl, EventPitchWheel, Data1, Data2);
          break;
        default:  // channel pressure has no effect
          break;
      }
    }
  }
  LeaveEngineCall();
}

void TRender::KeyOff(int note) noexcept {
  if (note < 0 || note > 127) return;
  MidiInputCallback(ConfiguredPort(0), MIM_DATA, 0x80u | (static_cast<uint32_t>(note) << 8), 0);
}
