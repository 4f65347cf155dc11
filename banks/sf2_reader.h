// The SoundFont 2 RIFF reader: walks an .sf2 file's INFO, sdta and pdta lists into the
// hydra tables and records where the sample data lies. No sample data is read here.
#pragma once

#include <string>

struct THydraTables;
class TSf2Riff;

// Fills Hydra from Bank.FileName; sets Bank.FileName (absolute path), FileType,
// SampleFPos and SampleChunkSize. Format errors are reported through the message sink
// and leave FileType at 255.
void ReadSoundFontChunks(TSf2Riff& Bank, THydraTables& Hydra);
