// The synthesis engine: one TRender object, its thread and its workers.
//
// The engine's interface to the rest of the program (the command line, the desktop
// program, the tests). Nothing else of the engine is meant to be reached from outside.
//
//   Life: TRender::Create(Output, Links, FreeOnTerminate) starts an engine with an audio
//     output (audio_output.h) and its links (reverb, the two effect slots, the meter
//     listener); Terminate asks it to stop; WaitFor waits for that (engines created
//     without FreeOnTerminate), WaitForEngineStop(ms) for the active engine otherwise.
//     EngineReady tells whether it runs; IsActive whether it is the ActiveRender that the
//     MIDI input ports feed. Thread: the user interface (any thread but the engine's own).
//   Operations, which only queue and act at the start of the next block (thread: any):
//     PlayOneNote, KeyOff, AllChnlNotesOff, PostAllControllersOff, PostChangePan,
//     QueueEvent (any MIDI event, as the input ports queue them); ResetBanks (user
//     interface thread; it selects the presets at once).
//   The read-only view (thread: any; values may be a block old):
//     - meters and track activity: pushed to the TMeterListener of the links, on the
//       block thread, every MeterInterval blocks (meter_listener.h says what a listener
//       may do there);
//     - notes: IsNotePlaying(key), SoundingVoices, PeakVoices, DroppedEvents, Stalled,
//       Format (rate, block size, meter interval as the output fixed them);
//     - presets: Tracks(), the track table of the links (track_table.h), whose Preset
//       pointers the engine sets on program changes and at start, and LiveBank (the
//       last bank select per channel).
//   The block loop (PlayNotes_Complete, ApplyQueuedEvents) belongs to the engine's
//   outputs and to offline renders; the note and controller routines below it run only
//   on the block thread and are public for the outputs and the tests.
//
// Threads that touch the engine:
// - the MIDI thread(s): MidiInputCallback, one call per message and port (midi_input.h);
//   it feeds the ActiveRender only;
// - the block thread: whichever thread produces a block through PlayNotes_Complete, the
//   engine's own thread for engine-driven outputs, the output's or the file renderer's
//   thread for callback-driven ones (audio_output.h). Only one thread at a time;
// - the workers (TPlayNotes): each holds one note list with its own buffers; during a
//   block the lists go to whichever thread is free, the block thread included, and each
//   list is rendered by one thread into its own buffers while the block thread waits;
// - the user interface: Create, Terminate, the public operations and the settings.
//
// Notes and voices, the per-channel controller state and CCHistory are touched only by
// the block thread between blocks (while every worker waits) and, during the block, by
// the one thread that took a note list for that list's notes. Other threads reach them only through the event queue:
// the public operations that change notes or channel state queue an engine event, which
// the block thread applies at the start of the next block. Nothing on the block thread
// waits for a lock that another thread may hold for long.
//
// Several engines may run in one process (an offline render beside the live engine,
// tests); each has its own state. They share the start-up tables (one sample rate for
// all: an engine at another rate than a running one does not start), and the bank set
// and track table when their links give them the same ones (by default the program's).
// The process-wide MIDI input ports feed only the ActiveRender.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "engine/audio_output.h"
#include "engine/engine_settings.h"
#include "engine/event_queue.h"
#include "engine/list_sharing.h"
#include "engine/meter_listener.h"
#include "engine/output_stage.h"
#include "engine/track_table.h"
#include "engine/waiting_notes.h"
#include "voice/engine_shared.h"
#include "voice/voice_pool.h"

class TMVerb;
class TRender;
struct TBankSet;

// What the engine is connected to besides its output; none of it is owned by the engine,
// and all of it must outlive the engine run.
struct TEngineLinks {
  TMVerb* Reverb = nullptr;               // the plate reverb (runs when ReverbOn)
  TVstChainEffect* ChorusVst = nullptr;   // "Chorus VST" slot
  TVstChainEffect* ReverbVst = nullptr;   // "Reverb VST" slot
  TMeterListener* Listener = nullptr;     // level meters and track activity
  // The banks and the track table the engine plays from; nullptr: the program's (Banks,
  // TrackInfo). The engine writes the tracks' Bank, Program and Preset as MIDI asks.
  TBankSet* Banks = nullptr;
  TTrackTable* Tracks = nullptr;
};

