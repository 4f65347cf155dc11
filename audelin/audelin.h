/* Audelin: a small audio-output library with seven plain C functions.
 *
 * It opens one playback stream on one sound-server sink (PulseAudio, or PipeWire through
 * its PulseAudio service), fills the stream's buffer with silence, and is then pumped by
 * the caller: every wasapi_idle asks the caller, through a callback, to fill the free part
 * of the buffer. The library keeps no global state; everything lives in the handle.
 *
 * The program binds these functions at run time with dlopen/dlsym by name and reads the
 * buffer size straight out of the handle record, so the record's field order and the
 * signatures below are the interface between the two and must not change.
 *
 * Thread contract: one handle is used by one thread at a time (the program opens it on
 * its user interface thread and pumps, resets and closes it on its render thread).
 * wasapi_GetEndpointName may be called from any thread.
 */
#ifndef AUDELIN_AUDELIN_H
#define AUDELIN_AUDELIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(AUDELIN_BUILDING)
#define AUDELIN_EXPORT __attribute__((visibility("default")))
#else
#define AUDELIN_EXPORT
#endif

/* Result codes of wasapi_start, wasapi_stop and wasapi_reset, in the 32-bit status
 * convention the program expects: zero is success, a negative value a failure. */
#define AUDELIN_OK ((int32_t)0)
#define AUDELIN_FAILED ((int32_t)0x80004005)

/* Bytes of the name buffer handed to wasapi_GetEndpointName, terminating zero included. */
#define AUDELIN_NAME_BYTES 255

/* The handle record. Fields keep their order; widths are the natural ones of the
 * platform (32-bit counts, pointer-sized server objects). */
typedef struct TAudelinHandle {
  uint32_t EndpointIndex; /* the index passed to wasapi_open; handed to the callback */
  void* Enumerator;       /* pa_context*: the server connection that lists the sinks */
  void* Device;           /* char*: name of the chosen sink */
  void* AudioClient;      /* pa_stream*: the playback stream */
  void* RenderClient;     /* pa_mainloop*: the event loop wasapi_idle pumps */
  uint32_t BufferFrames;  /* size of the stream buffer in frames, as granted by the server */
} TAudelinHandle;

/* Fills Frames (interleaved, in the stream's format) with exactly Count frames.
 * Instance is the handle's EndpointIndex. */
typedef void (*TAudelinRenderCallback)(int32_t Instance, void* Frames, int32_t Count);

/* Signatures, as the program declares its function pointers. */
typedef int32_t (*TAudelinGetEndpointName)(uint32_t Index, char* Name);
typedef TAudelinHandle* (*TAudelinOpen)(uint32_t Index, int32_t Channels, int32_t Bits,
                                       int32_t Rate, int32_t RateDivisor, int32_t Exclusive);
typedef void (*TAudelinClose)(TAudelinHandle* Handle);
typedef int32_t (*TAudelinIdle)(TAudelinHandle* Handle, TAudelinRenderCallback Callback);
typedef int32_t (*TAudelinStart)(TAudelinHandle* Handle);
typedef int32_t (*TAudelinStop)(TAudelinHandle* Handle);
typedef int32_t (*TAudelinReset)(TAudelinHandle* Handle);

/* Number of sinks of the server (0 when none or when the server cannot be reached).
 * For Index below that number, Name receives the sink's description in UTF-8, cut at a
 * character boundary to fit AUDELIN_NAME_BYTES with its terminating zero; for a larger
 * Index Name becomes the empty string and the count is still returned. Name may be null
 * to ask for the count only. */
AUDELIN_EXPORT int32_t wasapi_GetEndpointName(uint32_t Index, char* Name);

/* Opens a playback stream on sink Index with a buffer of 10000000 / RateDivisor units of
 * 100 ns, filled with silence and not yet running. Channels 1..32 in the WAVE channel
 * order, Bits 8 (unsigned), 16, 24 or 32 (signed little-endian). Exclusive != 0 pins the
 * stream to the chosen sink: the server never moves it to another one (a sound server
 * always mixes, so no stricter exclusivity exists). Returns null on any failure. */
AUDELIN_EXPORT TAudelinHandle* wasapi_open(uint32_t Index, int32_t Channels, int32_t Bits,
                                           int32_t Rate, int32_t RateDivisor,
                                           int32_t Exclusive);

/* Ends the stream and frees the handle (null is ignored). */
AUDELIN_EXPORT void wasapi_close(TAudelinHandle* Handle);

/* When more than 64 frames of the buffer are free, calls Callback once for all of them
 * (at most BufferFrames) and returns 1; otherwise returns 0 without calling it. */
AUDELIN_EXPORT int32_t wasapi_idle(TAudelinHandle* Handle, TAudelinRenderCallback Callback);

/* Starts, pauses, or drops the buffered audio of the stream. */
AUDELIN_EXPORT int32_t wasapi_start(TAudelinHandle* Handle);
AUDELIN_EXPORT int32_t wasapi_stop(TAudelinHandle* Handle);
AUDELIN_EXPORT int32_t wasapi_reset(TAudelinHandle* Handle);

#ifdef __cplusplus
}
#endif

#endif
