/*
 * Prints four independent sections to stdout: MIDI inputs, ALSA outputs, the JACK server and the
 * Audelin endpoints. A missing backend is reported as a line of text and does not count as a
 * failure; only surplus arguments give a non-zero exit code.
 */
#include "app/cli_devices.h"

#include <cstdio>
#include <string>

#include "platform/jack_host.h"
#include "platform/audelin_binding.h"
#include "platform/midi_input.h"
#include "platform/pcm_output.h"

const char* const DevicesUsage = "       zorimvel devices\n";

int RunDevicesCommand(int argc, char**) {
  if (argc != 0) {
    std::fprintf(stderr, "zorimvel: devices takes no options\nusage:\n%s", DevicesUsage);
    return 2;
  }
  std::printf("MIDI input devices (keys of [MIDIInPorts]):\n");
  const uint32_t MidiCount = midiInGetNumDevs();
  for (uint32_t i = 0; i < MidiCount; ++i) std::printf("  %s\n", MidiInDeviceName(i).c_str());
  if (MidiCount == 0) std::printf("  none (no ALSA sequencer, no JACK server)\n");

  std::printf("ALSA output devices (AudioOutputPort = index, StdAudioDevice or --device = name):\n");
  const uint32_t AlsaCount = PcmOutDeviceCount();
  for (uint32_t i = 0; i < AlsaCount; ++i) std::printf("  %2u  %s\n", i, PcmOutDeviceName(i).c_str());

  uint32_t Rate = 0, Period = 0;
  // Rate and Period are printed only when the call reports a running server.
  if (JackServerInfo(Rate, Period))
    std::printf("JACK server: running, %u Hz, %u frames per period (--output jack)\n", Rate, Period);
  else
    std::printf("JACK server: not running\n");

  // The entry points are used only after the library has loaded. Without it the listing ends here,
  // still with exit code 0.
  if (!LoadAudelinLibrary()) {
    std::printf("Audelin: libaudelin.so missing beside the program (%s)\n", ProgramFolder().c_str());
    return 0;
  }
  const auto& Api = AudelinEntryPoints();
  std::string Endpoints;
  char Text[1024];
  // The name function may be absent from the library, which leaves the list empty. Indices are
  // tried from 0 upwards until the first 0 result, with 256 as the upper bound.
  for (uint32_t i = 0; Api.wasapi_GetEndpointName != nullptr && i < 256; ++i) {
    if (Api.wasapi_GetEndpointName(i, Text) == 0) break;
    Endpoints += "  " + std::to_string(i) + "  " + Text + "\n";
  }
  if (Endpoints.empty())
    std::printf("Audelin: PulseAudio/PipeWire not reachable (no endpoints)\n");
  else
    std::printf("Audelin endpoints (WASAPI device = name, --output audelin):\n%s", Endpoints.c_str());
  return 0;
}