// The engine that the process-wide inputs feed: the MIDI input ports and the output
// callbacks that carry no engine of their own. The first engine created while none is
// active claims it (set in TRender::Create, cleared at the end of its shutdown); further
// engines (offline renders, tests) run beside it on their own and are reached only
// through their public operations. nullptr when no engine is active. Thread: written by
// the engine's creator and its thread; read anywhere.
extern std::atomic<TRender*> ActiveRender;

// Output frames: the wave device output keeps a ring of up to OutputBufferCount blocks.
constexpr int OutputBufferCount = 20;
using TOutputBuffer = std::array<TShortStereoSample, MaxBlockSize>;

// An auto-reset event: Set wakes one waiter, or the next one to come; a wait consumes the
// signal. Built on a futex so that a timed wait returns as soon as the event is set (the
// standard library's timed semaphore waits back off with sleeps that can overshoot by
// milliseconds, once per block).
class TAutoResetEvent {
public:
  // Thread: any.
  void Set() noexcept;
  // Waits without limit. Thread: the one waiter.
  void Wait() noexcept;
  // Waits until Deadline at most; true when the event was set. Thread: the one waiter.
  bool WaitUntil(std::chrono::steady_clock::time_point Deadline) noexcept;
  // The same, watching the event without sleeping until SpinUntil (or Deadline, if that
  // comes first), then sleeping. A waiter that loses its processor while it watches is
  // on a machine with more work than processors, where its spinning only takes time from
  // the thread it waits for: after two such waits in a row it sleeps at once for a while
  // (16 waits, doubling up to 4096 while it keeps losing). Thread: the one waiter.
  bool SpinThenWaitUntil(std::chrono::steady_clock::time_point SpinUntil,
                         std::chrono::steady_clock::time_point Deadline) noexcept;
  // Tests: how many waits so far slept without watching because of lost processors.
  uint32_t WaitsWithoutSpinning() const noexcept { return FUnspunWaits; }

private:
  // Takes the signal if the event is set (it is then reset).
  bool TryTake() noexcept {
    int State = 1;
    return FState.load(std::memory_order_relaxed) == 1 &&
           FState.compare_exchange_strong(State, 0, std::memory_order_acquire);
  }
  // 0 = not set; 1 = set; 2 = not set and the waiter is (or is about to be) asleep. Set
  // enters the kernel only for a waiter that sleeps: a worker that finishes before the
  // block thread waits for it costs no system call.
  std::atomic<int> FState{0};
  // The spinning waiter's back-off (only the waiter touches these).
  uint32_t FLostInARow = 0;   // spinning waits in a row that lost the processor
  uint32_t FSleepWaits = 0;   // waits left that sleep without spinning
  uint32_t FSleepRun = 16;    // the next back-off's length, in waits
  uint32_t FUnspunWaits = 0;  // for tests
};

// The engine's notes: every TrackDataRec the engine plays comes from here and returns
// here, so that note starts take no memory from the heap in steady play. Reserve makes
// them ahead (the voice limit plus a margin); a start beyond them (more notes than the
// limit can keep, which the voice limit soon trims) makes one more, which then stays in
// the pool. A returned note keeps its voice list's room for its next use.
// Thread: the engine's block thread (and its creator before the workers start).
class TNotePool {
public:
  TNotePool() = default;
  TNotePool(const TNotePool&) = delete;
  TNotePool& operator=(const TNotePool&) = delete;
  // Makes notes until Count exist in all.
  void Reserve(size_t Count);
  // A note at its start values (key down, no voices); nullptr only when memory ran out.
  PTrackDataRec Acquire() noexcept;
  // Takes a note back; its voices go back to their pool.
  void Release(PTrackDataRec Note) noexcept;
  size_t Size() const noexcept { return FNotes.size(); }  // notes made
  size_t Free() const noexcept { return FFree.size(); }   // notes ready for a start

private:
  std::vector<std::unique_ptr<TrackDataRec>> FNotes;
  std::vector<PTrackDataRec> FFree;
};

