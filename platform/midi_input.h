// MIDI input devices: one stable list of input devices gathered from every back end, and
// ports opened on them with a callback that receives short messages.
//
// The engine's view of a device is that of a classic multimedia MIDI input: a device
// count and names, open with a callback and an instance value, then prepare, start, stop,
// unprepare and close, each returning a result code. A started port hands every short
// message to the callback as MIM_DATA with Param1 = status | data1 << 8 | data2 << 16 and
// Param2 = milliseconds since the port was started. Long messages (system exclusive) are
// never delivered: no buffer is ever given to a port.
//
// Back ends, in the list's order (each one's devices follow the previous one's):
// - "alsa": the ALSA sequencer: Zorimvel's own input port, which any program can connect
//   to, then every readable port of the system;
// - "jack": Zorimvel's own JACK MIDI input port, while a JACK server runs;
// - "loopback": in-process devices that tests feed with MidiLoopbackSend; none exist
//   until a test asks for them.
// Names are stable text (no client numbers), so a configuration that names a device finds
// it again on the next run.
//
// Thread contract: the list and the open/close operations belong to one control thread
// (the engine's creator); the callback runs on a back end's own thread, one per open port,
// concurrently with other ports' callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Result codes.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr uint32_t MMSYSERR_ALLOCATED = 4;  // device already allocated
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NODRIVER = 6;
constexpr uint32_t MIDIERR_UNPREPARED = 64;
constexpr uint32_t MIDIERR_STILLPLAYING = 65;

// Callback message kinds. The engine's callback uses only the data kinds.
constexpr uint32_t MIM_OPEN = 0x3C1;
constexpr uint32_t MIM_CLOSE = 0x3C2;
constexpr uint32_t MIM_DATA_MSG = 0x3C3;

class TMidiIn;
using HMIDIIN = TMidiIn*;

// Handle, message kind, instance value given at open, Param1, Param2. Runs on the back
// end's thread; must not block for long.
using TMidiInProc = void (*)(HMIDIIN Handle, uint32_t Msg, uintptr_t Instance, uint32_t Param1,
                             uint32_t Param2) noexcept;

// The header a port is prepared with. Its data length stays 0, so no long message is ever
// received into it.
struct TMidiHdr {
  uint32_t BufferLength = 0;
  bool Prepared = false;
};

// One source of messages on a back end; the back end's open port.
class TMidiInConnection {
public:
  virtual ~TMidiInConnection() = default;
  // Begins (Start) and ends (Stop) delivery into Sink. Stop returns after the last
  // delivery has returned.
  virtual uint32_t Start() = 0;
  virtual void Stop() noexcept = 0;
};

// What a back end delivers into: the port.
class TMidiInSink {
public:
  // A short message: status, data1, data2 packed as above. Thread: the back end's.
  virtual void DeliverShort(uint32_t Packed) noexcept = 0;

protected:
  ~TMidiInSink() = default;
};

class TMidiInBackend {
public:
  virtual ~TMidiInBackend() = default;
  virtual const char* Name() const noexcept = 0;
  // True when the back end can be used now; a back end that cannot logs why once.
  virtual bool Available() = 0;
  // Appends the names of its devices.
  virtual void ListDevices(std::vector<std::string>& Names) = 0;
  // Opens its device Local (index among its own devices) delivering into Sink.
  virtual uint32_t Open(int Local, TMidiInSink& Sink, std::unique_ptr<TMidiInConnection>& Out) = 0;
};

// The back ends in preference order (the registry). Thread: control.
std::vector<TMidiInBackend*>& MidiInBackends();

// The device list: built on first use, rebuilt by MidiInRefreshDevices (refused, false,
// while a port is open, so device numbers never change under an open port).
uint32_t midiInGetNumDevs();
// Name of device Index, or empty when there is none.
std::string MidiInDeviceName(uint32_t Index);
bool MidiInRefreshDevices();
// The index of the device named Name, or -1.
int MidiInFindDevice(const std::string& Name);

// The port operations. Handles are closed by midiInClose only.
uint32_t midiInOpen(HMIDIIN* Handle, uint32_t DeviceId, TMidiInProc Callback, uintptr_t Instance);
uint32_t midiInPrepareHeader(HMIDIIN Handle, TMidiHdr* Header);
uint32_t midiInStart(HMIDIIN Handle);
uint32_t midiInStop(HMIDIIN Handle);
uint32_t midiInUnprepareHeader(HMIDIIN Handle, TMidiHdr* Header);
uint32_t midiInClose(HMIDIIN Handle);

// The name this program's own MIDI clients and ports start with: "Zorimvel" unless set
// before the device list is first built, so that two instances can run side by side.
// Thread: control.
void SetOwnMidiPortBaseName(const std::string& Name);
const std::string& OwnMidiPortBaseName();
// Zorimvel's own ALSA sequencer input ("Zorimvel ALSA In") and JACK MIDI input ("Zorimvel
// JACK In") device names, after the base name.
std::string AlsaOwnInputName();
std::string JackOwnInputName();

// Tests: makes Count loopback devices exist ("Zorimvel Loopback 1" ...); the list is
// rebuilt. 0 removes them. Thread: control, no port open.
void SetMidiLoopbackDevices(int Count);
// Tests: sends a short message into loopback device Number (1-based), as its driver
// would; it reaches the callback of the port open on it, if started. Thread: any.
void MidiLoopbackSend(int Number, uint32_t Packed);
