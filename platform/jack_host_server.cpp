// The JACK server driver of the JACK host: a JACK client ("Zorimvel" unless renamed) with two
// output ports ("out_1", "out_2"), connected to the first two physical playback ports when
// the server has them, and any MIDI input ports the MIDI layer adds to it. Sample rate and
// period are the server's.
//
// The process callback runs on JACK's real-time thread. It reads this client's MIDI input
// ports first and hands their messages, with their frames, to the buffer-switch handler
// together with the output buffers: JACK runs a client that sends MIDI to us before us in
// the same period, so a note sent in a period is heard in that period, at its frame.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/jack_host.h"
#include "platform/log.h"
#include "platform/midi_input_backends.h"

namespace {

void QuietJack(const char*) {}

std::string& ClientNameSetting() {
  static std::string Name = "Zorimvel";
  return Name;
}

std::atomic<unsigned>& LastOpenStatus() {
  static std::atomic<unsigned> Status{0};
  return Status;
}

constexpr size_t MaxMidiInputs = 4;
// Messages one period can carry to the engine; more in one period are dropped.
constexpr size_t MaxPeriodEvents = 1024;

class TJackDriver;
// The open driver of this process, for the MIDI layer. Thread: control.
std::atomic<TJackDriver*> OpenDriver{nullptr};

class TJackDriver final : public TJackHostDriver {
public:
  ~TJackDriver() override { Close(); }

  bool Open() override {
    jack_set_error_function(&QuietJack);
    jack_status_t Status{};
    FClient = jack_client_open(ClientNameSetting().c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &Status);
    if (FClient == nullptr) {
      LogInfo("JACK client not opened (status 0x%x)", static_cast<unsigned>(Status));
      LastOpenStatus().store(static_cast<unsigned>(Status));
      return false;
    }
    for (int c = 0; c < 2; ++c) {
      FPorts[c] = jack_port_register(FClient, c == 0 ? "out_1" : "out_2", JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsOutput, 0);
      if (FPorts[c] == nullptr) {
        Close();
        return false;
      }
    }
    FRate.store(jack_get_sample_rate(FClient));
    FPeriod.store(jack_get_buffer_size(FClient));
    jack_set_process_callback(FClient, &TJackDriver::Process, this);
    jack_set_xrun_callback(FClient, &TJackDriver::Xrun, this);
    jack_set_buffer_size_callback(FClient, &TJackDriver::PeriodChanged, this);
    jack_on_info_shutdown(FClient, &TJackDriver::Shutdown, this);
    OpenDriver.store(this);
    return true;
  }

  void Close() noexcept override {
    if (FClient == nullptr) return;
    TJackDriver* Self = this;
    OpenDriver.compare_exchange_strong(Self, nullptr);
    SetActive(false, nullptr, nullptr, nullptr);
    jack_client_close(FClient);
    FClient = nullptr;
    for (TMidiSlot& Slot : FMidi) {
      Slot.Port = nullptr;
      Slot.Sink.store(nullptr);
    }
  }

  uint32_t SampleRate() const noexcept override { return FRate.load(); }
  uint32_t BufferSize() const noexcept override { return FPeriod.load(); }
  uint64_t Xruns() const noexcept override { return FXruns.load(); }
  bool Lost() const noexcept override { return FLost.load(std::memory_order_acquire); }

  bool SetActive(bool Active, TBufferSwitch32 Callback, TThreadInit Init, void* Context) noexcept override {
    if (FClient == nullptr) return !Active;
    if (!Active) {
      // Returns once the process callback is done; a server that is gone has no callback
      // left to wait for.
      if (FActive && !Lost()) jack_deactivate(FClient);
      FActive = false;
      FCallback = nullptr;
      return true;
    }
    if (FActive) return true;
    FCallback = Callback;
    FInit = Init;
    FContext = Context;
    // Set before activation, which starts the thread that calls it.
    jack_set_thread_init_callback(FClient, &TJackDriver::ThreadInit, this);
    if (jack_activate(FClient) != 0) return false;
    FActive = true;
    ConnectToPlayback();
    return true;
  }

