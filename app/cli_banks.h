// Bank sub-commands: "presets" and "dump".
#pragma once

// Prints the bank's preset lines sorted by bank and program; exit code.
int RunPresetsCommand(const char* BankFile);
// Prints the assembled model (all presets, or the one "BANK:PROGRAM" names); exit code.
int RunDumpCommand(const char* BankFile, const char* Selector);
