#include "engine/render.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "effects/plate_reverb.h"
#include "effects/vst/vst_host.h"
#include "engine/midi_ports.h"
#include "engine/preset_selection.h"
#include "engine/sample_loader.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "voice/renderer.h"
#include "voice/voice_tables.h"

std::atomic<TRender*> ActiveRender{nullptr};
TEngineSettings EngineSettings;

namespace {

// With WaitBySpinning: how long a worker watches for its next start before it sleeps
// (the block thread's work between two blocks usually takes tens of microseconds), and
// how long the block thread watches for the workers (longer than a block's rendering).
constexpr auto WorkerSpin = std::chrono::microseconds(1000);
constexpr auto BlockThreadSpin = std::chrono::milliseconds(100);

// Threads inside a call that reached the engine through ActiveRender (EnterEngineCall).
std::atomic<int32_t> EngineCallers{0};

// The engine whose block (or start-up or shutdown) runs on this thread, if any: routines
// that other threads must queue act at once here.
thread_local const TRender* BlockThreadEngine = nullptr;

// Whether this thread has the renderer's scratch memory, so that as a block thread it can
// render note lists without taking memory during a block.
thread_local bool HasRenderMemory = false;

bool TakeRenderMemory() noexcept {
  if (HasRenderMemory) return true;
  try {
    PrepareRenderThread();
    HasRenderMemory = true;
  } catch (const std::bad_alloc&) {
    LogLine("block thread scratch memory not allocated ahead");
  }
  return HasRenderMemory;
}

struct TBlockThreadScope {
  explicit TBlockThreadScope(const TRender* Engine) noexcept : FPrevious(BlockThreadEngine) {
    BlockThreadEngine = Engine;
  }
  ~TBlockThreadScope() { BlockThreadEngine = FPrevious; }
  const TRender* FPrevious;
};

// The voice tables depend on the sample rate; they are rebuilt when it changes. Every
// engine of the process renders from them, so they change only while the engine that
// asks is the only one: a further engine at another rate does not start.
uint32_t VoiceTablesRate = 0;
std::mutex VoiceTablesLock;
int32_t EnginesOnTables = 0;  // engines started and not yet shut down; under the lock

bool EnsureVoiceTables(uint32_t Rate) {
  std::lock_guard<std::mutex> Guard(VoiceTablesLock);
  if (VoiceTablesRate == Rate) return true;
  if (EnginesOnTables > 1) return false;
  SampleRate.store(Rate);
  InitVoiceTables();
  VoiceTablesRate = Rate;
  return true;
}

}  // namespace

std::atomic<bool> ThreadPriorityRefused{false};

namespace {

// Raises the calling thread to Priority: Realtime is SCHED_FIFO just above the lowest
// real-time level (above every normal thread, below the sound server's own), High a nice
// level of -10. A refusal leaves the thread as it was and is remembered for the user.
void RaiseThreadPriority(TThreadPriority Priority) noexcept {
  int Result = 0;
  if (Priority == TThreadPriority::Realtime) {
    sched_param Param{};
    Param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    Result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &Param);
  } else if (Priority == TThreadPriority::High) {
    // Nice levels belong to single threads on Linux: the thread's own id names it.
    Result = setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10) == 0 ? 0 : errno;
  }
  if (Result != 0) {
    LogInfo("thread priority %d not granted: %d", static_cast<int>(Priority), Result);
    ThreadPriorityRefused.store(true, std::memory_order_relaxed);
  }
}

float SilenceThresholdFor(int32_t Voices) noexcept {
  if (Voices < 20) return 0.0005f;
  if (Voices < 80) return 0.01f;
  if (Voices <= 120) return 0.05f;
  if (Voices <= 150) return 0.1f;
  return 0.2f;
}

}  // namespace

void EnterEngineCall() noexcept { EngineCallers.fetch_add(1, std::memory_order_seq_cst); }
void LeaveEngineCall() noexcept { EngineCallers.fetch_sub(1, std::memory_order_seq_cst); }