  int AddMidiInput(const char* PortName) noexcept {
    for (size_t i = 0; i < FMidi.size(); ++i) {
      if (FMidi[i].Port != nullptr) continue;
      jack_port_t* Port = jack_port_register(FClient, PortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
      if (Port == nullptr) return -1;
      // The standalone input's port name stays usable for connections made by name.
      jack_port_set_alias(Port, (JackOwnInputName() + ":midi").c_str());
      FMidi[i].Port = Port;
      FMidiPorts.fetch_add(1);
      return static_cast<int>(i);
    }
    return -1;
  }
  void SetMidiSink(int Id, TMidiInSink* Sink) noexcept {
    if (Id < 0 || static_cast<size_t>(Id) >= FMidi.size()) return;
    FMidi[static_cast<size_t>(Id)].Sink.store(Sink, std::memory_order_release);
    if (Sink != nullptr) return;
    // A period that picked up the old sink may still be delivering to it; wait for its end
    // (the process counter moves past an odd value, or stays even). A server that stopped
    // calling leaves nothing to wait for after a second.
    const uint64_t Seen = FProcessCount.load(std::memory_order_acquire);
    if ((Seen & 1) == 0) return;
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (FProcessCount.load(std::memory_order_acquire) == Seen && std::chrono::steady_clock::now() < Limit)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void RemoveMidiInput(int Id) noexcept {
    if (Id < 0 || static_cast<size_t>(Id) >= FMidi.size() || FMidi[static_cast<size_t>(Id)].Port == nullptr) return;
    SetMidiSink(Id, nullptr);
    if (!Lost()) jack_port_unregister(FClient, FMidi[static_cast<size_t>(Id)].Port);
    FMidi[static_cast<size_t>(Id)].Port = nullptr;
    FMidiPorts.fetch_sub(1);
  }
  std::string MidiPortName(int Id) const {
    if (Id < 0 || static_cast<size_t>(Id) >= FMidi.size() || FMidi[static_cast<size_t>(Id)].Port == nullptr) return {};
    return jack_port_name(FMidi[static_cast<size_t>(Id)].Port);
  }

private:
  struct TMidiSlot {
    jack_port_t* Port = nullptr;  // written while the client is not processing or before use
    std::atomic<TMidiInSink*> Sink{nullptr};
  };

  void ConnectToPlayback() noexcept {
    const char** Playback =
        jack_get_ports(FClient, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (Playback == nullptr) return;
    for (int c = 0; c < 2 && Playback[c] != nullptr; ++c)
      jack_connect(FClient, jack_port_name(FPorts[c]), Playback[c]);
    jack_free(Playback);
  }

  // The period's messages of every started MIDI input, in frame order (each port's own
  // are already in order; several ports are merged). No allocation, no lock.
  size_t GatherMidi(jack_nframes_t Frames) noexcept {
    size_t Count = 0;
    if (FMidiPorts.load(std::memory_order_relaxed) == 0) return 0;
    for (TMidiSlot& Slot : FMidi) {
      TMidiInSink* Sink = Slot.Sink.load(std::memory_order_acquire);
      if (Slot.Port == nullptr || Sink == nullptr) continue;
      void* Buffer = jack_port_get_buffer(Slot.Port, Frames);
      const uint32_t N = jack_midi_get_event_count(Buffer);
      for (uint32_t i = 0; i < N && Count < FEvents.size(); ++i) {
        jack_midi_event_t Event;
        if (jack_midi_event_get(&Event, Buffer, i) != 0) continue;
        const uint32_t Packed = PackJackMidiEvent(Event.buffer, Event.size);
        if (Packed == 0) continue;
        const uint32_t Frame = std::min<uint32_t>(Event.time, Frames - 1);
        // Insertion keeps frame order across ports and arrival order within a frame.
        size_t At = Count;
        while (At > 0 && FEvents[At - 1].Frame > Frame) {
          FEvents[At] = FEvents[At - 1];
          --At;
        }
        FEvents[At] = TPeriodMidiEvent{Frame, Packed, Sink};
        ++Count;
      }
    }
    return Count;
  }

  // JACK's real-time thread.
  static int Process(jack_nframes_t Frames, void* Arg) noexcept {
    auto* Self = static_cast<TJackDriver*>(Arg);
    Self->FProcessCount.fetch_add(1, std::memory_order_acq_rel);  // odd: inside
    float* Outputs[2];
    for (int c = 0; c < 2; ++c) Outputs[c] = static_cast<float*>(jack_port_get_buffer(Self->FPorts[c], Frames));
    const size_t Events = Self->GatherMidi(Frames);
    if (Self->FCallback != nullptr) {
      Self->FCallback(Self->FContext, Outputs, 2, Frames, std::span<const TPeriodMidiEvent>(Self->FEvents.data(), Events));
    } else {
      for (float* Out : Outputs)
        for (jack_nframes_t i = 0; i < Frames; ++i) Out[i] = 0.0f;
    }
    Self->FProcessCount.fetch_add(1, std::memory_order_acq_rel);  // even: outside
    return 0;
  }
  // JACK's real-time thread, once when it starts (at activation), before its first period.
  static void ThreadInit(void* Arg) noexcept {
    auto* Self = static_cast<TJackDriver*>(Arg);
    if (Self->FInit != nullptr) Self->FInit(Self->FContext);
  }
  static int Xrun(void* Arg) noexcept {
    static_cast<TJackDriver*>(Arg)->FXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  static int PeriodChanged(jack_nframes_t Frames, void* Arg) noexcept {
    static_cast<TJackDriver*>(Arg)->FPeriod.store(Frames);
    return 0;
  }
  // The server shut down or closed the client: no callback comes any more.
  static void Shutdown(jack_status_t, const char*, void* Arg) noexcept {
    auto* Self = static_cast<TJackDriver*>(Arg);
    Self->FLost.store(true, std::memory_order_release);
    // A period interrupted by the shutdown will not end: release anyone waiting for it.
    if ((Self->FProcessCount.load() & 1) != 0) Self->FProcessCount.fetch_add(1);
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FPorts[2] = {nullptr, nullptr};
  // Written before jack_activate, read by the process thread afterwards.
  TBufferSwitch32 FCallback = nullptr;
  TThreadInit FInit = nullptr;
  void* FContext = nullptr;
  bool FActive = false;
  std::atomic<uint32_t> FRate{0};
  std::atomic<uint32_t> FPeriod{0};
  std::atomic<uint64_t> FXruns{0};
  std::atomic<bool> FLost{false};
  std::atomic<uint64_t> FProcessCount{0};
  std::atomic<int> FMidiPorts{0};
  std::array<TMidiSlot, MaxMidiInputs> FMidi;
  std::array<TPeriodMidiEvent, MaxPeriodEvents> FEvents{};
};

}  // namespace

bool JackServerRunning() {
  jack_set_error_function(&QuietJack);
  jack_status_t Status{};
  jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
  if (Probe == nullptr) return false;
  jack_client_close(Probe);
  return true;
}

bool JackServerInfo(uint32_t& Rate, uint32_t& Period) {
  jack_set_error_function(&QuietJack);
  jack_status_t Status{};
  jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
  if (Probe == nullptr) return false;
  Rate = jack_get_sample_rate(Probe);
  Period = jack_get_buffer_size(Probe);
  jack_client_close(Probe);
  return true;
}

std::vector<std::string> JackPlaybackPorts() {
  jack_set_error_function(&QuietJack);
  jack_status_t Status{};
  jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
  if (Probe == nullptr) return {};
  std::vector<std::string> Names;
  if (const char** Ports = jack_get_ports(Probe, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical)) {
    for (size_t i = 0; Ports[i] != nullptr; ++i) Names.emplace_back(Ports[i]);
    jack_free(Ports);
  }
  jack_client_close(Probe);
  return Names;
}

std::unique_ptr<TJackHostDriver> MakeJackServerDriver() { return std::make_unique<TJackDriver>(); }

void SetJackClientName(const std::string& Name) { ClientNameSetting() = Name; }
bool JackClientNameTaken() {
  if ((LastOpenStatus().load() & JackNameNotUnique) != 0) return true;
  // jackd refuses an exact name in use with a plain server error: look for its ports.
  jack_set_error_function(&QuietJack);
  jack_status_t Status{};
  jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
  if (Probe == nullptr) return false;
  bool Taken = false;
  const std::string Prefix = ClientNameSetting() + ":";
  if (const char** Ports = jack_get_ports(Probe, nullptr, nullptr, 0)) {
    for (size_t i = 0; Ports[i] != nullptr && !Taken; ++i) Taken = std::string(Ports[i]).rfind(Prefix, 0) == 0;
    jack_free(Ports);
  }
  jack_client_close(Probe);
  return Taken;
}
std::string JackClientName() { return ClientNameSetting(); }

int JackDriverAddMidiInput(const char* PortName) {
  TJackDriver* Driver = OpenDriver.load();
  return Driver != nullptr && !Driver->Lost() ? Driver->AddMidiInput(PortName) : -1;
}

void JackDriverSetMidiSink(int Id, TMidiInSink* Sink) noexcept {
  if (TJackDriver* Driver = OpenDriver.load()) Driver->SetMidiSink(Id, Sink);
}

void JackDriverRemoveMidiInput(int Id) noexcept {
  if (TJackDriver* Driver = OpenDriver.load()) Driver->RemoveMidiInput(Id);
}

std::string JackDriverMidiPortName(int Id) {
  TJackDriver* Driver = OpenDriver.load();
  return Driver != nullptr ? Driver->MidiPortName(Id) : std::string();
}