// One worker, and one share of the sounding notes with its own per-channel buffers (a
// note list). During a block a list is rendered by whichever thread takes it first: a
// woken worker or the block thread, which renders lists too instead of only waiting. So a
// worker that does not get a processor soon (a busy machine) delays nobody: its list is
// rendered by a thread that runs. The output does not depend on who renders what: each
// list still renders into its own buffers, and the output stage mixes them in list order.
class TPlayNotes {
public:
  // Starts the worker thread, which waits for its first start signal. Spin: it watches for
  // each start a while before sleeping (see TEngineSettings::WaitBySpinning).
  TPlayNotes(TRender& Engine, int aId, TThreadPriority Priority, bool Spin = false);
  // Waits for the thread to end; the engine has set WorkersQuit and woken it before.
  ~TPlayNotes();
  TPlayNotes(const TPlayNotes&) = delete;
  TPlayNotes& operator=(const TPlayNotes&) = delete;

  const int Id;  // 0..NumThreads - 1
  // The notes of list Id. Thread: the thread that took the list during a block; the block
  // thread between blocks. Entries may be null until the block thread packs the list.
  TNoteList NoteInfo;
  // Notes of the list that ran out of voices during the block: the block thread hands
  // them back to the pool after the block. Its room is reserved at engine start.
  TNoteList Finished;
  // Per-channel output, channel c at c * MaxBlockSize. Zeroed at creation; the output
  // stage adds them into ChannelBufL/R after each block and zeroes them again.
  std::unique_ptr<TOutBufferArr> chnlBufXL;
  std::unique_ptr<TOutBufferArr> chnlBufXR;

  // The block thread sets StartRenderEvent; the worker then takes and renders lists until
  // none is left (TRender::RenderLists). RenderDoneEvent: the worker has left its loop
  // at shutdown.
  TAutoResetEvent StartRenderEvent;
  TAutoResetEvent RenderDoneEvent;

  // Tests only: while set, the worker holds back each list it has rendered, as a stuck
  // worker would. Read once per list.
  std::atomic<bool> HoldForTesting{false};

private:
  void Execute() noexcept;
  TRender& FEngine;
  const bool FSpin;
  const TThreadPriority FPriority;
  std::thread FThread;
};

// The engine: one object holding everything one run of it changes (the channel state and
// the voices' per-run values through TChannelState, the notes, the workers, the event
// queue, the output stage). Several engines may run in one process (see above).
class TRender : public TChannelState {
public:
  // Starts the engine with Output (user interface thread): claims ActiveRender when no
  // engine holds it (and then opens the MIDI input ports), initializes the engine
  // (controller reset, workers, output, every track's preset), allocates the event
  // queues, sets EngineReady and starts the engine thread. Returns the engine, or nullptr
  // when Output is null. When the queues cannot be allocated it shows "Could not start
  // the rendering engine!", and the engine shuts down at once. When the output cannot be
  // opened it shows an error and the engine shuts down at once; so does an engine whose
  // output runs at another rate than an engine already running.
  // With FreeOnTerminate the engine frees itself when it has shut down (for the active
  // engine: wait until ActiveRender is nullptr); without, the caller calls Terminate,
  // WaitFor and deletes it.
  static TRender* Create(std::unique_ptr<TAudioOutput> Output, const TEngineLinks& Links = {},
                         bool FreeOnTerminate = true);
  ~TRender();
  TRender(const TRender&) = delete;
  TRender& operator=(const TRender&) = delete;

  // Asks the engine to stop: the current block finishes, then the engine shuts down.
  // Thread: any.
  void Terminate() noexcept;
  bool Terminated() const noexcept { return FTerminated.load(std::memory_order_acquire); }
  // Waits until the engine thread has shut down. Only for engines created without
  // FreeOnTerminate. Thread: any but the engine's own threads.
  void WaitFor();

