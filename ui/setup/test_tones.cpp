#include "ui/setup/test_tones.h"

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audelin_binding.h"
#include "platform/pcm_output.h"
#include "ui/setup/setup_logic.h"

namespace {

constexpr uint32_t ToneRate = 44100;
constexpr int ToneBuffers = 20;

void FillTone(TTestTone& Tone, int16_t* Frames, uint32_t Count, double Gain) {
  for (uint32_t i = 0; i < Count; ++i) {
    const int16_t S = Tone.Next(Gain);
    Frames[2 * i] = S;
    Frames[2 * i + 1] = S;
  }
}

// The Audelin callback has no context pointer of ours: the one test that runs at a time
// keeps its state here.
struct TAudelinToneState {
  TTestTone Tone;
  double Gain = 1.0;
  bool First = true;
  int MinFrames = -1;
  int MaxFrames = 0;
};
TAudelinToneState* ActiveAudelinTone = nullptr;

void AudelinToneCallback(int32_t, void* Frames, int32_t Count) {
  TAudelinToneState* S = ActiveAudelinTone;
  if (S == nullptr || Count <= 0) return;
  auto* Data = static_cast<int16_t*>(Frames);
  std::fill(Data, Data + 2 * Count, int16_t{0});
  // The first request fills the whole fresh buffer; the ones after it show the period.
  if (!S->First) {
    if (S->MinFrames < 0 || Count < S->MinFrames) S->MinFrames = Count;
    if (Count > S->MaxFrames) S->MaxFrames = Count;
  }
  S->First = false;
  FillTone(S->Tone, Data, static_cast<uint32_t>(Count), S->Gain);
}

}  // namespace

std::string PlayAlsaTestTone(uint32_t Device, int BufferMs, int Queued, const std::function<void()>& Idle,
                             int DurationMs) {
  TPcmOutHandle Handle = nullptr;
  if (const uint32_t R = PcmOutOpen(&Handle, Device, ToneRate); R != PcmOutOk)
    return "open error " + std::to_string(R) + (PcmOutLastError().empty() ? "" : ": " + PcmOutLastError());
  const uint32_t Frames = static_cast<uint32_t>(BufferMs) * 441 / 10;
  std::vector<int16_t> Memory(static_cast<size_t>(Frames) * 2 * ToneBuffers, 0);
  std::array<TPcmBuffer, ToneBuffers> Buffers;
  std::string Error;
  int Prepared = 0;
  for (; Prepared < ToneBuffers; ++Prepared) {
    TPcmBuffer& B = Buffers[static_cast<size_t>(Prepared)];
    B.Data = Memory.data() + static_cast<size_t>(Prepared) * Frames * 2;
    B.BufferLength = Frames * 4;
    if (const uint32_t R = PcmOutPrepareBuffer(Handle, &B); R != PcmOutOk) {
      Error = "prepare error " + std::to_string(R);
      break;
    }
  }
  if (Error.empty()) {
    TTestTone Tone;
    const int Ahead = std::clamp(Queued, 1, ToneBuffers);
    for (int i = 0; i < Ahead; ++i) PcmOutWrite(Handle, &Buffers[static_cast<size_t>(i)]);
    int Next = 0;
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(DurationMs);
    while (std::chrono::steady_clock::now() < End) {
      if (Idle) Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      TPcmBuffer& B = Buffers[static_cast<size_t>(Next)];
      if (B.Flags.load(std::memory_order_acquire) & PcmBufferInQueue) continue;
      FillTone(Tone, B.Data, Frames, 1.0);
      PcmOutWrite(Handle, &B);
      Next = (Next + 1) % ToneBuffers;
    }
  }
  PcmOutReset(Handle);
  for (int i = 0; i < Prepared; ++i) PcmOutUnprepareBuffer(Handle, &Buffers[static_cast<size_t>(i)]);
  PcmOutClose(Handle);
  return Error;
}

TAudelinToneResult PlayAudelinTestTone(uint32_t Endpoint, double Gain, const std::function<void()>& Idle) {
  TAudelinToneResult Result;
  const TAudelinEntryPoints& Api = AudelinEntryPoints();
  if (Api.wasapi_open == nullptr) return Result;
  // The engine's own arguments: 16-bit stereo at 44100 Hz, a 20 ms buffer (10^7 / 50
  // units of 100 ns), pinned to the chosen sink.
  TAudelinHandle* Handle = Api.wasapi_open(Endpoint, 2, 16, 44100, 50, 1);
  if (Handle == nullptr) return Result;
  Result.Opened = true;
  TAudelinToneState State;
  State.Gain = Gain;
  ActiveAudelinTone = &State;
  Api.wasapi_start(Handle);
  // A hundred idle polls 5 ms apart end the tone once the server asks for audio. A sink
  // waking from suspension can take over a second before its first request (1.6 s was
  // seen on a busy machine), so the polls before it do not count, up to 5 s.
  int Waits = 0, WaitsBeforeFirst = 0;
  while (Waits < 100 && WaitsBeforeFirst < 1000) {
    if (Api.wasapi_idle(Handle, AudelinToneCallback) == 1) continue;
    if (Idle) Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++(State.First ? WaitsBeforeFirst : Waits);
  }
  Api.wasapi_stop(Handle);
  Api.wasapi_close(Handle);
  ActiveAudelinTone = nullptr;
  Result.MinFrames = State.MinFrames;
  Result.MaxFrames = State.MaxFrames;
  return Result;
}
