// JACK MIDI input: the device "Zorimvel JACK In", listed while a JACK server runs. Any
// JACK MIDI source (a sequencer, a bridge to hardware) is connected to it with the usual
// JACK tools.
//
// While this program plays through JACK, the device is a MIDI input port "midi_in" of the
// output's own client ("Zorimvel:midi_in", alias "Zorimvel JACK In:midi"): the output's
// process callback reads it before it renders the period, so a note sounds in the period
// it was sent in, at its frame (see platform/jack_host_server.cpp).
//
// Otherwise it is a client of its own, "Zorimvel JACK In", with a MIDI input port "midi".
// Its process callback runs on the server's real-time thread, while the engine's MIDI
// callback may select presets on a program change; so the callback only copies each short
// message into a lock-free ring buffer and posts a semaphore, and a delivery thread of ours
// hands the messages to the port, which the engine applies at its next block.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <thread>

#include "platform/jack_host.h"
#include "platform/log.h"
#include "platform/midi_input_backends.h"

namespace {

constexpr size_t RingBytes = 4096 * sizeof(uint32_t);

// A port of the JACK output's own client, read by its process callback.
class TJackDriverMidiConnection final : public TMidiInConnection {
public:
  TJackDriverMidiConnection(TMidiInSink& Sink, int Id) : FSink(Sink), FId(Id) {}
  ~TJackDriverMidiConnection() override { JackDriverRemoveMidiInput(FId); }
  uint32_t Start() override {
    JackDriverSetMidiSink(FId, &FSink);
    return MMSYSERR_NOERROR;
  }
  void Stop() noexcept override { JackDriverSetMidiSink(FId, nullptr); }

private:
  TMidiInSink& FSink;
  const int FId;
};

class TJackMidiConnection final : public TMidiInConnection {
public:
  explicit TJackMidiConnection(TMidiInSink& Sink) : FSink(Sink) { sem_init(&FReady, 0, 0); }
  ~TJackMidiConnection() override {
    Stop();
    if (FClient != nullptr) jack_client_close(FClient);
    if (FRing != nullptr) jack_ringbuffer_free(FRing);
    sem_destroy(&FReady);
  }

  uint32_t Open() {
    jack_status_t Status{};
    FClient = jack_client_open(JackOwnInputName().c_str(),
                               static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &Status);
    if (FClient == nullptr) {
      LogInfo("JACK MIDI input not opened (status 0x%x)", static_cast<unsigned>(Status));
      return (Status & JackNameNotUnique) != 0 ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    FPort = jack_port_register(FClient, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    FRing = jack_ringbuffer_create(RingBytes);
    if (FPort == nullptr || FRing == nullptr) return MMSYSERR_ERROR;
    jack_ringbuffer_mlock(FRing);
    jack_set_process_callback(FClient, &TJackMidiConnection::Process, this);
    return MMSYSERR_NOERROR;
  }

  uint32_t Start() override {
    FQuit.store(false);
    FThread = std::thread([this] { Deliver(); });
    if (jack_activate(FClient) != 0) {
      Stop();
      return MMSYSERR_ERROR;
    }
    FActive = true;
    return MMSYSERR_NOERROR;
  }

  void Stop() noexcept override {
    if (FActive) jack_deactivate(FClient);  // returns once the process callback is done
    FActive = false;
    if (FThread.joinable()) {
      FQuit.store(true);
      sem_post(&FReady);
      FThread.join();
    }
  }

private:
  // JACK's real-time thread: no allocation, no lock, no I/O.
  static int Process(jack_nframes_t Frames, void* Arg) noexcept {
    auto* Self = static_cast<TJackMidiConnection*>(Arg);
    void* Buffer = jack_port_get_buffer(Self->FPort, Frames);
    const uint32_t Count = jack_midi_get_event_count(Buffer);
    bool Any = false;
    for (uint32_t i = 0; i < Count; ++i) {
      jack_midi_event_t Event;
      if (jack_midi_event_get(&Event, Buffer, i) != 0) continue;
      const uint32_t Packed = PackJackMidiEvent(Event.buffer, Event.size);
      if (Packed == 0) continue;
      // A full ring drops the message rather than wait.
      if (jack_ringbuffer_write_space(Self->FRing) < sizeof(Packed)) continue;
      jack_ringbuffer_write(Self->FRing, reinterpret_cast<const char*>(&Packed), sizeof(Packed));
      Any = true;
    }
    if (Any) sem_post(&Self->FReady);
    return 0;
  }

  void Deliver() noexcept {
    for (;;) {
      while (sem_wait(&FReady) != 0) {
      }
      uint32_t Packed = 0;
      while (jack_ringbuffer_read_space(FRing) >= sizeof(Packed)) {
        jack_ringbuffer_read(FRing, reinterpret_cast<char*>(&Packed), sizeof(Packed));
        FSink.DeliverShort(Packed);
      }
      if (FQuit.load()) return;
    }
  }

  TMidiInSink& FSink;
  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  jack_ringbuffer_t* FRing = nullptr;
  sem_t FReady;
  std::thread FThread;
  std::atomic<bool> FQuit{false};
  bool FActive = false;
};

class TJackMidiBackend final : public TMidiInBackend {
public:
  const char* Name() const noexcept override { return "jack"; }
  bool Available() override {
    // libjack reports a missing server on stderr; the log line below says it once.
    jack_set_error_function([](const char*) {});
    jack_status_t Status{};
    jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
    if (Probe == nullptr) {
      LogLine("JACK server not running: no JACK MIDI input");
      return false;
    }
    jack_client_close(Probe);
    return true;
  }
  void ListDevices(std::vector<std::string>& Names) override { Names.emplace_back(JackOwnInputName()); }
  uint32_t Open(int Local, TMidiInSink& Sink, std::unique_ptr<TMidiInConnection>& Out) override {
    if (Local != 0) return MMSYSERR_BADDEVICEID;
    if (const int Id = JackDriverAddMidiInput("midi_in"); Id >= 0) {
      Out = std::make_unique<TJackDriverMidiConnection>(Sink, Id);
      return MMSYSERR_NOERROR;
    }
    auto Connection = std::make_unique<TJackMidiConnection>(Sink);
    const uint32_t Result = Connection->Open();
    if (Result != MMSYSERR_NOERROR) return Result;
    Out = std::move(Connection);
    return MMSYSERR_NOERROR;
  }
};

}  // namespace

uint32_t PackJackMidiEvent(const unsigned char* Data, size_t Size) noexcept {
  if (Size == 0 || Size > 3) return 0;
  const uint8_t Status = Data[0];
  if (Status < 0x80 || Status == 0xF0 || Status == 0xF7) return 0;
  uint32_t Packed = Status;
  if (Size > 1) Packed |= static_cast<uint32_t>(Data[1] & 0x7F) << 8;
  if (Size > 2) Packed |= static_cast<uint32_t>(Data[2] & 0x7F) << 16;
  return Packed;
}

TMidiInBackend& JackMidiInBackend() {
  static TJackMidiBackend Instance;
  return Instance;
}
