// The MIDI input back ends of the registry (platform/midi_input.h), one file each.
#pragma once

#include "platform/midi_input.h"

TMidiInBackend& AlsaSeqMidiInBackend();
TMidiInBackend& JackMidiInBackend();

// The loopback's device count changed: the list is rebuilt. Thread: control.
void MidiInDevicesChanged();

// A JACK MIDI event (Size bytes at Data) as a short message status | data1 << 8 |
// data2 << 16, or 0 for anything else (system exclusive, empty or longer events; JACK never
// uses running status). Thread: any, real-time safe.
uint32_t PackJackMidiEvent(const unsigned char* Data, size_t Size) noexcept;
