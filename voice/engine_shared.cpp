// The voice context's start-up values, the start-up tables' rate and the note record.
#include "voice/engine_shared.h"

#include "voice/voice_record.h"

std::atomic<uint32_t> SampleRate{44100};

TVoiceContext::TVoiceContext() noexcept {
  FilterFcOverride.fill(255);
  FilterQOverride.fill(255);
}

// Out of line so that the voice list can be destroyed where WNoteWaveRec is complete.
TrackDataRec::TrackDataRec() = default;
TrackDataRec::~TrackDataRec() = default;

void TVoiceContext::ResetKeyPressure() noexcept {
  for (auto& Channel : KeyPressure) Channel.fill(TKeyPressure{});
}
