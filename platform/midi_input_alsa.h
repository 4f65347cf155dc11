// The ALSA sequencer's event translation, apart from the sequencer so that it can be
// tested without the kernel's sequencer device.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

// Turns one sequencer event into at most two short messages (status | data1 << 8 |
// data2 << 16); a 14-bit controller becomes its MSB and LSB controllers. Returns how
// many were written into Out; 0 for events that are no short channel message (system
// exclusive, clock, port announcements).
int AlsaSeqEventToShort(const snd_seq_event_t& Event, uint32_t Out[2]) noexcept;

// The name of Zorimvel's own sequencer client and port; system ports are listed as
// "client name:port name".
constexpr const char* AlsaOwnPortName = "Zorimvel ALSA In";
