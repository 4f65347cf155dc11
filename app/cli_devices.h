// "zorimvel devices": what Zorimvel can listen to and play through on this machine, with
// the names and indices the configuration file uses: the MIDI input devices (keys of
// [MIDIInPorts]), the ALSA output devices (AudioOutputPort, StdAudioDevice), the JACK
// server if one runs, and Audelin's PulseAudio/PipeWire endpoints (WASAPI device).
#pragma once

// Args are the words after "devices". Returns the exit code: 0, or 2 for a usage error.
int RunDevicesCommand(int argc, char** argv);

extern const char* const DevicesUsage;
