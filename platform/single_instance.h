// One running copy of the desktop program per user: the first copy holds an exclusive
// lock on a file in the user's runtime folder for as long as it runs. The lock goes with
// the process (also when it crashes), and every later copy finds it held, however many
// copies were started and refused in between.
//
// Thread contract: the user interface thread, at start-up and exit.
#pragma once

#include <string>

class TSingleInstance {
public:
  // Tries to take the lock at LockPath (created when missing).
  explicit TSingleInstance(const std::string& LockPath);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this process holds the lock: no other copy runs.
  bool Acquired() const noexcept { return FAcquired; }

  // $XDG_RUNTIME_DIR/zorimvel.lock, or /tmp/zorimvel-<uid>.lock where the runtime folder
  // is not set.
  static std::string DefaultLockPath();

private:
  int FFd = -1;
  bool FAcquired = false;
};
