// Real-time figures of the headless synthesizer on a JACK server (run by
// bench/jack_realtime.sh, which starts the server and Zorimvel):
// - latency: a note-on written at a known frame of a period into the synthesizer's MIDI
//   input, and the first frame of its output above -60 dBFS, both in the server's frame
//   time; 100 notes at frames spread over the period, with the note cut and the output
//   silent in between. The sender and the listener are two clients, so that the graph runs
//   sender, synthesizer, listener in one period (one client doing both would close a loop,
//   which JACK breaks by delaying one side a period);
// - program switches: the same, each note sent in one period with a program change that
//   alternates between two presets played before (their sample data loaded);
// - cold bank: the first notes of every preset, whose sample data is loaded when a note
//   first needs it, while the server's xrun notifications are counted;
// - load: 16 channels x 16 held organ notes for the given seconds while the xruns are
//   counted, and the same time with nothing playing for comparison.
// Usage: bench_jack_realtime latency|switch|cold|held|silent [seconds]. Prints one line.
// BENCH_MIDI_PORT and BENCH_AUDIO_PORT name the synthesizer's ports (default Zorimvel's:
// "Zorimvel JACK In:midi" and "Zorimvel:out_1"), so the same probe measures another one.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TState {
  jack_client_t* Client = nullptr;    // the sender
  jack_client_t* Listener = nullptr;
  jack_port_t* MidiOut = nullptr;
  jack_port_t* AudioIn = nullptr;
  // Messages to send at the next period's frame 0 (written by main, taken by process).
  std::atomic<int> PendingCount{0};
  uint8_t Pending[600][3];
  std::atomic<bool> Armed{false};            // look for the first loud frame
  std::atomic<uint64_t> SentFrame{0};        // frame time of the armed note-on
  std::atomic<uint64_t> HeardFrame{0};       // 0 until heard
  std::atomic<uint64_t> LoudFrames{0};       // frames above the threshold since reset
  std::atomic<uint64_t> Xruns{0};
  uint32_t SendFrame = 0;  // frame of the period the pending messages go at
};
TState S;

constexpr float Threshold = 0.001f;  // -60 dBFS

int Process(jack_nframes_t Frames, void*) noexcept {
  void* Midi = jack_port_get_buffer(S.MidiOut, Frames);
  jack_midi_clear_buffer(Midi);
  const uint64_t Start = jack_last_frame_time(S.Client);
  const int Count = S.PendingCount.load(std::memory_order_acquire);
  if (Count > 0) {
    const uint32_t Frame = std::min<uint32_t>(S.SendFrame, Frames - 1);
    for (int i = 0; i < Count; ++i) jack_midi_event_write(Midi, Frame, S.Pending[i], 3);
    if (S.Armed.load()) S.SentFrame.store(Start + Frame);
    S.PendingCount.store(0, std::memory_order_release);
  }
  return 0;
}

int Listen(jack_nframes_t Frames, void*) noexcept {
  const uint64_t Start = jack_last_frame_time(S.Listener);
  const auto* In = static_cast<const float*>(jack_port_get_buffer(S.AudioIn, Frames));
  uint64_t Loud = 0;
  for (jack_nframes_t i = 0; i < Frames; ++i) {
    if (std::fabs(In[i]) <= Threshold) continue;
    ++Loud;
    if (S.Armed.load(std::memory_order_relaxed) && S.HeardFrame.load() == 0 && S.SentFrame.load() != 0)
      S.HeardFrame.store(Start + i);
  }
  S.LoudFrames.fetch_add(Loud);
  return 0;
}

int Xrun(void*) noexcept {
  S.Xruns.fetch_add(1);
  return 0;
}

