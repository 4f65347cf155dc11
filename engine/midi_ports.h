// The engine's MIDI input ports: every configured port whose mode is not 0 is opened on
// the MIDI input device of the same index when the engine starts, and closed when it
// stops. Messages go to MidiInputCallback with the port's channel mapping.
//
// Thread contract: OpenMidiPort, OpenMidiPorts and CloseMidiPorts run on the thread that
// starts and stops the engine (engine start, engine shutdown), never concurrently.
#pragma once

#include <array>

#include "engine/engine_settings.h"
#include "platform/midi_input.h"

// The opened handles by port index; nullptr when closed.
extern std::array<HMIDIIN, MaxMidiPorts> MidiIns;
// One header per port, prepared with an empty data buffer.
extern std::array<TMidiHdr, MaxMidiPorts> MidiHdrs;

// Opens, prepares and starts device i with instance value i. Failures are logged and the
// port stays closed; the engine runs without it.
void OpenMidiPort(int i);
// Opens every configured port (EngineSettings.MidiPorts) whose mode is not 0, the first
// MaxMidiPorts of them.
void OpenMidiPorts();
// Stop, unprepare, close for every open port.
void CloseMidiPorts() noexcept;
