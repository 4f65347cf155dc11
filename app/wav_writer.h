// Writes 16-bit stereo PCM WAV files block by block, for offline rendering.
//
// The frames go to a temporary file beside the target (same folder, so the final rename
// stays on one file system); Close writes the real sizes into the header and renames the
// temporary file over the target. Until then the target is untouched: a render that fails
// (full disk, an error, an interruption) leaves the previous file as it was and no
// half-written one, because the destructor of a writer that was not closed removes the
// temporary file. A target that exists and is not a regular file (/dev/null, a pipe) is
// written directly, since it cannot be replaced by a rename.
//
// The RIFF sizes are 32-bit, so a file stops at 4 GB: a block that would take it past
// that is refused with a TWavWriterError and not written.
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

  // Opens the temporary file for Path (Path itself is not touched yet). DataLimit lowers
  // the 4 GB limit (for tests). Throws TWavWriterError when the file cannot be created.
  TWavWriter(const std::string& Path, uint32_t SampleRate, uint64_t DataLimit = MaxDataBytes);
  // Without a successful Close: removes the temporary file; the target stays as it was.
  ~TWavWriter();
  TWavWriter(const TWavWriter&) = delete;
  TWavWriter& operator=(const TWavWriter&) = delete;

  // Appends Frames frames of interleaved left/right samples. Throws TWavWriterError when
  // the data cannot be written or would pass the size limit.
  void Write(const int16_t* Interleaved, size_t Frames);
  // Writes the sizes into the header, closes the file and puts it in place of the
  // target. Throws TWavWriterError when that fails (for example when the disk is full);
  // the target is then unchanged.
  void Close();

  uint64_t FramesWritten() const noexcept { return FDataBytes / 4; }
  const std::string& Path() const noexcept { return FPath; }
  // The file being written: the temporary file, or the target when written directly.
  const std::string& WorkPath() const noexcept { return FWorkPath; }

private:
  [[noreturn]] void Fail(const char* What, int Error);
  void WriteHeader(uint32_t DataBytes);
  void Discard() noexcept;

  std::string FPath;
  std::string FWorkPath;
  bool FDirect = false;  // writing the target itself (not a regular file)
  std::FILE* FFile = nullptr;
  uint32_t FSampleRate;
  uint64_t FDataLimit;
  uint64_t FDataBytes = 0;
};