void Send(const std::vector<std::array<uint8_t, 3>>& Messages, uint32_t Frame = 0) {
  while (S.PendingCount.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  S.SendFrame = Frame;
  const int n = static_cast<int>(std::min<size_t>(Messages.size(), 600));
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < 3; ++b) S.Pending[i][b] = Messages[static_cast<size_t>(i)][static_cast<size_t>(b)];
  S.PendingCount.store(n, std::memory_order_release);
  while (S.PendingCount.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits until the output stayed silent for 200 ms (at most 10 s).
bool WaitSilence() {
  for (int i = 0; i < 500; ++i) {
    S.LoudFrames.store(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (S.LoudFrames.load() == 0) return true;
  }
  return false;
}

void AllOff() {
  std::vector<std::array<uint8_t, 3>> Off;
  for (uint8_t c = 0; c < 16; ++c) Off.push_back({static_cast<uint8_t>(0xB0 | c), 120, 0});
  Send(Off);
}

// Note-on to output latency: 100 notes, one at a time at frames spread over the period,
// cut and silent in between. Switch: each note comes with a program change on its
// channel, alternating between the organ and the piano, both played once before.
void MeasureLatency(jack_nframes_t Period, jack_nframes_t Rate, bool Switch = false) {
  // Organ on every channel but the drums, so held notes keep sounding.
  std::vector<std::array<uint8_t, 3>> Programs;
  for (uint8_t c = 0; c < 16; ++c) Programs.push_back({static_cast<uint8_t>(0xC0 | c), 19, 0});
  Send(Programs);
  AllOff();
  WaitSilence();
  constexpr uint8_t SwitchPrograms[2] = {0, 19};
  if (Switch) {
    // Both presets once, so that their data is loaded before the measured notes.
    for (uint8_t Program : SwitchPrograms) {
      Send({{0xC0, Program, 0}, {0x90, 72, 100}});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Send({{0x80, 72, 0}});
      AllOff();
      WaitSilence();
    }
  }
  std::vector<double> Latencies;
  for (int Try = 0; Try < 100; ++Try) {
    S.HeardFrame.store(0);
    S.SentFrame.store(0);
    S.Armed.store(true);
    std::vector<std::array<uint8_t, 3>> Note{{0x90, 72, 127}};
    if (Switch) Note.insert(Note.begin(), {0xC0, SwitchPrograms[Try % 2], 0});
    Send(Note, static_cast<uint32_t>(Try * 37) % Period);
    for (int i = 0; i < 1000 && S.HeardFrame.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    S.Armed.store(false);
    // Signed: a synthesizer that starts notes at the start of its block sounds before the
    // frame the note was sent at.
    if (S.HeardFrame.load() != 0)
      Latencies.push_back(static_cast<double>(static_cast<int64_t>(S.HeardFrame.load()) -
                                              static_cast<int64_t>(S.SentFrame.load())));
    Send({{0x80, 72, 0}});
    AllOff();
    WaitSilence();
  }
  if (!Latencies.empty()) {
    std::sort(Latencies.begin(), Latencies.end());
    std::printf("%s: %zu notes, min %.0f, median %.0f, max %.0f frames (max %.2f periods, %.2f ms)\n",
                Switch ? "program change + note-on to output" : "note-on to output", Latencies.size(),
                Latencies.front(), Latencies[Latencies.size() / 2], Latencies.back(), Latencies.back() / Period,
                1000.0 * Latencies.back() / Rate);
  } else {
    std::printf("note-on to output: nothing heard\n");
  }
}

// The first notes of every melodic program but the organ (which the latency run already
// played) and every drum key: their sample data is not loaded yet, so the first block of
// each note loads it. Four new programs every 100 ms, each note held for 400 ms.
void PlayColdPrograms() {
  const uint64_t XrunsBefore = S.Xruns.load();
  int Played = 0;
  std::vector<std::array<uint8_t, 3>> Off;
  for (int Program = 0; Program < 128; Program += 4) {
    std::vector<std::array<uint8_t, 3>> Step = Off;
    Off.clear();
    for (int p = Program; p < Program + 4; ++p) {
      if (p == 19) continue;
      const auto c = static_cast<uint8_t>(p % 15 < 9 ? p % 15 : p % 15 + 1);  // never channel 10
      Step.push_back({static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(p), 0});
      Step.push_back({static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(48 + p % 24), 100});
      Off.push_back({static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(48 + p % 24), 0});
      ++Played;
    }
    Send(Step);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (uint8_t Key = 27; Key <= 87; Key += 2) {
    Send({{0x99, Key, 100}, {0x99, static_cast<uint8_t>(Key + 1), 100}});
    Played += 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Send(Off);
  AllOff();
  std::printf("cold bank: first notes of %d presets and drum keys: %llu xruns (this client's xrun callback)\n", Played,
              static_cast<unsigned long long>(S.Xruns.load() - XrunsBefore));
}

// 16 channels x 16 organ notes held for Seconds (Notes false: the same time with nothing
// playing, which shows what the server and the machine cost on their own).
void Hold(int Seconds, bool Notes) {
  std::vector<std::array<uint8_t, 3>> Programs;
  for (uint8_t c = 0; c < 16; ++c) Programs.push_back({static_cast<uint8_t>(0xC0 | c), 19, 0});
  Send(Programs);
  const uint64_t XrunsBefore = S.Xruns.load();
  std::vector<std::array<uint8_t, 3>> Chord;
  for (uint8_t c = 0; c < 16; ++c)
    for (uint8_t k = 0; k < 16; ++k) Chord.push_back({static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(40 + 2 * k), 100});
  if (Notes) Send(Chord);
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  AllOff();
  if (Notes)
    std::printf("held %zu notes for %d s: %llu xruns (this client's xrun callback)\n", Chord.size(), Seconds,
                static_cast<unsigned long long>(S.Xruns.load() - XrunsBefore));
  else
    std::printf("nothing playing for %d s: %llu xruns (this client's xrun callback)\n", Seconds,
                static_cast<unsigned long long>(S.Xruns.load() - XrunsBefore));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Phase = argc > 1 ? argv[1] : "";
  const int Seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (Phase != "latency" && Phase != "switch" && Phase != "cold" && Phase != "held" && Phase != "silent") {
    std::fprintf(stderr, "usage: bench_jack_realtime latency|switch|cold|held|silent [seconds]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  jack_status_t Status{};
  S.Client = jack_client_open("zorimvel_bench", JackNoStartServer, &Status);
  S.Listener = jack_client_open("zorimvel_bench_listen", JackNoStartServer, &Status);
  if (S.Client == nullptr || S.Listener == nullptr) {
    std::fprintf(stderr, "bench_jack_realtime: no JACK server\n");
    return 1;
  }
  S.MidiOut = jack_port_register(S.Client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  S.AudioIn = jack_port_register(S.Listener, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(S.Client, &Process, nullptr);
  jack_set_process_callback(S.Listener, &Listen, nullptr);
  jack_set_xrun_callback(S.Client, &Xrun, nullptr);
  const char* MidiPort = std::getenv("BENCH_MIDI_PORT");
  const char* AudioPort = std::getenv("BENCH_AUDIO_PORT");
  MidiPort = MidiPort != nullptr ? MidiPort : "Zorimvel JACK In:midi";
  AudioPort = AudioPort != nullptr ? AudioPort : "Zorimvel:out_1";
  if (jack_activate(S.Client) != 0 || jack_activate(S.Listener) != 0 ||
      jack_connect(S.Client, "zorimvel_bench:midi_out", MidiPort) != 0 ||
      jack_connect(S.Listener, AudioPort, "zorimvel_bench_listen:in") != 0) {
    std::fprintf(stderr, "bench_jack_realtime: ports %s and %s not found\n", MidiPort, AudioPort);
    return 1;
  }
  const jack_nframes_t Period = jack_get_buffer_size(S.Client);
  const jack_nframes_t Rate = jack_get_sample_rate(S.Client);
  if (Phase == "latency") {
    std::printf("server: %u Hz, %u frames per period (%.2f ms)\n", Rate, Period, 1000.0 * Period / Rate);
    MeasureLatency(Period, Rate);
  } else if (Phase == "switch") {
    MeasureLatency(Period, Rate, true);
  } else if (Phase == "cold") {
    PlayColdPrograms();
  } else {
    Hold(Seconds, Phase == "held");
  }
  for (jack_client_t* C : {S.Client, S.Listener}) {
    jack_deactivate(C);
    jack_client_close(C);
  }
  return 0;
}