bool WaitForEngineStop(int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (ActiveRender.load(std::memory_order_acquire) != nullptr) {
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Events

namespace {
void FutexWait(std::atomic<int>& Word, int Expected, const timespec* Timeout) noexcept {
  syscall(SYS_futex, reinterpret_cast<int*>(&Word), FUTEX_WAIT_PRIVATE, Expected, Timeout, nullptr, 0);
}
void FutexWakeOne(std::atomic<int>& Word) noexcept {
  syscall(SYS_futex, reinterpret_cast<int*>(&Word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
}  // namespace

void TAutoResetEvent::Set() noexcept {
  if (FState.exchange(1, std::memory_order_release) == 2) FutexWakeOne(FState);
}

void TAutoResetEvent::Wait() noexcept {
  WaitUntil(std::chrono::steady_clock::time_point::max());
}

bool TAutoResetEvent::WaitUntil(std::chrono::steady_clock::time_point Deadline) noexcept {
  const bool Forever = Deadline == std::chrono::steady_clock::time_point::max();
  for (;;) {
    if (TryTake()) return true;
    // Announce the sleep first: a Set that comes between this and the futex call finds 2,
    // stores 1 and wakes, and the futex call then returns at once because the word is no
    // longer 2. (A Set before the announcement leaves 1: take it on the next round.)
    int State = 0;
    if (!FState.compare_exchange_strong(State, 2, std::memory_order_relaxed) && State == 1) continue;
    if (Forever) {
      FutexWait(FState, 2, nullptr);
      continue;
    }
    const auto Left = Deadline - std::chrono::steady_clock::now();
    if (Left <= std::chrono::steady_clock::duration::zero()) return false;
    const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Left).count();
    const timespec Timeout{static_cast<time_t>(Ns / 1000000000), static_cast<long>(Ns % 1000000000)};
    FutexWait(FState, 2, &Timeout);
  }
}

namespace {
// Times this thread was taken off its processor against its will.
long InvoluntarySwitches() noexcept {
  rusage Usage{};
  return getrusage(RUSAGE_THREAD, &Usage) == 0 ? Usage.ru_nivcsw : 0;
}
}  // namespace

bool TAutoResetEvent::SpinThenWaitUntil(std::chrono::steady_clock::time_point SpinUntil,
                                        std::chrono::steady_clock::time_point Deadline) noexcept {
  if (TryTake()) return true;
  if (FSleepWaits > 0) {
    --FSleepWaits;
    ++FUnspunWaits;
    return WaitUntil(Deadline);
  }
  const auto Until = std::min(SpinUntil, Deadline);
  const long SwitchesBefore = InvoluntarySwitches();
  bool Taken = false;
  do {
    for (int K = 0; K < 64 && !Taken; ++K) {
      Taken = TryTake();
      // Tells the core that this is a spin loop (x86 pause, ARM yield).
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
  } while (!Taken && std::chrono::steady_clock::now() < Until);
  if (InvoluntarySwitches() != SwitchesBefore) {
    if (++FLostInARow >= 2) {
      FLostInARow = 0;
      FSleepWaits = FSleepRun;
      FSleepRun = std::min<uint32_t>(FSleepRun * 2, 4096);
    }
  } else {
    FLostInARow = 0;
    FSleepRun = std::max<uint32_t>(FSleepRun / 2, 16);
  }
  return Taken || WaitUntil(Deadline);
}

// ---------------------------------------------------------------------------------------
// Workers

TPlayNotes::TPlayNotes(TRender& Engine, int aId, TThreadPriority Priority, bool Spin)
    : Id(aId),
      chnlBufXL(std::make_unique<TOutBufferArr>()),
      chnlBufXR(std::make_unique<TOutBufferArr>()),
      FEngine(Engine),
      FSpin(Spin),
      FPriority(Priority) {
  chnlBufXL->fill(0.0f);
  chnlBufXR->fill(0.0f);
  // Room for a busy worker's notes, so that ordinary note starts do not grow the list.
  NoteInfo.reserve(512);
  FThread = std::thread([this] { Execute(); });
}

TPlayNotes::~TPlayNotes() {
  if (FThread.joinable()) FThread.join();
}

void TPlayNotes::Execute() noexcept {
  // Workers may spin while they wait for a block: a raised nice level would let them
  // crowd out the sound server on a small machine, so they leave normal scheduling only
  // for Realtime, where the block thread that wakes them runs too.
  if (FPriority == TThreadPriority::Realtime) RaiseThreadPriority(FPriority);
  // The renderer's scratch memory is allocated here, not during the first block.
  try {
    PrepareRenderThread();
  } catch (const std::bad_alloc&) {
    LogLine("worker scratch memory not allocated ahead");
  }
  for (;;) {
    if (FSpin) {
      StartRenderEvent.SpinThenWaitUntil(std::chrono::steady_clock::now() + WorkerSpin,
                                         std::chrono::steady_clock::time_point::max());
    } else {
      StartRenderEvent.Wait();
    }
    if (FEngine.WorkersQuit.load(std::memory_order_acquire)) {
      RenderDoneEvent.Set();
      return;
    }
    FEngine.RenderLists(this);
  }
}

// ---------------------------------------------------------------------------------------
// Start

TRender::TRender(std::unique_ptr<TAudioOutput> Output, const TEngineLinks& Links,
                 bool FreeOnTerminate)
    : OutputStage(EngineSettings, *this),
      FOutput(std::move(Output)),
      FFreeOnTerminate(FreeOnTerminate),
      FLinks(Links),
      FBanks(Links.Banks != nullptr ? *Links.Banks : ::Banks),
      FTracks(Links.Tracks != nullptr ? *Links.Tracks : ::TrackInfo) {
  for (auto& Entry : CCHistory) Entry = TCCHistoryEntry{};
  for (auto& Flag : FKeyDown) Flag.store(false, std::memory_order_relaxed);
  for (auto& Flag : ChannelHasNoteData) Flag.store(false, std::memory_order_relaxed);
  for (auto& Bank : LiveBank) Bank.store(0, std::memory_order_relaxed);
}

TRender* TRender::Create(std::unique_ptr<TAudioOutput> Output, const TEngineLinks& Links,
                         bool FreeOnTerminate) {
  if (!Output) return nullptr;
  auto* Engine = new TRender(std::move(Output), Links, FreeOnTerminate);
  TRender* Expected = nullptr;
  Engine->FActive = ActiveRender.compare_exchange_strong(Expected, Engine);
  {
    std::lock_guard<std::mutex> Guard(VoiceTablesLock);
    ++EnginesOnTables;
  }

  bool Ready = false;
  try {
    Engine->InitializeEngine();
    Ready = Engine->FOutputOpen;
  } catch (const std::exception& Error) {
    LogInfo("engine start failed: %s", Error.what());
  }
  if (Ready) {
    Engine->DrainedEvents.reset(new (std::nothrow) TMidiEvent[TEventQueue::Capacity]);
    if (!Engine->DrainedEvents || !Engine->MidiEventQueue.Allocate()) {
      ShowError("Could not start the rendering engine!");
      Ready = false;
    }
  }
  Engine->EngineReady.store(Ready, std::memory_order_seq_cst);

  Engine->FThread = std::thread([Engine] { Engine->Execute(); });
  Engine->FThreadGo.Set();
  return Engine;
}

void TRender::InitializeEngine() {
  TBlockThreadScope Scope(this);
  LogLine(">>Initialize");
  if (!EnsureVoiceTables(44100)) {
    LogLine("another engine runs at another sample rate: this one does not start");
    return;
  }
  AllControllersOff(-1);
  if (FActive) OpenMidiPorts();

  // Engine-wide choices are copied now: changes made while the engine runs wait for the
  // next start.
  BankSelector = EngineSettings.BankSelector == 1 ? 1 : 0;
  FMaxPolyphony = EffectiveMaxPolyphony(EngineSettings);
  FWorkerDeadline = std::chrono::milliseconds(EngineSettings.WorkerTimeoutMs);
  UseFilterNrpn.store(EngineSettings.UseFilterNrpn);

  int Threads = EngineSettings.UseMultiCores ? NumCPUcores : 1;
  if (EngineSettings.WorkerThreadsOverride > 0) Threads = EngineSettings.WorkerThreadsOverride;
  NumThreads = static_cast<uint16_t>(std::clamp(Threads, 1, MaxWorkerThreads));
  // Waiting by spinning must leave every thread that has work a processor. The block
  // thread spins for the workers only when each of them has a processor besides its own.
  // Between blocks only the block thread works: as many workers as leave it a processor
  // spin for their start; the others sleep, and wake on the processor the block thread
  // frees when it waits. The spinners are the first workers: ties give new notes to the
  // lowest worker, so those tend to carry the most voices and should start at once. With
  // more workers than processors nobody spins: a worker done early would keep a processor
  // from the others.
  int Processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  cpu_set_t Allowed;  // the processors this process may run on, if fewer
  if (sched_getaffinity(0, sizeof Allowed, &Allowed) == 0) Processors = std::max(1, CPU_COUNT(&Allowed));
  FSpin = EngineSettings.WaitBySpinning && NumThreads < Processors;
  FRenderOnBlockThread = EngineSettings.RenderOnBlockThread && NumThreads == 1;
  // A real-time output keeps sharing: trying the block thread alone there could make a
  // period late on an idle machine.
  FChooseSharing = NumThreads > 1 && !FOutput->RealTime();
  FListSharing = TListSharing{};
  const int Spinners = NumThreads <= Processors ? Processors - 1 : 0;
  LogInfo("worker threads = %d", NumThreads);
  // Every note the voice limit lets sound, and a margin for the notes of one block's
  // starts before the limit trims them.
  const size_t NoteRoom = static_cast<size_t>(FMaxPolyphony) + 4 * TrackCount;
  Notes.Reserve(NoteRoom);
  // The same for the voices: every voice the limit lets sound and a block's new ones.
  VoicePool.Reserve(static_cast<size_t>(FMaxPolyphony) + 4 * TrackCount);
  for (int Id = 0; Id < NumThreads; ++Id) {
    PlayNotesThreads[static_cast<size_t>(Id)] =
        std::make_unique<TPlayNotes>(*this, Id, EngineSettings.ThreadPriority,
                                     EngineSettings.WaitBySpinning && Id < Spinners);
    PlayNotesThreads[static_cast<size_t>(Id)]->Finished.reserve(NoteRoom);
    FNoteLists[static_cast<size_t>(Id)] = &PlayNotesThreads[static_cast<size_t>(Id)]->NoteInfo;
    FWorkerBuffers[static_cast<size_t>(Id)] = {PlayNotesThreads[static_cast<size_t>(Id)]->chnlBufXL.get(),
                                               PlayNotesThreads[static_cast<size_t>(Id)]->chnlBufXR.get()};
  }

  EngineSettings.VolLeft.store(static_cast<float>(EngineSettings.LVolLevel) / 100.0f);
  EngineSettings.VolRight.store(static_cast<float>(EngineSettings.RVolLevel) / 100.0f);

  // The output fixes the stream format: a buffer length in ms becomes 441 frames per 10 ms.
  FFormat = TOutputFormat{};
  const int Ms = EngineSettings.BufferLengthMs > 0 ? EngineSettings.BufferLengthMs : 15;
  FFormat.BlockSize = static_cast<uint16_t>(std::clamp(Ms * 441 / 10, 1, MaxBlockSize));
  FFormat.MeterInterval = std::max<int32_t>(1, static_cast<int32_t>(FFormat.SampleRate / 4) / FFormat.BlockSize);
  FOutputOpen = FOutput->Open(FFormat);
  if (!FOutputOpen) {
    const std::string Reason = FOutput->FailureReason();
    ShowError("Could not open the audio output: " + FOutput->Description() + (Reason.empty() ? "" : ": " + Reason) +
              ".");
    return;
  }
  FFormat.BlockSize = static_cast<uint16_t>(std::clamp<int>(FFormat.BlockSize, 1, MaxBlockSize));
  if (!EnsureVoiceTables(FFormat.SampleRate)) {
    LogLine("another engine runs at another sample rate: this one does not start");
    FOutput->Close();
    FOutputOpen = false;
    return;
  }
  BlockSize.store(FFormat.BlockSize);
  // The plug-ins hear the stream format before the first block.
  PrepareVstPlugins(static_cast<int32_t>(FFormat.SampleRate), FFormat.BlockSize);

  OutputStage.MeterInterval = static_cast<uint32_t>(std::max<int32_t>(1, FFormat.MeterInterval));
  OutputStage.DeviceGain =
      FOutput->UsesDeviceGain()
          ? static_cast<float>(std::pow(10.0, std::clamp(EngineSettings.AudelinVolumeDb, -12, 12) / 20.0))
          : 1.0f;
  OutputStage.Reverb = FLinks.Reverb;
  OutputStage.ReverbOn = EngineSettings.ReverbOn && FLinks.Reverb != nullptr;
  OutputStage.SetVstSlots(FLinks.ChorusVst, FLinks.ReverbVst);
  OutputStage.Listener = FLinks.Listener;

  // The presets are selected here, their sample data loads on the loader meanwhile.
  if (FOutput->RealTime()) SampleLoader.Start(FBanks, FTracks);
  SelectEveryTrackPreset();
  OutputStage.Start();
  if (FLinks.Reverb != nullptr) FLinks.Reverb->SetRate(static_cast<int>(FFormat.SampleRate));
  WorkersQuit.store(false);
}

// ---------------------------------------------------------------------------------------
// Engine thread and stop

void TRender::Execute() noexcept {
  FThreadGo.Wait();
  // An engine-driven output makes this the block thread: its render memory is taken now,
  // not during the first block.
  if (EngineReady.load(std::memory_order_acquire) && !FOutput->CallbackDriven()) TakeRenderMemory();
  if (EngineReady.load(std::memory_order_acquire)) {
    // This thread is the block thread unless the output calls back on a thread of its own.
    if (!FOutput->CallbackDriven()) RaiseThreadPriority(EngineSettings.ThreadPriority);
    if (FOutput->CallbackDriven()) {
      FOutput->Start(*this);
      while (!FTerminated.load(std::memory_order_acquire)) FTerminated.wait(false, std::memory_order_acquire);
    } else {
      while (!FTerminated.load(std::memory_order_acquire)) FOutput->Service(*this);
    }
    FOutput->Stop();
  }
  ShutdownEngine();
  if (FFreeOnTerminate) {
    FThread.detach();
    delete this;
  }
}

void TRender::Terminate() noexcept {
  FTerminated.store(true, std::memory_order_release);
  FTerminated.notify_all();
}

void TRender::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

TRender::~TRender() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
    Terminate();
    FThread.join();
  }
}

void TRender::ShutdownEngine() noexcept {
  // No block may run from here on, and no other thread may still be queueing.
  FBlocksClosed.store(true, std::memory_order_seq_cst);
  while (FBlockBusy.load(std::memory_order_seq_cst)) std::this_thread::yield();
  TBlockThreadScope Scope(this);
  // A list that missed the deadline is still being rendered: let it finish first, so
  // nothing below touches its notes or buffers while it runs.
  if (FListsLate) {
    while (FListsDone.load(std::memory_order_acquire) < FBlockListCount)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FListsLate = false;
  }

  if (FChooseSharing)
    LogInfo("note lists: %u trials of sharing them with the workers, the last won by %s", FListSharing.Trials(),
            FListSharing.SharingWon() ? "sharing" : "the block thread alone");
  if (EngineReady.load()) {
    CutChannelNotes(-1);
    AllControllersOff(-1);
  }
  EngineReady.store(false, std::memory_order_seq_cst);
  if (FActive) CloseMidiPorts();
  if (UsesSampleLoader()) SampleLoader.Stop();
  WaitForCallers();

  // A start that failed half-way may have left workers uncreated.
  WorkersQuit.store(true, std::memory_order_release);
  for (int Id = 0; Id < NumThreads; ++Id)
    if (PlayNotesThreads[static_cast<size_t>(Id)]) Worker(Id).StartRenderEvent.Set();
  const auto QuitDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
  for (int Id = 0; Id < NumThreads; ++Id)
    if (PlayNotesThreads[static_cast<size_t>(Id)]) Worker(Id).RenderDoneEvent.WaitUntil(QuitDeadline);
  for (int Id = 0; Id < NumThreads; ++Id) {
    auto& W = PlayNotesThreads[static_cast<size_t>(Id)];
    if (W) {
      for (PTrackDataRec Note : W->NoteInfo)
        if (Note != nullptr) Notes.Release(Note);
      for (PTrackDataRec Note : W->Finished) Notes.Release(Note);
      W->NoteInfo.clear();
      W->Finished.clear();
      W.reset();  // waits for the thread to end
    }
    FNoteLists[static_cast<size_t>(Id)] = nullptr;
    FWorkerBuffers[static_cast<size_t>(Id)] = {};
  }
  if (FOutputOpen) FOutput->Close();
  FOutputOpen = false;
  if (OutputStage.AnyVstEffect) OutputStage.FlushVstTails(BlockSize.load());

  {
    std::lock_guard<std::mutex> Guard(VoiceTablesLock);
    --EnginesOnTables;
  }
  if (FActive) ActiveRender.store(nullptr, std::memory_order_seq_cst);
  // A caller may have read ActiveRender just before it was cleared; it finds EngineReady
  // false and leaves without touching the engine, but it must have left before the
  // engine goes away.
  WaitForCallers();
  MidiEventQueue.Free();
  DrainedEvents.reset();
}

// ---------------------------------------------------------------------------------------
// One block

bool TRender::PlayNotes_Complete(uint32_t Frames, TShortStereoSample* Out) noexcept {
  FBlockBusy.store(true, std::memory_order_seq_cst);
  if (FBlocksClosed.load(std::memory_order_seq_cst) || !EngineReady.load(std::memory_order_acquire) ||
      FStalled.load(std::memory_order_acquire) || Out == nullptr || Frames == 0) {
    FBlockBusy.store(false, std::memory_order_seq_cst);
    return false;
  }
  TBlockThreadScope Scope(this);
  Frames = std::min<uint32_t>(Frames, MaxBlockSize);
  BlockSize.store(static_cast<uint16_t>(Frames), std::memory_order_relaxed);
  OutputPos = Out;

  // Notes whose sample data has arrived since start before the new events.
  StartWaitingNotes();
  if (MidiEventQueue.Count() > 0) DrainEvents();
  FollowChannelPans();
  SilenceThreshold.store(SilenceThresholdFor(TotalVoices), std::memory_order_relaxed);

  RunWorkers();
  if (FStalled.load(std::memory_order_relaxed)) {
    std::fill(Out, Out + Frames, TShortStereoSample{});
    FBlockBusy.store(false, std::memory_order_seq_cst);
    return false;
  }
  PackNoteLists();
  AdvanceKeyPressure(*this, Frames);

  TChannelFlags Channels{};
  for (int c = 0; c < MidiChannels; ++c)
    Channels[static_cast<size_t>(c)] = ChannelHasNoteData[static_cast<size_t>(c)].load(std::memory_order_relaxed);
  std::array<uint8_t, MidiChannels> TrackChannels{};
  for (int t = 1; t <= TrackCount; ++t)
    TrackChannels[static_cast<size_t>(t - 1)] = Track(t).Channel.load(std::memory_order_relaxed);
  OutputStage.ProcessBlock(std::span<const TWorkerBuffers>(FWorkerBuffers.data(), NumThreads), Channels,
                           Frames, Out, NoteLists(), TrackChannels);
  AfterBlock();
  FBlockBusy.store(false, std::memory_order_seq_cst);
  return true;
}

template <class TAction>
bool TRender::BetweenBlocks(TAction&& Action) noexcept {
  FBlockBusy.store(true, std::memory_order_seq_cst);
  const bool Open = !FBlocksClosed.load(std::memory_order_seq_cst) && EngineReady.load(std::memory_order_acquire) &&
                    !FStalled.load(std::memory_order_acquire);
  if (Open) {
    TBlockThreadScope Scope(this);
    Action();
  }
  FBlockBusy.store(false, std::memory_order_seq_cst);
  return Open;
}

bool TRender::ApplyQueuedEvents() noexcept {
  return BetweenBlocks([this] {
    if (MidiEventQueue.Count() > 0) DrainEvents();
    PackNoteLists();
  });
}

bool TRender::Reset() noexcept {
  return BetweenBlocks([this] {
    // Events queued for the old state would act on the new one: they go unapplied.
    if (MidiEventQueue.Count() > 0) MidiEventQueue.Drain(DrainedEvents.get());
    FWaitingNotes.Cut(-1);
    // The notes go back to the pool at once; their voices refer to the old banks' samples.
    for (int Id = 0; Id < NumThreads; ++Id) {
      TPlayNotes& W = Worker(Id);
      for (PTrackDataRec Note : W.NoteInfo)
        if (Note != nullptr) Notes.Release(Note);
      for (PTrackDataRec Note : W.Finished) Notes.Release(Note);
      W.NoteInfo.clear();
      W.Finished.clear();
    }
    AllControllersOff(-1);
    for (auto& Entry : CCHistory) Entry = TCCHistoryEntry{};
    PortaNotes.fill(0);
    FVoicePan.fill(0.0f);
    for (auto& Flag : FKeyDown) Flag.store(false, std::memory_order_relaxed);
    for (auto& Flag : ChannelHasNoteData) Flag.store(false, std::memory_order_relaxed);
    for (auto& Bank : LiveBank) Bank.store(0, std::memory_order_relaxed);
    TotalVoices = 0;
    FVoices.store(0, std::memory_order_relaxed);
    FPeakVoices.store(0, std::memory_order_relaxed);
    OutputStage.Start();
    {
      // The caller may have replaced banks: answers remembered for program changes go.
      std::lock_guard<std::mutex> Guard(FBanks.Lock);
      FBanks.Changed();
    }
    SelectEveryTrackPreset();
  });
}

void TRender::SelectEveryTrackPreset() noexcept {
  for (int t = 1; t <= TrackCount; ++t) {
    TTrackInfo& T = Track(t);
    if (T.Channel.load() == 9 && T.Bank.load() < 128) T.Bank.store(128);
    SelectTrackPreset(T.Program.load(), t);
  }
}

void TRender::RunWorkers() noexcept {
  // A list without a sounding note would render nothing: it is left out, and so is the
  // wake-up of a worker for it (on a busy or virtual machine, a sleeping thread can take
  // longer to get a processor than a whole period lasts).
  uint32_t Count = 0;
  int64_t Voices = 0;
  for (int Id = 0; Id < NumThreads; ++Id) {
    size_t ListVoices = 0;
    for (PTrackDataRec Note : Worker(Id).NoteInfo)
      if (Note != nullptr) ListVoices += Note->WTRz.size();
    if (ListVoices == 0) continue;
    FBlockLists[Count++] = static_cast<uint8_t>(Id);
    Voices += static_cast<int64_t>(ListVoices);
  }
  FBlockListCount = Count;
  if (Count == 0) return;
  // An engine told to render on its block thread (one worker, offline) wakes nobody.
  TListTakers Takers = FRenderOnBlockThread && BlockThreadMayRender()
                           ? TListTakers::BlockThreadOnly
                           : ListTakersForTesting.load(std::memory_order_relaxed);
  // An offline render measures whether its workers help on this machine (see
  // TListSharing) and keeps its lists on the block thread while they do not.
  const bool Measured = FChooseSharing && Takers == TListTakers::Anyone && BlockThreadMayRender();
  if (Measured && !FListSharing.ShareNext()) Takers = TListTakers::BlockThreadOnly;
  const auto Started = Measured ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const bool BlockThreadTakes =
      Takers == TListTakers::BlockThreadOnly || (Takers == TListTakers::Anyone && BlockThreadMayRender());
  FListsDone.store(0, std::memory_order_relaxed);
  ++FBlockNumber;
  FListWork.store(static_cast<uint64_t>(FBlockNumber) << 32 | static_cast<uint64_t>(Count) << 16,
                  std::memory_order_release);
  // One worker per list the block thread leaves them. The first workers are the ones that
  // watch for their start (see InitializeEngine).
  const uint32_t Wake = Takers == TListTakers::BlockThreadOnly ? 0 : BlockThreadTakes ? Count - 1 : Count;
  for (uint32_t Id = 0; Id < Wake; ++Id) Worker(static_cast<int>(Id)).StartRenderEvent.Set();
  if (BlockThreadTakes) RenderLists(nullptr);

  const auto Deadline = std::chrono::steady_clock::now() + FWorkerDeadline;
  while (FListsDone.load(std::memory_order_acquire) < Count) {
    const bool Set = FSpin ? FListsDoneEvent.SpinThenWaitUntil(std::chrono::steady_clock::now() + BlockThreadSpin,
                                                               Deadline)
                           : FListsDoneEvent.WaitUntil(Deadline);
    if (Set || FListsDone.load(std::memory_order_acquire) >= Count) continue;
    // A late list is still owned by the thread rendering it, so the engine can neither mix
    // nor change its notes and buffers any more: it stops producing sound and shuts down,
    // and the shutdown waits for the list to be finished before it frees anything.
    FListsLate = true;
    LogLine("worker time-out: the engine stops");
    FStalled.store(true, std::memory_order_release);
    Terminate();
    return;
  }
  if (Measured)
    FListSharing.BlockDone(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Started).count(),
        Voices);
}

void TRender::RenderLists(TPlayNotes* Taker) noexcept {
  uint64_t Work = FListWork.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t Count = static_cast<uint32_t>(Work >> 16) & 0xFFFF;
    const uint32_t Next = static_cast<uint32_t>(Work) & 0xFFFF;
    if (Next >= Count) return;
    if (!FListWork.compare_exchange_weak(Work, Work + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    TPlayNotes& List = Worker(FBlockLists[Next]);
    RenderNotes(*this, List.NoteInfo, *List.chnlBufXL, *List.chnlBufXR, List.Finished);
    if (Taker != nullptr)
      while (Taker->HoldForTesting.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (FListsDone.fetch_add(1, std::memory_order_acq_rel) + 1 == Count && Taker != nullptr) FListsDoneEvent.Set();
    Work = FListWork.load(std::memory_order_acquire);
  }
}

void TRender::PrepareBlockThread() noexcept { TakeRenderMemory(); }

bool TRender::BlockThreadMayRender() noexcept {
  // A real-time block thread renders only with memory taken before its first block (the
  // engine thread of an engine-driven output, JACK's process thread in its thread-init
  // callback); an offline driver takes it now, once.
  if (HasRenderMemory) return true;
  return !FOutput->RealTime() && TakeRenderMemory();
}

void TRender::PackNoteLists() noexcept {
  for (int Id = 0; Id < NumThreads; ++Id) {
    TPlayNotes& W = Worker(Id);
    for (PTrackDataRec Note : W.Finished) Notes.Release(Note);
    W.Finished.clear();
    std::erase(W.NoteInfo, nullptr);
  }
}

void TRender::AfterBlock() noexcept {
  std::array<bool, 128> Down{};
  int32_t Voices = 0;
  for (int Id = 0; Id < NumThreads; ++Id) {
    for (PTrackDataRec Note : Worker(Id).NoteInfo) {
      if (Note == nullptr || Note->WTRz.empty()) continue;
      Voices += static_cast<int32_t>(Note->WTRz.size());
      if (Note->WKeyState == KEY_DOWN) Down[Note->Note & 127] = true;
    }
  }
  for (size_t k = 0; k < Down.size(); ++k)
    if (FKeyDown[k].load(std::memory_order_relaxed) != Down[k]) FKeyDown[k].store(Down[k], std::memory_order_relaxed);
  FVoices.store(Voices, std::memory_order_relaxed);
  if (Voices > FPeakVoices.load(std::memory_order_relaxed)) FPeakVoices.store(Voices, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------
// Public operations of other threads

bool TRender::QueueEvent(const TMidiEvent& Event) noexcept {
  FCallers.fetch_add(1, std::memory_order_seq_cst);
  const bool Queued = EngineReady.load(std::memory_order_seq_cst) && MidiEventQueue.Push(Event);
  FCallers.fetch_sub(1, std::memory_order_seq_cst);
  return Queued;
}

void TRender::WaitForCallers() const noexcept {
  while (FCallers.load(std::memory_order_seq_cst) != 0 ||
         (FActive && EngineCallers.load(std::memory_order_seq_cst) != 0))
    std::this_thread::yield();
}

void TRender::PlayOneNote(int aNote, int Velo, int16_t MidiChnl) noexcept {
  if (MidiChnl < 0 || MidiChnl >= MidiChannels || aNote < 0 || aNote > 127) return;
  if (!EngineReady.load(std::memory_order_acquire)) return;
  CurrMidiChnl.store(MidiChnl, std::memory_order_relaxed);
  ChannelHasNoteData[static_cast<size_t>(MidiChnl)].store(true, std::memory_order_relaxed);
  TMidiEvent Event;
  Event.Chnl = static_cast<uint8_t>(MidiChnl);
  Event.Note = static_cast<uint8_t>(aNote);
  if (Velo == 0) {
    Event.Ctrl = EventNoteOff;
    Event.Vel = 3;
  } else {
    Event.Ctrl = EventNoteOn;
    Event.Vel = static_cast<uint8_t>(std::clamp(Velo, 1, 127));
  }
  QueueEvent(Event);
}

bool TRender::IsNotePlaying(int note) const noexcept {
  if (note < 0 || note > 127) return false;
  return FKeyDown[static_cast<size_t>(note)].load(std::memory_order_relaxed);
}

void TRender::AllChnlNotesOff(int achnl) noexcept {
  if (BlockThreadEngine == this) {
    CutChannelNotes(achnl);
    return;
  }
  if (achnl >= MidiChannels || achnl < -1) return;
  TMidiEvent Event;
  Event.Ctrl = EventAllNotesOff;
  Event.Chnl = achnl < 0 ? 255 : static_cast<uint8_t>(achnl);
  QueueEvent(Event);
}

bool TRender::SelectTrackPreset(int Program, int t, bool MayWait) noexcept {
  if (t < 1 || t > TrackCount) return false;
  if (!::SelectTrackPreset(FBanks, Track(t), Program, MayWait)) return false;
  // On a real-time output the loader reads the new preset's sample data.
  SampleLoader.RequestDataFor(FTracks, t);
  return true;
}

void TRender::ResetBanks() {
  for (int c = 0; c < MidiChannels; ++c) LiveBank[static_cast<size_t>(c)].store(c == 9 ? 128 : 0);
  for (int c = 0; c < MidiChannels; ++c)
    for (int t = 1; t <= TrackCount; ++t)
      if (Track(t).Channel.load() == c) SelectTrackPreset(Track(t).Program.load(), t);
}

void TRender::PostAllControllersOff(int Chnl) noexcept {
  if (Chnl < -2 || Chnl >= MidiChannels) return;
  TMidiEvent Event;
  Event.Ctrl = EventControllersOff;
  Event.Note = static_cast<uint8_t>(static_cast<int8_t>(Chnl));
  QueueEvent(Event);
}

void TRender::PostChangePan(int16_t MidiChnl, int8_t NewPan) noexcept {
  if (MidiChnl < 0 || MidiChnl >= MidiChannels) return;
  TMidiEvent Event;
  Event.Ctrl = EventChangePan;
  Event.Chnl = static_cast<uint8_t>(MidiChnl);
  Event.Note = static_cast<uint8_t>(NewPan);
  QueueEvent(Event);
}

bool TRender::UsesSampleLoader() const noexcept { return SampleLoader.Serves(FTracks); }
