/*
 * Drives the engine from JACK's period callback and measures what each period costs. Open takes
 * the rate and period from the driver, Start installs the callbacks and activates it, and Stop and
 * Close undo this in reverse. In between, BufferSwitch passes each period to ProcessPeriod, which
 * alternates between delivering due MIDI messages and having RenderSpan fill the frames up to the
 * next one. The callback thread updates atomic counters and a load histogram, which CallbackLoad
 * turns into quantiles.
 */
#include "engine/jack_output.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "engine/render.h"
#include "platform/log.h"
#include "platform/message_sink.h"

bool TJackOutput::Open(TOutputFormat& Format) {
  // The caller may have opened the driver already to see whether it works.
  if (FHost.DriverIndex() != FDriverIndex && !FHost.SetDriverIndex(FDriverIndex)) return false;
  const uint32_t Rate = FHost.SampleRate();
  const uint32_t Period = FHost.BufferSize();
  if (Rate == 0 || Period == 0) {
    FHost.SetDriverIndex(-1);
    return false;
  }
  Format.SampleRate = Rate;
  Format.BlockSize = static_cast<uint16_t>(std::min<uint32_t>(Period, MaxBlockSize));
  // At 48000 Hz and 256 frames, 12000 / 256 gives an update every 46 blocks; the lower limit of 1
  // covers blocks longer than a quarter second.
  Format.MeterInterval = std::max<int32_t>(1, static_cast<int32_t>(Rate / 4 / Format.BlockSize));
  LogInfo("JACK host: %s, %u Hz, %u frames per period", FHost.DriverName().c_str(), Rate, Period);
  return true;
}

void TJackOutput::Start(TRender& Engine) {
  // The engine pointer and the handlers must be in place before activation, because periods may
  // arrive from then on.
  FEngine.store(&Engine, std::memory_order_release);
  FHost.OnBufferSwitch32 = &TJackOutput::BufferSwitch;
  FHost.OnThreadInit = &TJackOutput::ThreadInit;
  FHost.OnBufferSwitchContext = this;
  if (!FHost.SetActive(true)) {
    LogLine("JACK host: driver not activated");
    ShowError("The audio driver " + FHost.DriverName() + " could not be started.");
  }
}

void TJackOutput::Stop() noexcept {
  // Deactivation comes first: once no callback can run, the handlers and the engine pointer can be
  // cleared.
  FHost.SetActive(false);
  FHost.OnBufferSwitch32 = nullptr;
  FHost.OnThreadInit = nullptr;
  FHost.OnBufferSwitchContext = nullptr;
  FEngine.store(nullptr, std::memory_order_release);
}

void TJackOutput::Close() noexcept {
  // Saved before the driver is deselected, since Xruns() reads this copy afterwards.
  FXrunsAtClose = FHost.Xruns();
  FHost.SetDriverIndex(-1);
}

void TJackOutput::ThreadInit(void* /*Context*/) noexcept { TRender::PrepareBlockThread(); }

void TJackOutput::BufferSwitch(void* Context, float* const* Outputs, int Channels, uint32_t Frames,
                               std::span<const TPeriodMidiEvent> Events) noexcept {
  static_cast<TJackOutput*>(Context)->ProcessPeriod(Outputs, Channels, Frames, Events);
}

namespace {

int64_t ClockNs(clockid_t Clock) noexcept {
  timespec T{};
  clock_gettime(Clock, &T);
  return static_cast<int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec;
}

}  // namespace

// On false, parts already written do not count: ProcessPeriod leaves Done at the start of the span
// and overwrites them with silence.
bool TJackOutput::RenderSpan(float* const* Outputs, int Channels, uint32_t From, uint32_t To) noexcept {
  TRender* Engine = FEngine.load(std::memory_order_acquire);
  // A span longer than the engine's largest block is rendered in several blocks.
  while (From < To) {
    const uint32_t Part = std::min<uint32_t>(To - From, MaxBlockSize);
    if (Engine == nullptr || !Engine->PlayNotes_Complete(Part, FFrames.data())) return false;
    for (uint32_t i = 0; i < Part; ++i) {
      if (Channels > 0) Outputs[0][From + i] = static_cast<float>(FFrames[i].Le) / 32768.0f;
      if (Channels > 1) Outputs[1][From + i] = static_cast<float>(FFrames[i].Ri) / 32768.0f;
    }
    From += Part;
  }
  return true;
}

