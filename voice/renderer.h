// The voice renderer: one block of a worker's notes into its 16 per-channel output slices.
//
// Thread contract: RenderNotes runs on one worker while the render thread waits; it
// touches only the notes of NoteInfo, their voices and the two buffers it is handed, and
// reads its engine's voice context (KeyPressure, BlockSize, SilenceThreshold) and the
// start-up tables. Everything else here runs on the render thread between blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "voice/engine_shared.h"
#include "voice/voice_record.h"

// Renders Context.BlockSize frames of every voice of every note in NoteInfo, adding each note's
// voices into slice Chnl of chnlBufXL / chnlBufXR (entries Chnl * 4096 .. + BlockSize - 1).
// Ends voices (WSize = 0) that fall silent, finish their release or run out of sample,
// frees them and packs the voice lists, advances each note's WCount, and takes notes whose
// voice list became empty out of NoteInfo (their entry becomes null; packing NoteInfo is
// the caller's) into Finished, which the caller hands back to the notes' owner (its room
// must be reserved: the worker does not allocate). Ended voices go back to their pool.
// Null entries are skipped. When Terminate is given and becomes true, returns before the
// next voice, leaving the block unfinished.
// Thread: the thread rendering NoteInfo (and Finished) for this block.
void RenderNotes(const TVoiceContext& Context, TNoteList& NoteInfo, TOutBufferArr& chnlBufXL,
                 TOutBufferArr& chnlBufXR, TNoteList& Finished,
                 const std::atomic<bool>* Terminate = nullptr) noexcept;

// Allocates this thread's scratch block (about 3 MB) for RenderNotes. Call once on each
// worker thread before its first block, so that the allocation does not happen while the
// render thread waits; RenderNotes allocates it itself on first use otherwise.
// Thread: the worker.
void PrepareRenderThread();

// Steady vibrato stretches of a voice render eight samples at a time, and the filters eight
// voices at a time, with the processor's 256-bit vectors when it has them (the default);
// off, they take the scalar loop and four voices at a time. The output is the same either
// way. Returns whether vector stretches are in use. For tests and benchmarks; call while no
// worker renders.
bool UseVectorSpans(bool On) noexcept;

// Advances every active ramp of Context.KeyPressure by min(Frames, Count) samples. Call
// once per block after all workers have rendered it. Thread: render thread while no
// worker renders.
void AdvanceKeyPressure(TVoiceContext& Context, uint32_t Frames) noexcept;

// Makes a voice's release continue from its current level: a voice of a note that has not
// rendered a sample yet (NoteStarted false) starts its release from 1.0; a release that
// walks DecayCurve gets CountStep = ReleaseStep and WVolEnvIx = the first index whose
// value is at or below the level. Call when the note's key goes to KEY_UP or KEY_CUT.
// Thread: render thread, between blocks.
void PrepareVoiceRelease(WNoteWaveRec& Voice, bool NoteStarted) noexcept;
