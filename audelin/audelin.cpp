// Audelin over the PulseAudio client API (PipeWire serves the same protocol).
//
// The caller pumps the library: nothing runs between calls, so the library uses the plain
// (non-threaded) PulseAudio main loop and iterates it itself, without blocking, inside
// wasapi_idle. That keeps every server message and every callback on the caller's thread,
// needs no lock, and matches the "poll in a tight loop with a short sleep" use.
//
// Calls that must wait for the server (connecting, listing sinks, opening, cork and flush)
// run the loop until the answer arrives or a deadline passes, so a server that stops
// answering makes a call fail instead of hanging the program.
//
// After wasapi_open our code allocates nothing: wasapi_idle asks the stream for a buffer
// from libpulse's own memory pool, lets the callback fill it and hands it back.

#include "audelin/audelin.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <errno.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// How long a call may wait for the server before it gives up (microseconds).
constexpr long long ServerTimeoutUs = 5'000'000;

// The callback is called only when more than this many frames are free, so a caller that
// polls in a tight loop does not render blocks of a handful of frames.
constexpr size_t MinCallbackFrames = 64;

// The handle handed out is the first member, so the program sees the documented record
// and the library finds its own state behind it.
struct TAudelinStream {
  TAudelinHandle Public;
  pa_sample_spec SampleFormat;
  size_t FrameBytes;
};

TAudelinStream* StreamOf(TAudelinHandle* Handle) {
  return reinterpret_cast<TAudelinStream*>(Handle);
}
pa_mainloop* LoopOf(TAudelinHandle* Handle) {
  return static_cast<pa_mainloop*>(Handle->RenderClient);
}
pa_stream* PlaybackOf(TAudelinHandle* Handle) {
  return static_cast<pa_stream*>(Handle->AudioClient);
}

long long NowUs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<long long>(Now.tv_sec) * 1'000'000 + Now.tv_nsec / 1000;
}

// Runs Loop until Done(State) is true; false when the deadline passed or the loop failed.
template <class TDone>
bool RunUntil(pa_mainloop* Loop, TDone Done) {
  const long long Deadline = NowUs() + ServerTimeoutUs;
  while (!Done()) {
    const long long Left = Deadline - NowUs();
    if (Left <= 0) return false;
    if (pa_mainloop_prepare(Loop, static_cast<int>(Left < INT_MAX ? Left : INT_MAX)) < 0) return false;
    if (pa_mainloop_poll(Loop) < 0) return false;
    if (pa_mainloop_dispatch(Loop) < 0) return false;
  }
  return true;
}

// Dispatches whatever the server has sent and sends what is queued, without waiting.
void PumpWithoutWaiting(pa_mainloop* Loop) {
  for (int i = 0; i < 8; ++i)
    if (pa_mainloop_iterate(Loop, 0, nullptr) <= 0) break;
}

// The name the sound server shows for the client and its stream (pavucontrol's list, the
// desktop's volume mixer): the program that loaded the library, as it was started.
const char* ProgramName() {
  const char* Name = program_invocation_short_name;
  return Name != nullptr && *Name != '\0' ? Name : "Audelin";
}

// A connected context, or null. Never starts a server of its own: a library that spawns
// daemons behind the program's back would be a surprise.
pa_context* ConnectToServer(pa_mainloop* Loop) {
  pa_context* Context = pa_context_new(pa_mainloop_get_api(Loop), ProgramName());
  if (!Context) return nullptr;
  if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    pa_context_unref(Context);
    return nullptr;
  }
  const bool Answered = RunUntil(Loop, [Context] {
    const pa_context_state_t State = pa_context_get_state(Context);
    return State == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(State);
  });
  if (!Answered || pa_context_get_state(Context) != PA_CONTEXT_READY) {
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    return nullptr;
  }
  return Context;
}

void DisconnectFromServer(pa_context* Context) {
  if (!Context) return;
  pa_context_disconnect(Context);
  pa_context_unref(Context);
}

