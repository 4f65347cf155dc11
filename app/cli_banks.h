// Bank sub-commands: "presets" and "dump", and bank loading for every sub-command.
#pragma once

#include <memory>
#include <string>

class TSf2Riff;

// Loads a bank with presets; otherwise tells the user why it is unusable (once) and
// returns nullptr.
std::unique_ptr<TSf2Riff> LoadBankOrReport(const std::string& BankFile);

// Prints the bank's preset lines sorted by bank and program; exit code.
int RunPresetsCommand(const char* BankFile);
// Prints the assembled model (all presets, or the one "BANK:PROGRAM" names); exit code.
int RunDumpCommand(const char* BankFile, const char* Selector);
