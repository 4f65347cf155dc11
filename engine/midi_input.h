// MIDI input: the callback every MIDI port back end (and the file player) hands its short
// messages to. It decodes the message, maps its channel by the port's mode and either
// queues an event for the block thread or applies it at once (bank select, program change).
//
// Thread contract: any number of threads may call MidiInputCallback at once (one per
// port, the user interface through TRender::KeyOff, the file player); it never blocks
// the block thread. It does nothing unless an engine runs and is ready.
#pragma once

#include <cstdint>

// Message kinds of the callback: short data, and short data while the driver is behind.
// Every other kind (open, close, error, long data) is ignored.
constexpr uint32_t MIM_DATA = 0x3C3;
constexpr uint32_t MIM_MOREDATA = 0x3CC;

// The port a message came from: its index among the configured ports (-1 for a source
// that is no configured port, such as the file player) and its mode (-1 = every channel
// keeps its own, 1..16 = every message is moved to that channel, 0 = the port is off and
// its messages are refused).
struct TMidiPortRef {
  int32_t Index = -1;
  int32_t Mode = -1;
};

// The port whose messages keep their channel: the file player's.
constexpr TMidiPortRef AllChannelsPort{-1, -1};

// One message from a port. Param1 packs the short message: status in the lowest byte,
// data1 in the next, data2 in the third. Param2 is the driver's time stamp in ms.
// Thread: any.
void MidiInputCallback(const TMidiPortRef& Port, uint32_t Msg, uint32_t Param1,
                       uint32_t Param2) noexcept;

// The channel a message on Chnl (0..15) from Port goes to, or -1 when the port refuses
// it. Thread: any.
int MapPortChannel(int Chnl, const TMidiPortRef& Port) noexcept;

// The configured port Index (its mode from EngineSettings.MidiPorts), or a port that keeps
// every channel when Index names no configured port. Thread: any, while the settings are
// not being changed.
TMidiPortRef ConfiguredPort(int Index) noexcept;