// Copies Source into a buffer of Capacity bytes with its terminating zero. A cut never
// splits a UTF-8 sequence, so the name stays valid text.
void CopyUtf8(char* Target, const char* Source, size_t Capacity) {
  size_t Length = strlen(Source);
  if (Length >= Capacity) {
    Length = Capacity - 1;
    while (Length > 0 && (static_cast<unsigned char>(Source[Length]) & 0xC0) == 0x80) --Length;
  }
  memcpy(Target, Source, Length);
  Target[Length] = '\0';
}

// Counts the sinks in the server's order and keeps the name and description of one.
struct TSinkQuery {
  uint32_t Wanted = 0;
  uint32_t Count = 0;
  bool Done = false;
  bool Failed = false;
  char Description[AUDELIN_NAME_BYTES] = {};
  char* Name = nullptr;  // malloc'ed copy of the wanted sink's name
};

void OnSinkInfo(pa_context*, const pa_sink_info* Info, int EndOfList, void* User) {
  auto* Query = static_cast<TSinkQuery*>(User);
  if (EndOfList != 0) {
    Query->Failed = EndOfList < 0;
    Query->Done = true;
    return;
  }
  if (Query->Count == Query->Wanted && Info->name) {
    CopyUtf8(Query->Description, Info->description ? Info->description : Info->name,
             sizeof Query->Description);
    Query->Name = strdup(Info->name);
    if (!Query->Name) Query->Failed = true;
  }
  ++Query->Count;
}

bool QuerySinks(pa_mainloop* Loop, pa_context* Context, TSinkQuery& Query) {
  pa_operation* Operation = pa_context_get_sink_info_list(Context, OnSinkInfo, &Query);
  if (!Operation) return false;
  const bool Answered = RunUntil(Loop, [&Query] { return Query.Done; });
  if (!Answered) pa_operation_cancel(Operation);
  pa_operation_unref(Operation);
  return Answered && !Query.Failed;
}

// The stream format of a plain PCM wave format: 8-bit samples are unsigned, wider ones
// signed little-endian.
bool MakeSampleSpec(int32_t Channels, int32_t Bits, int32_t Rate, pa_sample_spec& SampleFormat) {
  switch (Bits) {
    case 8: SampleFormat.format = PA_SAMPLE_U8; break;
    case 16: SampleFormat.format = PA_SAMPLE_S16LE; break;
    case 24: SampleFormat.format = PA_SAMPLE_S24LE; break;
    case 32: SampleFormat.format = PA_SAMPLE_S32LE; break;
    default: return false;
  }
  if (Channels < 1 || Channels > static_cast<int32_t>(PA_CHANNELS_MAX) || Rate < 1) return false;
  SampleFormat.channels = static_cast<uint8_t>(Channels);
  SampleFormat.rate = static_cast<uint32_t>(Rate);
  return pa_sample_spec_valid(&SampleFormat) != 0;
}

// Silence of the format: the middle value for unsigned 8-bit samples, zero otherwise.
void FillSilence(void* Data, size_t Bytes, const pa_sample_spec& SampleFormat) {
  memset(Data, SampleFormat.format == PA_SAMPLE_U8 ? 0x80 : 0, Bytes);
}

bool WriteSilence(TAudelinStream& Stream, size_t Frames) {
  pa_stream* Playback = PlaybackOf(&Stream.Public);
  size_t Left = Frames * Stream.FrameBytes;
  while (Left > 0) {
    void* Data = nullptr;
    size_t Bytes = Left;
    if (pa_stream_begin_write(Playback, &Data, &Bytes) < 0 || !Data) return false;
    if (Bytes > Left) Bytes = Left;
    Bytes -= Bytes % Stream.FrameBytes;
    if (Bytes == 0) {
      pa_stream_cancel_write(Playback);
      return false;
    }
    FillSilence(Data, Bytes, Stream.SampleFormat);
    if (pa_stream_write(Playback, Data, Bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
    Left -= Bytes;
  }
  return true;
}

void ReleaseStream(TAudelinStream* Stream) {
  TAudelinHandle& Handle = Stream->Public;
  if (pa_stream* Playback = PlaybackOf(&Handle)) {
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(Playback))) pa_stream_disconnect(Playback);
    pa_stream_unref(Playback);
  }
  DisconnectFromServer(static_cast<pa_context*>(Handle.Enumerator));
  if (pa_mainloop* Loop = LoopOf(&Handle)) pa_mainloop_free(Loop);
  free(Handle.Device);
  free(Stream);
}

