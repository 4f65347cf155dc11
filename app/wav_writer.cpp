#include "app/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Put16(uint8_t*& p, uint16_t v) {
  *p++ = static_cast<uint8_t>(v);
  *p++ = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t*& p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p, static_cast<uint16_t>(v >> 16));
}

}  // namespace

TWavWriter::TWavWriter(const std::string& Path, uint32_t SampleRate, uint64_t DataLimit)
    : FPath(Path), FSampleRate(SampleRate), FDataLimit(std::min(DataLimit, MaxDataBytes) / 4 * 4) {
  struct stat Target {};
  FDirect = stat(Path.c_str(), &Target) == 0 && !S_ISREG(Target.st_mode);
  if (FDirect) {
    FWorkPath = Path;
    FFile = std::fopen(Path.c_str(), "wb");
    if (!FFile) throw TWavWriterError("cannot create " + Path + ": " + std::strerror(errno));
  } else {
    // A hidden name in the target's folder, unique to this run.
    const std::filesystem::path Target(Path);
    const std::filesystem::path Folder = Target.parent_path();
    FWorkPath = (Folder / ("." + Target.filename().string() + ".XXXXXX")).string();
    const int Fd = mkstemp(FWorkPath.data());
    if (Fd < 0) throw TWavWriterError("cannot create " + Path + ": " + std::strerror(errno));
    // mkstemp makes the file private; a finished WAV gets the permissions any new file
    // of the user gets.
    const mode_t Mask = umask(0);
    umask(Mask);
    fchmod(Fd, 0666 & ~Mask);
    FFile = fdopen(Fd, "wb");
    if (!FFile) {
      const int Error = errno;
      close(Fd);
      unlink(FWorkPath.c_str());
      throw TWavWriterError("cannot create " + Path + ": " + std::strerror(Error));
    }
  }
  try {
    WriteHeader(0);
  } catch (...) {
    Discard();
    throw;
  }
}

TWavWriter::~TWavWriter() { Discard(); }

void TWavWriter::Discard() noexcept {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
  if (!FDirect && !FWorkPath.empty()) unlink(FWorkPath.c_str());
  FWorkPath.clear();
}

void TWavWriter::Fail(const char* What, int Error) {
  Discard();
  throw TWavWriterError(std::string(What) + " " + FPath + ": " + std::strerror(Error));
}

void TWavWriter::WriteHeader(uint32_t DataBytes) {
  uint8_t Header[44];
  uint8_t* p = Header;
  std::memcpy(p, "RIFF", 4);
  p += 4;
  Put32(p, 36 + DataBytes);
  std::memcpy(p, "WAVEfmt ", 8);
  p += 8;
  Put32(p, 16);               // fmt chunk size
  Put16(p, 1);                // PCM
  Put16(p, 2);                // channels
  Put32(p, FSampleRate);
  Put32(p, FSampleRate * 4);  // bytes per second
  Put16(p, 4);                // bytes per frame
  Put16(p, 16);               // bits per sample
  std::memcpy(p, "data", 4);
  p += 4;
  Put32(p, DataBytes);
  if (std::fwrite(Header, 1, sizeof Header, FFile) != sizeof Header) Fail("cannot write", errno);
}

void TWavWriter::Write(const int16_t* Interleaved, size_t Frames) {
  if (!FFile) throw TWavWriterError("cannot write " + FPath + ": the file is closed");
  if (Frames > (FDataLimit - FDataBytes) / 4)
    throw TWavWriterError("cannot write " + FPath + ": a WAV file cannot hold more than 4 GB");
  if (Frames == 0) return;
  const size_t Samples = Frames * 2;
  if constexpr (std::endian::native == std::endian::little) {
    if (std::fwrite(Interleaved, sizeof(int16_t), Samples, FFile) != Samples) Fail("cannot write", errno);
  } else {
    std::vector<uint8_t> Bytes(Samples * 2);
    uint8_t* p = Bytes.data();
    for (size_t i = 0; i < Samples; ++i) Put16(p, static_cast<uint16_t>(Interleaved[i]));
    if (std::fwrite(Bytes.data(), 1, Bytes.size(), FFile) != Bytes.size()) Fail("cannot write", errno);
  }
  FDataBytes += Samples * 2;
}

void TWavWriter::Close() {
  if (!FFile) return;
  // Flush first: with buffered output a full disk shows up here, not in Write.
  if (std::fflush(FFile) != 0) Fail("cannot write", errno);
  if (std::fseek(FFile, 0, SEEK_SET) != 0) Fail("cannot seek in", errno);
  WriteHeader(static_cast<uint32_t>(FDataBytes));
  if (std::fflush(FFile) != 0) Fail("cannot write", errno);
  // The data must be on the disk before the name points at it, or a crash right after
  // the rename could leave an empty file where the previous one was.
  if (!FDirect && fsync(fileno(FFile)) != 0 && errno != EINVAL) Fail("cannot write", errno);
  std::FILE* File = FFile;
  FFile = nullptr;
  if (std::fclose(File) != 0) Fail("cannot close", errno);
  if (!FDirect && std::rename(FWorkPath.c_str(), FPath.c_str()) != 0) Fail("cannot replace", errno);
  FWorkPath.clear();
}
