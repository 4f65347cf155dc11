// The fuzz routines of the readers that take files from anywhere besides banks: the
// Standard MIDI File reader, the configuration file (INI) reader with the settings read
// from it, and the VST preset and bank file reader. Each takes the raw bytes, runs the
// reader the way the program does and checks the reader's promises; it returns the first
// broken promise, empty when none. Sanitizer reports and crashes speak for themselves.
// The fuzz targets and the replay test of their saved inputs share these routines.
//
// Thread: one caller at a time (they share a scratch folder and, for VST files, one
// loaded test plug-in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::string ExerciseMidiFile(const uint8_t* Data, size_t Size);
std::string ExerciseConfigFile(const uint8_t* Data, size_t Size);
// Needs the test plug-in (PluginPath, a shared object built from tests/effects).
std::string ExerciseVstFile(const uint8_t* Data, size_t Size, const std::string& PluginPath);

// Seed inputs that reach each reader's main paths: (file name, content).
std::vector<std::pair<std::string, std::vector<uint8_t>>> MidiFuzzSeeds();
std::vector<std::pair<std::string, std::vector<uint8_t>>> ConfigFuzzSeeds();
std::vector<std::pair<std::string, std::vector<uint8_t>>> VstFileFuzzSeeds(const std::string& PluginPath);
