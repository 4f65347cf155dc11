// The JACK driver of the pro-audio host: a JACK client "Zorimvel" with two output ports
// ("out_1", "out_2"), connected to the first two physical playback ports when the server
// has them. Sample rate and period are the server's. The process callback runs on JACK's
// real-time thread and only calls the buffer-switch handler with the ports' buffers.
#include <jack/jack.h>

#include <atomic>

#include "platform/asio_host.h"
#include "platform/log.h"

namespace {

constexpr const char* JackClientName = "Zorimvel";

// Replaces JACK's own error printing, so looking for a server that is not running leaves no
// messages on the terminal.
void QuietJack(const char*) {}

class TJackDriver final : public TAsioDriver {
public:
  ~TJackDriver() override { Close(); }

  bool Open() override {
    jack_set_error_function(&QuietJack);
    jack_status_t Status{};
    // JackNoStartServer makes the open fail when no server runs; by default the JACK library may
    // try to launch one.
    FClient = jack_client_open(JackClientName, JackNoStartServer, &Status);
    if (FClient == nullptr) {
      LogInfo("JACK client not opened (status 0x%x)", static_cast<unsigned>(Status));
      return false;
    }
    for (int c = 0; c < 2; ++c) {
      FPorts[c] = jack_port_register(FClient, c == 0 ? "out_1" : "out_2", JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsOutput, 0);
      // Closing the client also releases a port registered in the first pass, so a failed Open
      // leaves nothing behind.
      if (FPorts[c] == nullptr) {
        Close();
        return false;
      }
    }
    FRate.store(jack_get_sample_rate(FClient));
    FPeriod.store(jack_get_buffer_size(FClient));
    // JACK accepts these callbacks only while the client is inactive, so they are set here and not
    // in SetActive.
    jack_set_process_callback(FClient, &TJackDriver::Process, this);
    jack_set_xrun_callback(FClient, &TJackDriver::Xrun, this);
    jack_set_buffer_size_callback(FClient, &TJackDriver::PeriodChanged, this);
    return true;
  }

  void Close() noexcept override {
    if (FClient == nullptr) return;
    // Process must have finished before the client and its port buffers go away.
    SetActive(false, nullptr, nullptr);
    jack_client_close(FClient);
    FClient = nullptr;
  }

  uint32_t SampleRate() const noexcept override { return FRate.load(); }
  uint32_t BufferSize() const noexcept override { return FPeriod.load(); }
  uint64_t Xruns() const noexcept override { return FXruns.load(); }

  bool SetActive(bool Active, TBufferSwitch32 Callback, void* Context) noexcept override {
    // Without a client there is nothing to stop, so a stop request succeeds and a start request
    // fails.
    if (FClient == nullptr) return !Active;
    if (!Active) {
      // Deactivation comes before FCallback is cleared: the pointer is not atomic, and Process may
      // read it until this call returns.
      if (FActive) jack_deactivate(FClient);  // returns once the process callback is done
      FActive = false;
      FCallback = nullptr;
      return true;
    }
    // A second start keeps the handler already running; the new Callback and Context are ignored
    // until the driver has been stopped.
    if (FActive) return true;
    FCallback = Callback;
    FContext = Context;
    if (jack_activate(FClient) != 0) return false;
    FActive = true;
    // Ports can be connected only once the client is active, so this has to follow jack_activate.
    // Its outcome does not affect the result: without playback ports the driver still runs,
    // unconnected.
    ConnectToPlayback();
    return true;
  }

private:
  void ConnectToPlayback() noexcept {
    // Playback devices appear as input ports, since they take in what clients send. The returned
    // array ends with a null pointer and must be released with jack_free.
    const char** Playback =
        jack_get_ports(FClient, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (Playback == nullptr) return;
    for (int c = 0; c < 2 && Playback[c] != nullptr; ++c)
      jack_connect(FClient, jack_port_name(FPorts[c]), Playback[c]);
    jack_free(Playback);
  }

  // JACK's real-time thread.
  static int Process(jack_nframes_t Frames, void* Arg) noexcept {
    auto* Self = static_cast<TJackDriver*>(Arg);
    float* Outputs[2];
    // The buffers are asked for in every period because JACK may hand out different addresses each
    // time.
    for (int c = 0; c < 2; ++c) Outputs[c] = static_cast<float*>(jack_port_get_buffer(Self->FPorts[c], Frames));
    if (Self->FCallback != nullptr) {
      Self->FCallback(Self->FContext, Outputs, 2, Frames);
    } else {
      // JACK does not clear output buffers, so without this loop stale samples could be heard.
      for (float* Out : Outputs)
        for (jack_nframes_t i = 0; i < Frames; ++i) Out[i] = 0.0f;
    }
    return 0;
  }
  static int Xrun(void* Arg) noexcept {
    static_cast<TJackDriver*>(Arg)->FXruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  static int PeriodChanged(jack_nframes_t Frames, void* Arg) noexcept {
    // Lets BufferSize follow a period changed on the server while the client is open; FRate, in
    // contrast, is read once in Open.
    static_cast<TJackDriver*>(Arg)->FPeriod.store(Frames);
    return 0;
  }

  jack_client_t* FClient = nullptr;
  jack_port_t* FPorts[2] = {nullptr, nullptr};
  // Written before jack_activate, read by the process thread afterwards.
  TBufferSwitch32 FCallback = nullptr;
  void* FContext = nullptr;
  bool FActive = false;
  std::atomic<uint32_t> FRate{0};
  std::atomic<uint32_t> FPeriod{0};
  std::atomic<uint64_t> FXruns{0};
};

}  // namespace

bool JackServerRunning() {
  jack_set_error_function(&QuietJack);
  jack_status_t Status{};
  // The probe is a real client, opened and closed at once, so each call costs a connection to the
  // server.
  jack_client_t* Probe = jack_client_open("Zorimvel probe", JackNoStartServer, &Status);
  if (Probe == nullptr) return false;
  jack_client_close(Probe);
  return true;
}

std::unique_ptr<TAsioDriver> MakeJackAsioDriver() { return std::make_unique<TJackDriver>(); }
