// Run-time binding of Audelin, the audio-output library that lives beside the program
// (libaudelin.so in the program's folder). The program never links it: when the file is
// missing, or lacks one of the six functions the engine plays through, the output is
// simply unavailable and the program runs without it.
//
// Thread contract: LoadAudelinLibrary and FreeAudelinLibrary run on the thread that
// controls the engine (the command line's main thread; the desktop program's user
// interface thread) while no engine plays. The entry points they publish are read by the
// engine's render thread only while the library stays loaded, which the caller guarantees
// by freeing it only after the engine has stopped (the command line never frees it).
#pragma once

#include "audelin/audelin.h"

#include <cstdint>
#include <string>

// File name of the library in the program's folder.
inline constexpr const char* AudelinFileName = "libaudelin.so";

// The seven entry points; all null while the library is not loaded. wasapi_GetEndpointName
// may stay null when the library does not export it (no endpoint names are listed then).
struct TAudelinEntryPoints {
  TAudelinOpen wasapi_open = nullptr;
  TAudelinIdle wasapi_idle = nullptr;
  TAudelinClose wasapi_close = nullptr;
  TAudelinStart wasapi_start = nullptr;
  TAudelinStop wasapi_stop = nullptr;
  TAudelinReset wasapi_reset = nullptr;
  TAudelinGetEndpointName wasapi_GetEndpointName = nullptr;
};

// Loads the library from the folder of the running executable (/proc/self/exe) and binds
// the entry points. True when it is (already) loaded; false leaves nothing loaded.
bool LoadAudelinLibrary() noexcept;

// The same from a given folder (tests, and callers that know the program's folder).
bool LoadAudelinLibraryFrom(const std::string& Folder) noexcept;

// Unloads the library and clears the entry points.
void FreeAudelinLibrary() noexcept;

bool AudelinLibraryLoaded() noexcept;

// The bound entry points (all null when not loaded).
const TAudelinEntryPoints& AudelinEntryPoints() noexcept;

// Size of the stream buffer in frames of an open handle, read from the handle record.
inline uint32_t AudelinBufferFrames(const TAudelinHandle* Handle) noexcept {
  return Handle ? Handle->BufferFrames : 0;
}

// The folder of the running executable with a trailing '/', or empty when unknown.
std::string ProgramFolder();
