/*
 * Keeps the numbered list of MIDI input devices and the ports opened on them. The back ends fill
 * the list; opening a port looks up the device's back end and gives it the port as the sink for
 * its messages. The back end then calls the port on its own thread, and the port adds a time stamp
 * and passes the message to the user's callback. List and handle sets have no lock, so they rely
 * on the single control thread; only the port's two atomics are shared with delivery.
 */
#include "platform/midi_input.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/log.h"
#include "platform/midi_input_backends.h"

// The object behind a handle: its address is the handle, and the back end holds it as a sink, so
// it must outlive its connection.
class TMidiIn final : public TMidiInSink {
public:
  uint32_t Device = 0;
  TMidiInProc Callback = nullptr;
  uintptr_t Instance = 0;
  std::unique_ptr<TMidiInConnection> Connection;
  TMidiHdr* Header = nullptr;
  bool Started = false;
  // Read on the back end's thread: delivery runs only between start and stop.
  std::atomic<bool> Delivering{false};
  std::atomic<int64_t> StartNs{0};

  void DeliverShort(uint32_t Packed) noexcept override {
    // The acquire pairs with the release in midiInStart: a thread that sees true here also sees
    // the StartNs stored before it, which is why StartNs itself can be relaxed.
    if (!Delivering.load(std::memory_order_acquire)) return;
    const int64_t Now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Whole milliseconds, rounded down: 2,500,000 ns after the start gives 2. The 32-bit result
    // wraps after about 49.7 days.
    const auto Ms = static_cast<uint32_t>((Now - StartNs.load(std::memory_order_relaxed)) / 1000000);
    Callback(this, MIM_DATA_MSG, Instance, Packed & 0xFFFFFF, Ms);
  }
};

namespace {

struct TDeviceEntry {
  std::string Name;
  TMidiInBackend* Backend = nullptr;
  // Index among the back end's own devices, not in the whole list.
  int Local = 0;
};

struct TDeviceList {
  bool Built = false;
  std::vector<TDeviceEntry> Devices;
  std::set<uint32_t> OpenDevices;
  std::set<TMidiIn*> Handles;
};

TDeviceList& List() {
  static TDeviceList Instance;
  return Instance;
}

void BuildList() {
  TDeviceList& L = List();
  L.Devices.clear();
  // Device numbers follow from this order: if the first back end lists three devices, the next
  // one's first device gets number 3 with Local 0.
  for (TMidiInBackend* Backend : MidiInBackends()) {
    if (!Backend->Available()) continue;
    std::vector<std::string> Names;
    Backend->ListDevices(Names);
    for (size_t i = 0; i < Names.size(); ++i)
      L.Devices.push_back({Names[i], Backend, static_cast<int>(i)});
  }
  L.Built = true;
}

TDeviceList& BuiltList() {
  if (!List().Built) BuildList();
  return List();
}

// Compares only the pointer's value and never reads through it, so a handle already closed and
// deleted can be looked up.
bool Valid(HMIDIIN Handle) { return Handle != nullptr && List().Handles.count(Handle) != 0; }

}  // namespace

std::vector<TMidiInBackend*>& MidiInBackends() {
  // The system's back ends; the tests' loopback joins when a test makes its devices.
  static std::vector<TMidiInBackend*> Registry{&AlsaSeqMidiInBackend(), &JackMidiInBackend()};
  return Registry;
}

namespace {
std::string& BaseName() {
  static std::string Name = "Zorimvel";
  return Name;
}
}  // namespace

void SetOwnMidiPortBaseName(const std::string& Name) { BaseName() = Name; }
const std::string& OwnMidiPortBaseName() { return BaseName(); }
std::string AlsaOwnInputName() { return BaseName() + " ALSA In"; }
std::string JackOwnInputName() { return BaseName() + " JACK In"; }

uint32_t midiInGetNumDevs() { return static_cast<uint32_t>(BuiltList().Devices.size()); }

std::string MidiInDeviceName(uint32_t Index) {
  const auto& Devices = BuiltList().Devices;
  return Index < Devices.size() ? Devices[Index].Name : std::string();
}

int MidiInFindDevice(const std::string& Name) {
  const auto& Devices = BuiltList().Devices;
  // With duplicate names the lowest index wins.
  for (size_t i = 0; i < Devices.size(); ++i)
    if (Devices[i].Name == Name) return static_cast<int>(i);
  return -1;
}

