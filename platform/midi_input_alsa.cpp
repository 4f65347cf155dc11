// ALSA sequencer MIDI input. Device 0 is Zorimvel's own sequencer port "Zorimvel ALSA In",
// which any program (a keyboard bridge, a sequencer, aconnect) can connect to; after it
// come the readable ports of the system, named "client name:port name" so the names stay
// the same from run to run even when client numbers change.
//
// Each open device has its own sequencer handle and a reading thread; the thread wakes on
// the sequencer's poll descriptors or on a stop pipe.
#include "platform/midi_input_alsa.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "platform/midi_input_backends.h"

namespace {

uint32_t Pack(uint32_t Status, uint32_t Data1, uint32_t Data2) noexcept {
  return (Status & 0xFF) | (Data1 & 0x7F) << 8 | (Data2 & 0x7F) << 16;
}

}  // namespace

int AlsaSeqEventToShort(const snd_seq_event_t& Event, uint32_t Out[2]) noexcept {
  const auto& Note = Event.data.note;
  const auto& Control = Event.data.control;
  const uint32_t Ch = (Event.type == SND_SEQ_EVENT_NOTEON || Event.type == SND_SEQ_EVENT_NOTEOFF ||
                       Event.type == SND_SEQ_EVENT_KEYPRESS)
                          ? Note.channel & 0x0F
                          : Control.channel & 0x0F;
  switch (Event.type) {
    case SND_SEQ_EVENT_NOTEON:
      Out[0] = Pack(0x90 | Ch, Note.note, Note.velocity);
      return 1;
    case SND_SEQ_EVENT_NOTEOFF:
      Out[0] = Pack(0x80 | Ch, Note.note, Note.velocity);
      return 1;
    case SND_SEQ_EVENT_KEYPRESS:
      Out[0] = Pack(0xA0 | Ch, Note.note, Note.velocity);
      return 1;
    case SND_SEQ_EVENT_CONTROLLER:
      if (Control.param > 127) return 0;
      Out[0] = Pack(0xB0 | Ch, Control.param, static_cast<uint32_t>(Control.value));
      return 1;
    case SND_SEQ_EVENT_CONTROL14:
      // A 14-bit controller 0..31 arrives as one event; MIDI sends it as MSB then LSB.
      if (Control.param > 31) {
        if (Control.param > 127) return 0;
        Out[0] = Pack(0xB0 | Ch, Control.param, static_cast<uint32_t>(Control.value));
        return 1;
      }
      Out[0] = Pack(0xB0 | Ch, Control.param, static_cast<uint32_t>(Control.value) >> 7);
      Out[1] = Pack(0xB0 | Ch, Control.param + 32, static_cast<uint32_t>(Control.value));
      return 2;
    case SND_SEQ_EVENT_PGMCHANGE:
      Out[0] = Pack(0xC0 | Ch, static_cast<uint32_t>(Control.value), 0);
      return 1;
    case SND_SEQ_EVENT_CHANPRESS:
      Out[0] = Pack(0xD0 | Ch, static_cast<uint32_t>(Control.value), 0);
      return 1;
    case SND_SEQ_EVENT_PITCHBEND: {
      // The sequencer centres the wheel on 0 (-8192..8191); MIDI on 8192.
      int Value = Control.value + 8192;
      Value = Value < 0 ? 0 : (Value > 16383 ? 16383 : Value);
      Out[0] = Pack(0xE0 | Ch, static_cast<uint32_t>(Value) & 0x7F, static_cast<uint32_t>(Value) >> 7);
      return 1;
    }
    default:
      return 0;
  }
}