  // Produces one block of Frames (1..MaxBlockSize) frames into Out: drains and applies the
  // queued events, lets the workers render, runs the output stage. Returns false and
  // leaves Out alone when the engine is not ready, is stopping or has stopped after a
  // worker time-out. Thread: the block thread (one thread at a time).
  bool PlayNotes_Complete(uint32_t Frames, TShortStereoSample* Out) noexcept;

  // Takes the renderer's scratch memory for the calling thread, the block thread-to-be of a
  // callback-driven output (JACK's process thread, from its thread-init callback): during
  // its blocks it then renders note lists as the engine thread of an engine-driven output
  // does, without taking memory. Thread: that thread, before its first block.
  static void PrepareBlockThread() noexcept;

  // Applies the events queued so far at once, as the start of a block would, without
  // rendering. For a driver that owns the clock (an offline render): when the queue is
  // full it empties it this way instead of losing events. False when the engine does not
  // render any more. Thread: the block thread, between blocks.
  bool ApplyQueuedEvents() noexcept;

  // Puts a running engine back to the state it started in, for a driver that owns the
  // clock and plays one bank after another on one engine (the bank fuzzers: a start per
  // bank costs more than playing it). The queued events and every note are dropped at
  // once, without a fade; the controllers, key pressure, the key, pan and voice counts and
  // the output stage return to their start values; every track selects its preset again
  // from the engine's banks as at start (a channel 9 track below bank 128 moves to 128),
  // which the caller may have replaced since the last block (no note or track refers to
  // the old ones afterwards, and the bank set forgets the presets it remembered for
  // program changes; a caller that frees a bank clears the tracks' presets first). The
  // track table's programs and channels and the dropped-event count stay as they are.
  // False when the engine does not render any more. Thread: the block thread, between
  // blocks.
  bool Reset() noexcept;

  // Public note operations (user interface thread; any thread is safe). They only queue.
  // Queues a note-on {MidiChnl, aNote, Velo} (a note-off with velocity 3 when Velo is 0),
  // without channel mapping or key filter.
  void PlayOneNote(int aNote, int Velo, int16_t MidiChnl) noexcept;
  // A note-off on channel 0 through MidiInputCallback, as port 0 would send it.
  void KeyOff(int note) noexcept;
  // True when a note with this key is held (KEY_DOWN) on any channel, as of the end of
  // the last block.
  bool IsNotePlaying(int note) const noexcept;
  // Every sounding note of channel achnl (all channels for -1) fades out within 0.2 s.
  // On the block thread it acts at once; from any other thread it is queued and acts at
  // the start of the next block.
  void AllChnlNotesOff(int achnl) noexcept;

  // Controllers and pitch (engine/controllers.cpp). Thread: block thread between blocks,
  // or the engine's creator and thread while no worker renders (start, shutdown).
  // One control change; returns true.
  bool ApplyController(int aChnl, int Note, int Vel) noexcept;
  // Controller reset: 0..15 one channel, -1 all channels with volume and pan, -2 all
  // channels without volume and pan.
  void AllControllersOff(int Chnl) noexcept;
  // Offsets a channel's pan by NewPan around its last CC10/CC8 value.
  void ChangePan(int16_t MidiChnl, int8_t NewPan) noexcept;
  // Re-pitches the sounding voices of Chnl after the pitch wheel moved (PitchWheel of the
  // channel already holds the new position).
  void ApplyPitchBend(int Chnl) noexcept;
  // Polyphonic key pressure of Key on Chnl (pressure 0..127).
  void SetKeyPressure(int Chnl, int Key, int Pressure) noexcept;

  // The same resets and pan offset asked for by the user interface: queued, they act at
  // the start of the next block. Thread: any.
  void PostAllControllersOff(int Chnl) noexcept;
  void PostChangePan(int16_t MidiChnl, int8_t NewPan) noexcept;

  // Every LiveBank entry is set to 0 (128 on channel 9), then every track selects its preset
  // again from its Program. Thread: user interface.
  void ResetBanks();

