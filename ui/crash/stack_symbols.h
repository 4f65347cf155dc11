// Turns return addresses of this process into readable stack lines with elfutils' libdw:
// module, function (demangled), source file and line where the debugging information
// holds them.
//
// Thread contract: any thread (each call opens its own view of the process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TStackFrame {
  uintptr_t Address = 0;
  std::string Module;    // file name of the executable or library
  std::string Function;  // empty when unknown
  std::string File;      // empty when unknown
  int Line = 0;
};

// Frames are return addresses (as execinfo's backtrace gives them), Frames[0] the one in
// the throwing function.
std::vector<TStackFrame> SymboliseStack(void* const* Frames, int Count);

// One line per frame: "[address] module  function  file:line".
std::string FormatStack(const std::vector<TStackFrame>& Stack);
