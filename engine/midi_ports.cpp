/*
 * Keeps one input handle and one header per port index, and turns messages from opened devices
 * into engine input. A handle stays non-null only after open, prepare and start have all
 * succeeded; every failure puts it back to null, so closing can go by the handle alone.
 */
#include "engine/midi_ports.h"

#include <exception>
#include <string>

#include "engine/midi_input.h"
#include "platform/log.h"
#include "platform/message_sink.h"

std::array<HMIDIIN, MaxMidiPorts> MidiIns{};
std::array<TMidiHdr, MaxMidiPorts> MidiHdrs{};

namespace {

// The port's messages reach the engine with the port's mode; the instance value is the
// port index.
void PortCallback(HMIDIIN, uint32_t Msg, uintptr_t Instance, uint32_t Param1, uint32_t Param2) noexcept {
  // The mode is looked up for each message, so a changed channel mapping applies without reopening
  // the port.
  MidiInputCallback(ConfiguredPort(static_cast<int>(Instance)), Msg, Param1, Param2);
}

}  // namespace

void OpenMidiPort(int i) {
  if (i < 0 || i >= MaxMidiPorts) return;
  const auto Index = static_cast<size_t>(i);
  MidiIns[Index] = nullptr;
  try {
    const uint32_t Result = midiInOpen(&MidiIns[Index], static_cast<uint32_t>(i), &PortCallback,
                                       static_cast<uintptr_t>(i));
    if (Result == MMSYSERR_ALLOCATED) {
      LogLine("midiInOpen error: device already allocated");
      // Null makes the prepare and start steps below be skipped.
      MidiIns[Index] = nullptr;
    } else if (Result != MMSYSERR_NOERROR) {
      LogInfo("midiInOpen error: %d", static_cast<int>(Result));
      MidiIns[Index] = nullptr;
    }
  } catch (const std::exception&) {
    MidiIns[Index] = nullptr;
    ShowError("There was a serious error when trying to open the input port #" + std::to_string(i) +
              "\nYou may need to restart your computer to recover from it");
  }
  MidiHdrs[Index].BufferLength = 0;
  if (MidiIns[Index] != nullptr) {
    const uint32_t Prepared = midiInPrepareHeader(MidiIns[Index], &MidiHdrs[Index]);
    if (Prepared != MMSYSERR_NOERROR) {
      LogInfo("Could NOT prepare MidiIn port: midiInPrepareHeader error: %d", static_cast<int>(Prepared));
      midiInClose(MidiIns[Index]);
      MidiIns[Index] = nullptr;
      return;
    }
    const uint32_t Started = midiInStart(MidiIns[Index]);
    if (Started != MMSYSERR_NOERROR) {
      // Undo in reverse order: the header is released while its handle is still open.
      midiInUnprepareHeader(MidiIns[Index], &MidiHdrs[Index]);
      LogInfo("Could NOT start MidiIn port: midiInStart error: %d", static_cast<int>(Started));
      midiInClose(MidiIns[Index]);
      MidiIns[Index] = nullptr;
      return;
    }
  }
  if (MidiIns[Index] == nullptr) LogLine("Could NOT open MidiIn port!");
}

void OpenMidiPorts() {
  const auto& Ports = EngineSettings.MidiPorts;
  for (size_t i = 0; i < MidiIns.size(); ++i) {
    // Drops the old handle without closing it, so CloseMidiPorts must run before ports are opened
    // again.
    MidiIns[i] = nullptr;
    // With modes -1, 0, 5, devices 0 and 2 are opened and slot 1 stays null.
    if (i < Ports.size() && Ports[i].Mode != 0) OpenMidiPort(static_cast<int>(i));
  }
}

void CloseMidiPorts() noexcept {
  for (size_t i = 0; i < MidiIns.size(); ++i) {
    if (MidiIns[i] == nullptr) continue;
    midiInStop(MidiIns[i]);
    midiInUnprepareHeader(MidiIns[i], &MidiHdrs[i]);
    midiInClose(MidiIns[i]);
    // A second call then finds nothing to close.
    MidiIns[i] = nullptr;
  }
}
