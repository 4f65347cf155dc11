/*
 * Loads the output library with dlopen and publishes its functions as a table of pointers.
 * LoadAudelinLibrary passes the executable's folder to LoadAudelinLibraryFrom, which fills a local
 * table and copies it to the shared one only when the required functions are there. The shared
 * state has no lock, so loading and freeing must not overlap with its use.
 */
#include "platform/audelin_binding.h"

#include "platform/log.h"

#include <dlfcn.h>
#include <unistd.h>

#include <sys/stat.h>

namespace {

void* LibraryHandle = nullptr;
TAudelinEntryPoints EntryPoints;

template <class TFunction>
void Bind(void* Library, const char* Name, TFunction& Target) {
  // A missing symbol leaves Target null; the caller decides afterwards which ones it can do
  // without.
  Target = reinterpret_cast<TFunction>(dlsym(Library, Name));
}

}  // namespace

std::string ProgramFolder() {
  std::string Path(256, '\0');
  for (;;) {
    // readlink cuts a long path without an error, so a completely filled buffer counts as too
    // small. A path of 300 bytes returns 256 at first, then fits after doubling to 512.
    const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size());
    if (Length < 0) return {};
    if (static_cast<size_t>(Length) < Path.size()) {
      Path.resize(static_cast<size_t>(Length));
      break;
    }
    Path.resize(Path.size() * 2);
  }
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

bool LoadAudelinLibraryFrom(const std::string& Folder) noexcept {
  // Once a library is loaded, Folder is ignored; another one needs FreeAudelinLibrary first.
  if (LibraryHandle) return true;
  try {
    std::string Path = Folder;
    if (!Path.empty() && Path.back() != '/') Path += '/';
    Path += AudelinFileName;
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead
    // of surfacing during playback.
    void* Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library) {
      const char* Error = dlerror();
      LogInfo("Audelin could not be loaded: %s", Error ? Error : Path.c_str());
      return false;
    }
    TAudelinEntryPoints Bound;
    Bind(Library, "wasapi_open", Bound.wasapi_open);
    Bind(Library, "wasapi_idle", Bound.wasapi_idle);
    Bind(Library, "wasapi_close", Bound.wasapi_close);
    Bind(Library, "wasapi_start", Bound.wasapi_start);
    Bind(Library, "wasapi_stop", Bound.wasapi_stop);
    Bind(Library, "wasapi_reset", Bound.wasapi_reset);
    Bind(Library, "wasapi_GetEndpointName", Bound.wasapi_GetEndpointName);
    // The endpoint names only serve listings (zorimvel devices, --output audelin's endpoint
    // lookup); the six others are needed to play.
    if (!Bound.wasapi_open || !Bound.wasapi_idle || !Bound.wasapi_close || !Bound.wasapi_start ||
        !Bound.wasapi_stop || !Bound.wasapi_reset) {
      LogInfo("Audelin at %s lacks an entry point", Path.c_str());
      dlclose(Library);
      return false;
    }
    LibraryHandle = Library;
    EntryPoints = Bound;
    return true;
  } catch (...) {
    return false;
  }
}

bool LoadAudelinLibrary() noexcept {
  if (LibraryHandle) return true;
  try {
    const std::string Folder = ProgramFolder();
    return !Folder.empty() && LoadAudelinLibraryFrom(Folder);
  } catch (...) {
    return false;
  }
}

void FreeAudelinLibrary() noexcept {
  // The pointers are cleared first, so the table never refers to unloaded code.
  EntryPoints = TAudelinEntryPoints{};
  if (LibraryHandle) dlclose(LibraryHandle);
  LibraryHandle = nullptr;
}

bool AudelinLibraryLoaded() noexcept { return LibraryHandle != nullptr; }

const TAudelinEntryPoints& AudelinEntryPoints() noexcept { return EntryPoints; }
