// "zorimvel --headless": the real-time synthesizer without windows. It reads the
// configuration file (creating it on a first run), loads the default bank, opens the
// configured MIDI input ports and output, plays until SIGINT or SIGTERM, then stops the
// engine and writes the settings the program writes at exit.
#pragma once

// Args are the words after "--headless". Returns the exit code: 0 after a clean stop, 1
// an error the user was told about on stderr, 2 a usage error.
int RunHeadlessCommand(int argc, char** argv);

extern const char* const HeadlessUsage;