void OnOperationDone(pa_stream*, int Success, void* User) {
  *static_cast<int*>(User) = Success ? 1 : 0;
}

// Runs a cork or flush request to its end and turns its outcome into a result code.
int32_t Finish(TAudelinHandle* Handle, pa_operation* Operation, const int& Success) {
  if (!Operation) return AUDELIN_FAILED;
  const bool Answered = RunUntil(LoopOf(Handle), [Operation] {
    return pa_operation_get_state(Operation) != PA_OPERATION_RUNNING;
  });
  if (!Answered) pa_operation_cancel(Operation);
  pa_operation_unref(Operation);
  return Answered && Success == 1 ? AUDELIN_OK : AUDELIN_FAILED;
}

int32_t Cork(TAudelinHandle* Handle, int Paused) {
  if (!Handle) return AUDELIN_FAILED;
  int Success = -1;
  return Finish(Handle, pa_stream_cork(PlaybackOf(Handle), Paused, OnOperationDone, &Success),
                Success);
}

}  // namespace

extern "C" {

int32_t wasapi_GetEndpointName(uint32_t Index, char* Name) {
  if (Name) Name[0] = '\0';
  pa_mainloop* Loop = pa_mainloop_new();
  if (!Loop) return 0;
  int32_t Count = 0;
  if (pa_context* Context = ConnectToServer(Loop)) {
    TSinkQuery Query;
    Query.Wanted = Index;
    if (QuerySinks(Loop, Context, Query) && Query.Count > 0) {
      Count = Query.Count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Query.Count);
      if (Name && Index < Query.Count) memcpy(Name, Query.Description, AUDELIN_NAME_BYTES);
    }
    free(Query.Name);
    DisconnectFromServer(Context);
  }
  pa_mainloop_free(Loop);
  return Count;
}

TAudelinHandle* wasapi_open(uint32_t Index, int32_t Channels, int32_t Bits, int32_t Rate,
                            int32_t RateDivisor, int32_t Exclusive) {
  pa_sample_spec SampleFormat{};
  if (!MakeSampleSpec(Channels, Bits, Rate, SampleFormat) || RateDivisor <= 0) return nullptr;
  // The buffer length in units of 100 ns, then in frames.
  const long long Duration = 10'000'000LL / RateDivisor;
  const long long RequestedFrames = Duration * Rate / 10'000'000LL;
  if (RequestedFrames < 1) return nullptr;

  auto* Stream = static_cast<TAudelinStream*>(calloc(1, sizeof(TAudelinStream)));
  if (!Stream) return nullptr;
  TAudelinHandle& Handle = Stream->Public;
  Stream->SampleFormat = SampleFormat;
  Stream->FrameBytes = pa_frame_size(&SampleFormat);
  const size_t RequestedBytes = static_cast<size_t>(RequestedFrames) * Stream->FrameBytes;

  pa_mainloop* Loop = pa_mainloop_new();
  Handle.RenderClient = Loop;
  pa_context* Context = Loop ? ConnectToServer(Loop) : nullptr;
  Handle.Enumerator = Context;
  if (!Context || RequestedBytes > UINT32_MAX) {
    ReleaseStream(Stream);
    return nullptr;
  }

  TSinkQuery Query;
  Query.Wanted = Index;
  const bool Listed = QuerySinks(Loop, Context, Query);
  Handle.Device = Query.Name;
  if (!Listed || Index >= Query.Count || !Query.Name) {
    ReleaseStream(Stream);
    return nullptr;
  }
  Handle.EndpointIndex = Index;

  pa_channel_map Map;
  pa_channel_map_init_extend(&Map, SampleFormat.channels, PA_CHANNEL_MAP_WAVEEX);
  pa_stream* Playback = pa_stream_new(Context, ProgramName(), &SampleFormat, &Map);
  Handle.AudioClient = Playback;
  if (!Playback) {
    ReleaseStream(Stream);
    return nullptr;
  }

  pa_buffer_attr Attributes;
  Attributes.maxlength = static_cast<uint32_t>(-1);
  Attributes.tlength = static_cast<uint32_t>(RequestedBytes);
  Attributes.prebuf = static_cast<uint32_t>(-1);
  Attributes.minreq = static_cast<uint32_t>(-1);
  Attributes.fragsize = static_cast<uint32_t>(-1);
  // A sound server always mixes, so "exclusive" cannot mean sole use of the device. The
  // closest promise is that the stream stays on the sink that was chosen: the server must
  // not move it elsewhere (it ends the stream instead when the sink goes away).
  int Flags = PA_STREAM_START_CORKED;
  if (Exclusive != 0) Flags |= PA_STREAM_DONT_MOVE;
  if (pa_stream_connect_playback(Playback, Query.Name, &Attributes,
                                 static_cast<pa_stream_flags_t>(Flags), nullptr, nullptr) < 0) {
    ReleaseStream(Stream);
    return nullptr;
  }
  const bool Ready = RunUntil(Loop, [Playback] {
    const pa_stream_state_t State = pa_stream_get_state(Playback);
    return State == PA_STREAM_READY || !PA_STREAM_IS_GOOD(State);
  });
  const pa_buffer_attr* Granted =
      Ready && pa_stream_get_state(Playback) == PA_STREAM_READY ? pa_stream_get_buffer_attr(Playback)
                                                                : nullptr;
  // The server may round the requested length; the record reports what it granted.
  const size_t GrantedFrames = Granted ? Granted->tlength / Stream->FrameBytes : 0;
  if (GrantedFrames == 0 || GrantedFrames > UINT32_MAX) {
    ReleaseStream(Stream);
    return nullptr;
  }
  Handle.BufferFrames = static_cast<uint32_t>(GrantedFrames);
  if (!WriteSilence(*Stream, GrantedFrames)) {
    ReleaseStream(Stream);
    return nullptr;
  }
  PumpWithoutWaiting(Loop);
  return &Handle;
}

