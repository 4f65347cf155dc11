// The loopback MIDI input: in-process devices that a test feeds with MidiLoopbackSend, so
// the engine's port handling runs without a sequencer or a server.
#include <algorithm>
#include <mutex>

#include "platform/midi_input_backends.h"

namespace {

constexpr int MaxLoopbackDevices = 64;

struct TLoopbackState {
  std::mutex Lock;  // test-only device: a plain lock between sender and stop is fine
  int Count = 0;
  TMidiInSink* Sinks[MaxLoopbackDevices] = {};
  bool Running[MaxLoopbackDevices] = {};
};

TLoopbackState& State() {
  static TLoopbackState Instance;
  return Instance;
}

class TLoopbackConnection final : public TMidiInConnection {
public:
  TLoopbackConnection(int aLocal, TMidiInSink& Sink) : FLocal(aLocal) {
    std::lock_guard Guard(State().Lock);
    State().Sinks[FLocal] = &Sink;
  }
  ~TLoopbackConnection() override {
    std::lock_guard Guard(State().Lock);
    State().Sinks[FLocal] = nullptr;
    State().Running[FLocal] = false;
  }
  uint32_t Start() override {
    std::lock_guard Guard(State().Lock);
    State().Running[FLocal] = true;
    return MMSYSERR_NOERROR;
  }
  void Stop() noexcept override {
    std::lock_guard Guard(State().Lock);
    State().Running[FLocal] = false;
  }

private:
  int FLocal;
};

class TLoopbackBackend final : public TMidiInBackend {
public:
  const char* Name() const noexcept override { return "loopback"; }
  bool Available() override { return State().Count > 0; }
  void ListDevices(std::vector<std::string>& Names) override {
    for (int i = 1; i <= State().Count; ++i) Names.push_back("Zorimvel Loopback " + std::to_string(i));
  }
  uint32_t Open(int Local, TMidiInSink& Sink, std::unique_ptr<TMidiInConnection>& Out) override {
    if (Local < 0 || Local >= State().Count) return MMSYSERR_BADDEVICEID;
    Out = std::make_unique<TLoopbackConnection>(Local, Sink);
    return MMSYSERR_NOERROR;
  }
};

TMidiInBackend& LoopbackMidiInBackend() {
  static TLoopbackBackend Instance;
  return Instance;
}

}  // namespace

void SetMidiLoopbackDevices(int Count) {
  // The loopback is in the device list only in processes that ask for it.
  auto& Registry = MidiInBackends();
  if (std::find(Registry.begin(), Registry.end(), &LoopbackMidiInBackend()) == Registry.end())
    Registry.push_back(&LoopbackMidiInBackend());
  {
    std::lock_guard Guard(State().Lock);
    State().Count = Count < 0 ? 0 : (Count > MaxLoopbackDevices ? MaxLoopbackDevices : Count);
  }
  MidiInDevicesChanged();
}

void MidiLoopbackSend(int Number, uint32_t Packed) {
  std::lock_guard Guard(State().Lock);
  const int Local = Number - 1;
  if (Local < 0 || Local >= MaxLoopbackDevices) return;
  if (State().Running[Local] && State().Sinks[Local] != nullptr) State().Sinks[Local]->DeliverShort(Packed);
}