  // Note routines (engine/notes.cpp). Thread: block thread between blocks.
  // Releases a note: KEY_HOLD when byNoteOff and the channel's sustain pedal is down,
  // otherwise KEY_UP; either way its voices enter release.
  void ReleaseNote(PTrackDataRec Note, bool byNoteOff) noexcept;
  // fast: the note fades out within 0.2 s (KEY_CUT); otherwise ReleaseNote(Note, false).
  void CutNote(PTrackDataRec Note, bool fast) noexcept;

  // Where the engine's voices and notes come from (the voices first: the notes give theirs
  // back when they go). Block thread; voices also go back from the workers.
  TVoicePool VoicePool;
  TNotePool Notes;

  // The track table and the banks this engine plays from (see TEngineLinks). Thread: any,
  // as track_table.h and preset_selection.h allow.
  TTrackTable& Tracks() noexcept { return FTracks; }
  TTrackInfo& Track(int t) noexcept { return FTracks.Track(t); }
  const TTrackInfo& Track(int t) const noexcept { return FTracks.Track(t); }
  int FirstTrackOnChannel(int Chnl) const noexcept { return FTracks.FirstTrackOnChannel(Chnl); }
  TBankSet& BankSet() noexcept { return FBanks; }
  // True while the sample loader serves this engine (a real-time output): notes start
  // only from loaded sample data and never read it on the block thread.
  bool UsesSampleLoader() const noexcept;
  // Selects track t's preset from this engine's banks (SelectTrackPreset of
  // preset_selection.h). Thread: any.
  bool SelectTrackPreset(int Program, int t, bool MayWait = true) noexcept;

  // Every worker's note list, for the routines that walk all sounding notes. Thread:
  // block thread between blocks.
  std::span<const TNoteList* const> NoteLists() const noexcept {
    return {FNoteLists.data(), NumThreads};
  }
  TPlayNotes& Worker(int Id) noexcept { return *PlayNotesThreads[static_cast<size_t>(Id)]; }

  // True from the end of Create (queues allocated, workers started) until shutdown
  // begins; the public note operations (and, for the active engine, the MIDI callback)
  // do nothing while it is false. Thread: any.
  std::atomic<bool> EngineReady{false};
  // Workers in use: EngineSettings.WorkerThreadsOverride if set, else NumCPUcores when
  // UseMultiCores, else 1; at most MaxWorkerThreads. Written at engine start.
  uint16_t NumThreads = 1;
  // Whether this engine is the ActiveRender (and so owns the MIDI input ports).
  bool IsActive() const noexcept { return FActive; }

  // Statistics for the command line and the user interface. Thread: any.
  uint64_t DroppedEvents() const noexcept { return MidiEventQueue.Dropped(); }
  int32_t SoundingVoices() const noexcept { return FVoices.load(std::memory_order_relaxed); }
  int32_t PeakVoices() const noexcept { return FPeakVoices.load(std::memory_order_relaxed); }
  // True after a worker missed the 10000 ms deadline: the engine has stopped rendering.
  bool Stalled() const noexcept { return FStalled.load(std::memory_order_acquire); }
  const TOutputFormat& Format() const noexcept { return FFormat; }
  // Note-ons that waited for their sample data on a real-time output (waiting_notes.h).
  TNoteWaitStats NoteWaitStats() const noexcept { return FWaitingNotes.Stats(); }

  // For each controller number, the channel that last sent it (255 = never) and its
  // value. Block thread.
  TCCHistory CCHistory;
  // Per-key tuning offsets in cents, all zero; read by the portamento start pitch.
  std::array<int8_t, 128> TuningScale{};
  // Last bank number received per channel. Written by the MIDI thread and ResetBanks.
  std::array<std::atomic<uint8_t>, MidiChannels> LiveBank{};
  // Channel of the last note played through PlayOneNote. User interface.
  std::atomic<int16_t> CurrMidiChnl{0};
  // Set when a note starts on the channel; never cleared while the engine runs. Channels
  // still false are skipped by the channel stage. Written by the block thread and
  // PlayOneNote; read by the block thread.
  std::array<std::atomic<bool>, MidiChannels> ChannelHasNoteData{};
  // The bank-select controller that counts (0 = CC0, 1 = CC32), fixed at engine start.
  // Read by the MIDI thread.
  uint8_t BankSelector = 0;
  // Previous key per channel for portamento (0 = none). Block thread.
  std::array<int8_t, MidiChannels> PortaNotes{};
  // The signal path from the workers' buffers to the output frames, with the mixing
  // buffers, gains, effects and meters. Configured at engine start; block thread.
  TOutputStage OutputStage;

