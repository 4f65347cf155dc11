// The MIDI input back ends of the registry (platform/midi_input.h), one file each.
#pragma once

#include "platform/midi_input.h"

TMidiInBackend& AlsaSeqMidiInBackend();
TMidiInBackend& JackMidiInBackend();
TMidiInBackend& LoopbackMidiInBackend();

// The loopback's device count changed: the list is rebuilt. Thread: control.
void MidiInDevicesChanged();
