// Read access to a bank file: little-endian fields, bounded reads and seeks. Reads past
// the end of the file deliver fewer bytes (the rest of the caller's buffer is zeroed), so
// a truncated file can never make the reader use stale memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TBankFile {
public:
  TBankFile() = default;
  ~TBankFile();
  TBankFile(const TBankFile&) = delete;
  TBankFile& operator=(const TBankFile&) = delete;

  // Opens for reading; other processes may read and write the file meanwhile.
  bool Open(const std::string& Path);
  void Close();

  // Reads up to Count bytes; returns how many were read, zero-filling the rest.
  size_t Read(void* Buffer, size_t Count);
  // Reads exactly Count bytes or returns false.
  bool ReadExact(void* Buffer, size_t Count) { return Read(Buffer, Count) == Count; }
  uint32_t ReadU32();
  uint16_t ReadU16();
  // Four-character identifier; "\0\0\0\0" beyond the end of the file.
  void ReadId(char (&Id)[4]);

  bool Seek(int64_t Position);
  bool Skip(int64_t Delta) { return Seek(Position() + Delta); }
  int64_t Position() const { return FPosition; }
  int64_t Size() const { return FSize; }
  // Bytes between the current position and the end of the file (0 when beyond it).
  int64_t Remaining() const { return FPosition < FSize ? FSize - FPosition : 0; }

private:
  std::FILE* FFile = nullptr;
  int64_t FPosition = 0;
  int64_t FSize = 0;
};
