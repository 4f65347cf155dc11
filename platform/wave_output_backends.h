// The wave output back ends, one file each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wave_output.h"

struct TWaveBackend {
  const char* Name;
  // Appends the back end's device names.
  void (*List)(std::vector<std::string>& Names);
  // Opens its device Local; nullptr when it cannot.
  std::unique_ptr<TWaveDevice> (*Open)(int Local, uint32_t SampleRate);
};

const TWaveBackend& AlsaWaveBackend();
const TWaveBackend& NullWaveBackend();
