/*
 * Takes an flock on a lock file and keeps its descriptor open as long as the object lives, since
 * closing it releases the lock.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/log.h"

TSingleInstance::TSingleInstance(const std::string& LockPath) {
  // O_CLOEXEC keeps the descriptor out of programs started from here; one that inherited it would
  // hold the lock after this process exits.
  FFd = ::open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0) {
    // No lock file can be made (a read-only runtime folder): better two copies than none.
    LogInfo("single instance: cannot open %s", LockPath.c_str());
    FAcquired = true;
    return;
  }
  FAcquired = ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstance::~TSingleInstance() {
  if (FFd >= 0) ::close(FFd);
}

std::string TSingleInstance::DefaultLockPath() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime != nullptr && *Runtime != '\0') return std::string(Runtime) + "/zorimvel.lock";
  return "/tmp/zorimvel-" + std::to_string(::getuid()) + ".lock";
}