  std::array<std::unique_ptr<TPlayNotes>, MaxWorkerThreads> PlayNotesThreads;
  TEventQueue MidiEventQueue;

  // Queues one event (the writers' entry). False when the engine is not ready or the
  // queue is full. Thread: any.
  bool QueueEvent(const TMidiEvent& Event) noexcept;

  // Tests only: who may take a block's note lists. Anyone (the default); only the workers
  // (the block thread just waits, as a real-time callback thread without render memory
  // does); only the block thread (the workers are never woken, as if they never got a
  // processor). Read once per block.
  enum class TListTakers : uint8_t { Anyone, WorkersOnly, BlockThreadOnly };
  std::atomic<TListTakers> ListTakersForTesting{TListTakers::Anyone};

private:
  TRender(std::unique_ptr<TAudioOutput> Output, const TEngineLinks& Links, bool FreeOnTerminate);
  void InitializeEngine();
  void Execute() noexcept;
  void ShutdownEngine() noexcept;
  void RunWorkers() noexcept;
  // Takes the block's note lists one by one and renders each, until none is left. Worker:
  // the worker that calls, nullptr for the block thread. Thread: a woken worker, or the
  // block thread during RunWorkers.
  void RenderLists(TPlayNotes* Worker) noexcept;
  // True when this block thread may render lists: it has its render memory (taken on a
  // real-time output's engine thread or callback thread before the first block; an
  // offline driver's is taken on its first block).
  bool BlockThreadMayRender() noexcept;
  void AfterBlock() noexcept;
  // Every track selects its preset from its Program (channel 9 tracks play bank 128 and
  // above). Block thread, or the engine's creator at start.
  void SelectEveryTrackPreset() noexcept;
  // Runs Action on the block thread between blocks (as the block gate allows: shutdown
  // waits meanwhile) when the engine still renders; false, without running it, otherwise.
  template <class TAction>
  bool BetweenBlocks(TAction&& Action) noexcept;

  // engine/notes.cpp
  void DrainEvents() noexcept;
  void StartNote(const TMidiEvent& Event) noexcept;
  void StopNote(TMidiEvent& Event) noexcept;
  void CutChannelNotes(int achnl) noexcept;
  bool CheckVoiceLimit(PTrackDataRec NewNote) noexcept;
  void CountAndTrimVoices() noexcept;
  void UpdateVoiceVolumes(PTrackDataRec Note) noexcept;
  // Block thread, before the workers start: voices of channels whose pan moved since the
  // last block (a controller, or a pan ramp under way) take the new position.
  void FollowChannelPans() noexcept;
  void SetUpNoteVoices(PTrackDataRec Note) noexcept;
  void DiscardNote(int WorkerId, size_t Slot) noexcept;
  void PackNoteLists() noexcept;

  // engine/waiting_notes.cpp: note-ons whose sample data is still loading.
  // True when every track the channel's notes go to has its preset's data.
  bool ChannelDataReady(int Chnl) const noexcept;
  // Parks a new note-on when its data is not ready (or an older note of its channel
  // waits); false when it may start now.
  bool ParkNoteUntilReady(const TMidiEvent& Event) noexcept;
  // Starts the parked notes whose data has arrived; drops those that waited too long.
  void StartWaitingNotes() noexcept;

