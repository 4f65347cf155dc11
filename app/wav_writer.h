// Writes 16-bit stereo PCM WAV files block by block, for offline rendering.
//
// The header goes out first with empty sizes; frames are appended as they come, and
// Close writes the real sizes into the header. The RIFF sizes are 32-bit, so a file stops
// at 4 GB: a block that would take it past that is refused with a TWavWriterError and
// not written, and the file written so far stays valid.
//
// Thread: one writer belongs to one thread at a time. Not for the real-time path (it
// does file input and output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

class TWavWriterError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TWavWriter {
public:
  // The most sample-data bytes a WAV file can hold: the RIFF size (36 + data bytes) must
  // fit 32 bits, in whole frames.
  static constexpr uint64_t MaxDataBytes = (0xFFFFFFFFull - 36) / 4 * 4;

  // Creates (or truncates) Path. DataLimit lowers the 4 GB limit (for tests).
  // Throws TWavWriterError when the file cannot be created.
  TWavWriter(const std::string& Path, uint32_t SampleRate, uint64_t DataLimit = MaxDataBytes);
  // Closes the file if Close was not called, ignoring errors.
  ~TWavWriter();
  TWavWriter(const TWavWriter&) = delete;
  TWavWriter& operator=(const TWavWriter&) = delete;

  // Appends Frames frames of interleaved left/right samples. Throws TWavWriterError when
  // the data cannot be written or would pass the size limit.
  void Write(const int16_t* Interleaved, size_t Frames);
  // Writes the sizes into the header and closes the file. Throws TWavWriterError when
  // that fails (for example when the disk is full).
  void Close();

  uint64_t FramesWritten() const noexcept { return FDataBytes / 4; }
  const std::string& Path() const noexcept { return FPath; }

private:
  [[noreturn]] void Fail(const char* What, int Error);
  void WriteHeader(uint32_t DataBytes);

  std::string FPath;
  std::FILE* FFile = nullptr;
  uint32_t FSampleRate;
  uint64_t FDataLimit;
  uint64_t FDataBytes = 0;
};