void TJackOutput::ProcessPeriod(float* const* Outputs, int Channels, uint32_t Frames,
                                         std::span<const TPeriodMidiEvent> Events) noexcept {
  const int64_t CpuStart = ClockNs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t WallStart = ClockNs(CLOCK_MONOTONIC);
  FPeriods.fetch_add(1, std::memory_order_relaxed);
  uint32_t Done = 0;
  bool Rendering = true;
  size_t Next = 0;
  while (Rendering && Done < Frames) {
    // The messages due at this frame reach the engine's queue (or, for a program change,
    // the track table) before the piece that starts here is rendered.
    while (Next < Events.size() && Events[Next].Frame <= Done) {
      if (Events[Next].Sink != nullptr) Events[Next].Sink->DeliverShort(Events[Next].Packed);
      ++Next;
    }
    // Messages at or before Done are already delivered, so End lies beyond Done and each
    // successful pass advances. With 256 frames and messages at 0 and 100, the pieces are 0 to 100
    // and 100 to 256.
    const uint32_t End = Next < Events.size() ? std::min(Events[Next].Frame, Frames) : Frames;
    Rendering = RenderSpan(Outputs, Channels, Done, End);
    if (Rendering) Done = End;
  }
  if (Done < Frames) FSilentPeriods.fetch_add(1, std::memory_order_relaxed);
  // Whatever the engine did not fill is silence, never the previous period again.
  for (int c = 0; c < Channels; ++c)
    std::fill(Outputs[c] + (c < 2 ? Done : 0), Outputs[c] + Frames, 0.0f);

  const uint32_t Rate = SampleRate.load(std::memory_order_relaxed);
  // Without a rate or any frames the period has no length to measure against, so the statistics
  // are skipped.
  if (Rate == 0 || Frames == 0) return;
  const double PeriodNs = 1e9 * Frames / Rate;
  if (static_cast<double>(ClockNs(CLOCK_MONOTONIC) - WallStart) > PeriodNs)
    FLatePeriods.fetch_add(1, std::memory_order_relaxed);
  const double Share = static_cast<double>(ClockNs(CLOCK_THREAD_CPUTIME_ID) - CpuStart) / PeriodNs;
  const size_t Bucket = std::min<size_t>(LoadBuckets - 1, static_cast<size_t>(Share * 1000.0));
  FLoad[Bucket].fetch_add(1, std::memory_order_relaxed);
  // The cap at 4e9 keeps the value within 32 bits.
  const auto Fine = static_cast<uint32_t>(std::min(Share * 100000.0, 4e9));
  // A separate load and store is enough for the maximum because only the callback thread writes
  // it.
  if (Fine > FMaxLoad.load(std::memory_order_relaxed)) FMaxLoad.store(Fine, std::memory_order_relaxed);
}

TJackOutput::TCallbackLoad TJackOutput::CallbackLoad() const noexcept {
  TCallbackLoad Load;
  for (const auto& B : FLoad) Load.Periods += B.load(std::memory_order_relaxed);
  if (Load.Periods == 0) return Load;
  // The bucket holding the q-th share, as its upper edge (a conservative figure).
  auto Quantile = [&](double q) {
    // With 10 periods the median is rank 5 and the 0.999 quantile is rank 10, the costliest
    // period.
    const auto Rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(Load.Periods)));
    uint64_t Seen = 0;
    for (size_t i = 0; i < LoadBuckets; ++i) {
      Seen += FLoad[i].load(std::memory_order_relaxed);
      if (Seen >= std::max<uint64_t>(1, Rank)) return static_cast<double>(i + 1) / 1000.0;
    }
    return static_cast<double>(LoadBuckets) / 1000.0;
  };
  // Max is read first because it caps the quantiles: if every period took 0.3754, the bucket's
  // upper edge alone would report 0.376.
  Load.Max = FMaxLoad.load(std::memory_order_relaxed) / 100000.0;
  Load.Median = std::min(Quantile(0.5), Load.Max);
  Load.P999 = std::min(Quantile(0.999), Load.Max);
  return Load;
}