  std::unique_ptr<TAudioOutput> FOutput;
  TOutputFormat FFormat;
  bool FActive = false;  // claimed ActiveRender at Create
  // Tells the workers to leave their loop. Written by the engine thread at shutdown
  // before it wakes the workers.
  std::atomic<bool> WorkersQuit{false};
  friend class TPlayNotes;
  // Where the current block's 16-bit frames go (BlockSize frames). Set by
  // PlayNotes_Complete before the output stage runs. Block thread.
  TShortStereoSample* OutputPos = nullptr;
  // Voices counted by the last voice-limit check. Block thread.
  int32_t TotalVoices = 0;
  std::array<float, MidiChannels> FVoicePan{};  // ChnlPan[c].Pan the voices last took
  bool FFreeOnTerminate;
  bool FOutputOpen = false;
  uint16_t FMaxPolyphony = 500;
  std::chrono::milliseconds FWorkerDeadline{10000};
  bool FSpin = false;  // waits for the workers by spinning (see InitializeEngine)
  bool FRenderOnBlockThread = false;  // the one worker's notes render on the block thread
  // Offline: whether to share a block's lists with the workers follows what the machine
  // gives them (TListSharing). Block thread.
  bool FChooseSharing = false;
  TListSharing FListSharing;
  std::unique_ptr<TMidiEvent[]> DrainedEvents;
  TWaitingNotes FWaitingNotes;
  std::array<const TNoteList*, MaxWorkerThreads> FNoteLists{};
  std::array<TWorkerBuffers, MaxWorkerThreads> FWorkerBuffers{};
  TEngineLinks FLinks;
  TBankSet& FBanks;
  TTrackTable& FTracks;

  std::thread FThread;
  TAutoResetEvent FThreadGo;  // lets the engine thread run once FThread is set
  std::atomic<bool> FTerminated{false};
  // Block gate: the block thread sets FBlockBusy, then checks FBlocksClosed; shutdown sets
  // FBlocksClosed, then waits for FBlockBusy to clear. Sequentially consistent, so one of
  // the two always sees the other.
  std::atomic<bool> FBlockBusy{false};
  std::atomic<bool> FBlocksClosed{false};
  std::atomic<bool> FStalled{false};
  // The block's note lists, handed out one at a time: bits 63..32 the block's number, 31..16
  // how many lists it has, 15..0 the next list to take. A thread takes list n by raising
  // the next-list field from n with a compare-exchange of the whole word, so a thread
  // still holding a word of an earlier block can never take a list of a later one.
  std::atomic<uint64_t> FListWork{0};
  // Lists of the block rendered so far; whoever renders the last one sets FListsDoneEvent
  // (unless it is the block thread). Written by the list renderers, read by the block
  // thread, reset by it before a block's lists are handed out.
  std::atomic<uint32_t> FListsDone{0};
  TAutoResetEvent FListsDoneEvent;
  std::array<uint8_t, MaxWorkerThreads> FBlockLists{};  // the lists of the block; block thread
  uint32_t FBlockListCount = 0;  // how many; block thread
  uint32_t FBlockNumber = 0;     // block thread
  bool FListsLate = false;  // a list missed the deadline; block thread

  // Threads inside QueueEvent on this engine; shutdown waits until none is.
  std::atomic<int32_t> FCallers{0};
  // Waits until no call is inside this engine (and, for the ActiveRender, inside the
  // process's gate).
  void WaitForCallers() const noexcept;

  std::atomic<int32_t> FVoices{0};
  std::atomic<int32_t> FPeakVoices{0};
  std::array<std::atomic<bool>, 128> FKeyDown{};  // as of the end of the last block
};

// Calls from other threads into the ActiveRender pass through this gate, so the engine
// is not freed while one of them is still inside: Enter, then use ActiveRender only if
// EngineReady, then Leave. The gate is the process's, because a caller enters it before
// it knows which engine it will find; the active engine's shutdown waits for it, other
// engines only for the calls made on them (QueueEvent). Thread: any.
void EnterEngineCall() noexcept;
void LeaveEngineCall() noexcept;

// Set by the block thread or a worker when the system refused the priority asked for
// (EngineSettings.ThreadPriority: Realtime needs RLIMIT_RTPRIO or rtkit's grant, High a
// nice level below 0 that RLIMIT_NICE allows); that thread plays on at normal priority.
// The user interface reads and clears it to say so once. Thread: any.
extern std::atomic<bool> ThreadPriorityRefused;

// Waits until ActiveRender is nullptr, at most TimeoutMs; true when it is. Thread: any
// but the engine's own threads.
bool WaitForEngineStop(int TimeoutMs);