namespace {

struct TSystemPort {
  std::string Name;
  int Client = 0;
  int Port = 0;
};

// The readable ports of the system other than the sequencer's own (timer, announce) and
// other Zorimvel ports.
std::vector<TSystemPort> ReadablePorts(snd_seq_t* Seq) {
  std::vector<TSystemPort> Ports;
  snd_seq_client_info_t* Client;
  snd_seq_port_info_t* Port;
  snd_seq_client_info_alloca(&Client);
  snd_seq_port_info_alloca(&Port);
  snd_seq_client_info_set_client(Client, -1);
  const int Self = snd_seq_client_id(Seq);
  while (snd_seq_query_next_client(Seq, Client) >= 0) {
    const int Id = snd_seq_client_info_get_client(Client);
    if (Id == SND_SEQ_CLIENT_SYSTEM || Id == Self) continue;
    snd_seq_port_info_set_client(Port, Id);
    snd_seq_port_info_set_port(Port, -1);
    while (snd_seq_query_next_port(Seq, Port) >= 0) {
      const unsigned Caps = snd_seq_port_info_get_capability(Port);
      const unsigned Wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
      if ((Caps & Wanted) != Wanted || (Caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
      const std::string Name = std::string(snd_seq_client_info_get_name(Client)) + ":" +
                               snd_seq_port_info_get_name(Port);
      if (Name.rfind("Zorimvel", 0) == 0 || Name.rfind(OwnMidiPortBaseName(), 0) == 0) continue;
      Ports.push_back({Name, Id, snd_seq_port_info_get_port(Port)});
    }
  }
  return Ports;
}

class TAlsaConnection final : public TMidiInConnection {
public:
  explicit TAlsaConnection(TMidiInSink& Sink) : FSink(Sink) {}
  ~TAlsaConnection() override {
    Stop();
    if (FSeq != nullptr) snd_seq_close(FSeq);
    if (FStopPipe[0] >= 0) close(FStopPipe[0]);
    if (FStopPipe[1] >= 0) close(FStopPipe[1]);
  }

  // Own port when Source is null, else a private port connected from Source.
  uint32_t Open(const TSystemPort* Source) {
    if (snd_seq_open(&FSeq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
      FSeq = nullptr;
      return MMSYSERR_NODRIVER;
    }
    // Only the own port's client carries the name that programs connect to.
    const std::string OwnName = AlsaOwnInputName();
    snd_seq_set_client_name(FSeq, Source == nullptr ? OwnName.c_str() : OwnMidiPortBaseName().c_str());
    const unsigned Caps = Source == nullptr ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                            : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT;
    const int Port = snd_seq_create_simple_port(FSeq, Source == nullptr ? OwnName.c_str() : "input", Caps,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (Port < 0) return MMSYSERR_ERROR;
    if (Source != nullptr) {
      // The source may have gone or come back under another number since the list was made.
      int Client = Source->Client, SourcePort = Source->Port;
      for (const TSystemPort& Now : ReadablePorts(FSeq))
        if (Now.Name == Source->Name) Client = Now.Client, SourcePort = Now.Port;
      if (snd_seq_connect_from(FSeq, Port, Client, SourcePort) < 0) return MMSYSERR_ERROR;
    }
    if (pipe(FStopPipe) != 0) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
  }

  uint32_t Start() override {
    FThread = std::thread([this] { Read(); });
    RaiseToRealTime(FThread);
    return MMSYSERR_NOERROR;
  }

  void Stop() noexcept override {
    if (!FThread.joinable()) return;
    const char Byte = 1;
    if (write(FStopPipe[1], &Byte, 1) != 1) LogLine("ALSA MIDI input: stop signal not written");
    FThread.join();
  }

private:
  // A message waits for this thread before it reaches the engine's queue: under load an
  // ordinary thread can be kept from running for many periods. With the permission
  // (root, or an rtprio limit as audio users have) it runs at a real-time priority just
  // below JACK's usual process threads; without, it stays as it is and says so once.
  static void RaiseToRealTime(std::thread& Thread) noexcept {
    sched_param Param{};
    Param.sched_priority = std::max(1, std::min(sched_get_priority_max(SCHED_FIFO), 60));
    const int Error = pthread_setschedparam(Thread.native_handle(), SCHED_FIFO, &Param);
    static bool Told = false;
    if (Error != 0 && !Told) {
      Told = true;
      LogInfo("ALSA MIDI input: no real-time priority for its thread (%s)", std::strerror(Error));
    }
  }

  void Read() noexcept {
    const int Count = snd_seq_poll_descriptors_count(FSeq, POLLIN);
    if (Count <= 0 || Count > 7) return;
    pollfd Fds[8];
    snd_seq_poll_descriptors(FSeq, Fds, static_cast<unsigned>(Count), POLLIN);
    Fds[Count] = {FStopPipe[0], POLLIN, 0};
    for (;;) {
      if (poll(Fds, static_cast<nfds_t>(Count + 1), -1) < 0) continue;
      if ((Fds[Count].revents & POLLIN) != 0) return;
      snd_seq_event_t* Event = nullptr;
      while (snd_seq_event_input(FSeq, &Event) >= 0 && Event != nullptr) {
        uint32_t Messages[2];
        const int n = AlsaSeqEventToShort(*Event, Messages);
        for (int i = 0; i < n; ++i) FSink.DeliverShort(Messages[i]);
      }
    }
  }

  TMidiInSink& FSink;
  snd_seq_t* FSeq = nullptr;
  int FStopPipe[2] = {-1, -1};
  std::thread FThread;
};

// alsa-lib reports a missing sequencer device on stderr; our log line says it instead.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

class TAlsaSeqBackend final : public TMidiInBackend {
public:
  const char* Name() const noexcept override { return "alsa"; }
  bool Available() override {
    snd_lib_error_set_handler(&QuietAlsaError);
    snd_seq_t* Seq = nullptr;
    const int Result = snd_seq_open(&Seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (Result < 0) {
      LogInfo("ALSA sequencer not available (%s): no ALSA MIDI input", snd_strerror(Result));
      return false;
    }
    FPorts = ReadablePorts(Seq);
    snd_seq_close(Seq);
    return true;
  }
  void ListDevices(std::vector<std::string>& Names) override {
    Names.emplace_back(AlsaOwnInputName());
    for (const TSystemPort& Port : FPorts) Names.push_back(Port.Name);
  }
  uint32_t Open(int Local, TMidiInSink& Sink, std::unique_ptr<TMidiInConnection>& Out) override {
    if (Local < 0 || static_cast<size_t>(Local) > FPorts.size()) return MMSYSERR_BADDEVICEID;
    auto Connection = std::make_unique<TAlsaConnection>(Sink);
    const uint32_t Result = Connection->Open(Local == 0 ? nullptr : &FPorts[static_cast<size_t>(Local - 1)]);
    if (Result != MMSYSERR_NOERROR) return Result;
    Out = std::move(Connection);
    return MMSYSERR_NOERROR;
  }

private:
  std::vector<TSystemPort> FPorts;
};

}  // namespace

TMidiInBackend& AlsaSeqMidiInBackend() {
  static TAlsaSeqBackend Instance;
  return Instance;
}
