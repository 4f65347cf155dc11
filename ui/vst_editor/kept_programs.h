// Programs the user kept in the configuration file: a plug-in program's data (its program
// chunk, or all its parameters as floats) stored in one section per plug-in and program,
// cut into blocks of hexadecimal text, and put back into the plug-in at slot loading and
// when the program is chosen, at most once per run for each slot and program.
//
// Section "<plug-in file name without folder and extension> Prog<program>":
//   Name   = the program's name ("!NEW" when the plug-in gave none)
//   Blocks = the block sizes in bytes, decimal, separated by ","
//   Block0, Block1, ... = each block's bytes as hexadecimal text, two digits per byte
//
// Thread contract: the user interface thread (every call reaches the plug-in's dispatcher).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TVSTPlugin;

// The largest block the file keeps on one line, in bytes.
constexpr int32_t MaxKeptBlockBytes = 4095;

// The block sizes for Size bytes: the fewest blocks (at least one) of Size div n bytes, the
// last block taking the rest, none above MaxKeptBlockBytes. 10000 gives 3333, 3333, 3334;
// 8190 gives 4095, 4095; 8191 gives 2730, 2730, 2731.
std::vector<int32_t> KeptBlockSizes(int32_t Size);

// The plug-in's name as the sections use it: its file name without folder and extension.
std::string EffectNameOf(const std::string& PluginFile);
// "%s Prog%d".
std::string KeptProgramSection(const std::string& EffectName, int32_t Program);

// The current program's data as the window compares and keeps it: the program chunk of a
// plug-in with program chunks, else every parameter as a 32-bit float in machine order
// (empty when reading a parameter throws).
std::vector<uint8_t> ProgramSnapshot(TVSTPlugin& Plugin);

// Writes Data as the kept program of Program, named Name ("!NEW" when empty), into the
// configuration file IniPath in one buffered write. Storage errors are swallowed: the
// caller has nobody to tell and the plug-in still has its data.
void SaveKeptProgram(const std::string& IniPath, const std::string& EffectName, int32_t Program,
                     const std::string& Name, const std::vector<uint8_t>& Data);
// Removes the kept program's section; errors are swallowed.
void DeleteKeptProgram(const std::string& IniPath, const std::string& EffectName, int32_t Program);
// Whether the section exists.
bool KeptProgramExists(const std::string& IniPath, const std::string& EffectName, int32_t Program);

// Puts the kept data of program p back into the plug-in (it is selected first) and
// answers whether the plug-in took it: a plug-in with program chunks must answer 1 to
// SetChunk; one without gets every parameter from the kept floats (missing ones 0). A
// negative p, no section, no or empty blocks, a block whose length differs from its
// listed size, or anything the plug-in throws gives false; a block of the wrong length
// leaves the plug-in's data as it was. A found section with data marks (slot, p) applied
// for this run, whether or not the plug-in took it.
bool ApplySavedProgram(TVSTPlugin& Plugin, int32_t p, const std::string& IniPath);
// Whether the kept data of (slot Bus, program p) was applied in this run.
bool SavedProgApplied(uint16_t Bus, int32_t p);
// Forgets what was applied (a new run; tests).
void ResetSavedProgApplied();
