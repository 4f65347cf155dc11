// The "render" sub-command: plays a Standard MIDI File through the engine, faster than
// real time, into a 16-bit stereo 44100 Hz WAV file.
#pragma once

// Args are the words after "render". Returns the process exit code: 0 done, 1 an error
// the user was told about on stderr, 2 a usage error.
int RunRenderCommand(int argc, char** argv);

// The usage lines of the sub-command.
extern const char* const RenderUsage;
