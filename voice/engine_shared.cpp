// Definitions of the engine-wide values that voices read, with their start-up defaults.
#include "voice/engine_shared.h"

#include "voice/voice_record.h"

std::array<std::array<TKeyPressure, 128>, MidiChannels> KeyPressure{};
std::atomic<uint32_t> SampleRate{44100};
std::atomic<uint16_t> BlockSize{256};
std::atomic<float> SilenceThreshold{0.0005f};
int32_t TotalVoices = 0;
std::atomic<bool> UseFilterNrpn{true};

namespace {
std::array<uint16_t, MidiChannels> NoOverride() {
  std::array<uint16_t, MidiChannels> A;
  A.fill(255);
  return A;
}
}  // namespace

std::array<uint16_t, MidiChannels> FilterFcOverride = NoOverride();
std::array<uint16_t, MidiChannels> FilterQOverride = NoOverride();

// Out of line so that the voice list can be destroyed where WNoteWaveRec is complete.
TrackDataRec::TrackDataRec() = default;
TrackDataRec::~TrackDataRec() = default;

void ResetKeyPressure() noexcept {
  for (auto& Channel : KeyPressure) Channel.fill(TKeyPressure{});
}
