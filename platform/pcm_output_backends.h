// The PCM output back ends, one file each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pcm_output.h"

struct TPcmBackend {
  const char* Name;
  // Appends the back end's device names.
  void (*List)(std::vector<std::string>& Names);
  // Opens its device Local; nullptr when it cannot.
  std::unique_ptr<TPcmDevice> (*Open)(int Local, uint32_t SampleRate);
};

const TPcmBackend& AlsaPcmBackend();
const TPcmBackend& NullPcmBackend();