void wasapi_close(TAudelinHandle* Handle) {
  if (Handle) ReleaseStream(StreamOf(Handle));
}

int32_t wasapi_idle(TAudelinHandle* Handle, TAudelinRenderCallback Callback) {
  if (!Handle || !Callback) return 0;
  TAudelinStream& Stream = *StreamOf(Handle);
  pa_stream* Playback = PlaybackOf(Handle);
  PumpWithoutWaiting(LoopOf(Handle));
  if (pa_stream_get_state(Playback) != PA_STREAM_READY) return 0;
  const size_t Writable = pa_stream_writable_size(Playback);
  if (Writable == static_cast<size_t>(-1)) return 0;
  // Never more than the buffer size the record announced: the caller sizes its blocks by it.
  size_t Frames = Writable / Stream.FrameBytes;
  if (Frames > Handle->BufferFrames) Frames = Handle->BufferFrames;
  if (Frames <= MinCallbackFrames) return 0;

  void* Data = nullptr;
  size_t Bytes = Frames * Stream.FrameBytes;
  if (pa_stream_begin_write(Playback, &Data, &Bytes) < 0 || !Data) return 0;
  if (Bytes / Stream.FrameBytes < Frames) Frames = Bytes / Stream.FrameBytes;
  if (Frames <= MinCallbackFrames) {
    pa_stream_cancel_write(Playback);
    return 0;
  }
  Callback(static_cast<int32_t>(Handle->EndpointIndex), Data, static_cast<int32_t>(Frames));
  pa_stream_write(Playback, Data, Frames * Stream.FrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
  PumpWithoutWaiting(LoopOf(Handle));
  return 1;
}

int32_t wasapi_start(TAudelinHandle* Handle) { return Cork(Handle, 0); }

int32_t wasapi_stop(TAudelinHandle* Handle) { return Cork(Handle, 1); }

int32_t wasapi_reset(TAudelinHandle* Handle) {
  if (!Handle) return AUDELIN_FAILED;
  int Success = -1;
  return Finish(Handle, pa_stream_flush(PlaybackOf(Handle), OnOperationDone, &Success), Success);
}

}  // extern "C"