bool MidiInRefreshDevices() {
  if (!List().Handles.empty()) return false;
  BuildList();
  return true;
}

void MidiInDevicesChanged() {
  if (List().Handles.empty()) BuildList();
  else List().Built = false;
}

uint32_t midiInOpen(HMIDIIN* Handle, uint32_t DeviceId, TMidiInProc Callback, uintptr_t Instance) {
  if (Handle == nullptr || Callback == nullptr) return MMSYSERR_ERROR;
  *Handle = nullptr;
  TDeviceList& L = BuiltList();
  if (DeviceId >= L.Devices.size()) return MMSYSERR_BADDEVICEID;
  if (L.OpenDevices.count(DeviceId) != 0) return MMSYSERR_ALLOCATED;
  auto Port = std::make_unique<TMidiIn>();
  Port->Device = DeviceId;
  Port->Callback = Callback;
  Port->Instance = Instance;
  const TDeviceEntry& Entry = L.Devices[DeviceId];
  // On failure the port is freed on return and nothing has been registered, so the device stays
  // free to open.
  const uint32_t Result = Entry.Backend->Open(Entry.Local, *Port, Port->Connection);
  if (Result != MMSYSERR_NOERROR) return Result;
  if (!Port->Connection) return MMSYSERR_ERROR;
  L.OpenDevices.insert(DeviceId);
  *Handle = Port.release();
  L.Handles.insert(*Handle);
  // Runs on the caller's thread before midiInOpen returns; the handle is already stored and
  // registered, so the callback can use it.
  Callback(*Handle, MIM_OPEN, Instance, 0, 0);
  return MMSYSERR_NOERROR;
}

uint32_t midiInPrepareHeader(HMIDIIN Handle, TMidiHdr* Header) {
  if (!Valid(Handle)) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr) return MMSYSERR_ERROR;
  Header->Prepared = true;
  Handle->Header = Header;
  return MMSYSERR_NOERROR;
}

uint32_t midiInStart(HMIDIIN Handle) {
  if (!Valid(Handle)) return MMSYSERR_INVALHANDLE;
  if (Handle->Started) return MMSYSERR_NOERROR;
  Handle->StartNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count(),
                        std::memory_order_relaxed);
  // Set before the connection starts, so a message arriving during Start is not dropped; a failed
  // start takes it back.
  Handle->Delivering.store(true, std::memory_order_release);
  const uint32_t Result = Handle->Connection->Start();
  if (Result != MMSYSERR_NOERROR) {
    Handle->Delivering.store(false, std::memory_order_release);
    return Result;
  }
  Handle->Started = true;
  return MMSYSERR_NOERROR;
}

uint32_t midiInStop(HMIDIIN Handle) {
  if (!Valid(Handle)) return MMSYSERR_INVALHANDLE;
  // Cleared before Stop, so messages the back end still has queued are discarded while it winds
  // down.
  Handle->Delivering.store(false, std::memory_order_release);
  if (Handle->Started) Handle->Connection->Stop();
  Handle->Started = false;
  return MMSYSERR_NOERROR;
}

uint32_t midiInUnprepareHeader(HMIDIIN Handle, TMidiHdr* Header) {
  if (!Valid(Handle)) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr) return MMSYSERR_ERROR;
  if (!Header->Prepared) return MIDIERR_UNPREPARED;
  Header->Prepared = false;
  if (Handle->Header == Header) Handle->Header = nullptr;
  return MMSYSERR_NOERROR;
}

uint32_t midiInClose(HMIDIIN Handle) {
  if (!Valid(Handle)) return MMSYSERR_INVALHANDLE;
  // A port closed while running is stopped first, so no delivery outlives the handle.
  midiInStop(Handle);
  // Destroyed while the port still exists, since the connection delivers into it.
  Handle->Connection.reset();
  TDeviceList& L = List();
  L.OpenDevices.erase(Handle->Device);
  // Removed before MIM_CLOSE, so a port call made from that callback gets MMSYSERR_INVALHANDLE.
  L.Handles.erase(Handle);
  Handle->Callback(Handle, MIM_CLOSE, Handle->Instance, 0, 0);
  delete Handle;
  // A list marked out of date while ports were open is rebuilt once the last one closes.
  if (!L.Built && L.Handles.empty()) BuildList();
  return MMSYSERR_NOERROR;
}
