/*
 * Reads a bank file through stdio as raw bytes and little-endian integers, keeping a logical
 * position that may run past the end, where reads yield zeros. Only the count Read returns reveals
 * a truncated file; the integer and id readers drop it.
 */
#include "banks/bank_file.h"

#include <cstring>

TBankFile::~TBankFile() { Close(); }

bool TBankFile::Open(const std::string& Path) {
  Close();
  FFile = std::fopen(Path.c_str(), "rb");
  if (FFile == nullptr) return false;
  if (fseeko(FFile, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  FSize = ftello(FFile);
  if (FSize < 0 || fseeko(FFile, 0, SEEK_SET) != 0) {
    Close();
    return false;
  }
  FPosition = 0;
  return true;
}

// Clearing the pointer lets Open, its failure paths and the destructor call this repeatedly
// without a second fclose.
void TBankFile::Close() {
  if (FFile != nullptr) std::fclose(FFile);
  FFile = nullptr;
  FPosition = 0;
  FSize = 0;
}

size_t TBankFile::Read(void* Buffer, size_t Count) {
  size_t Got = 0;
  if (FFile != nullptr && FPosition >= 0 && FPosition < FSize) {
    Got = std::fread(Buffer, 1, Count, FFile);
  }
  if (Got < Count) std::memset(static_cast<uint8_t*>(Buffer) + Got, 0, Count - Got);
  // The logical position moves on even past the end, as a stream read would.
  FPosition += static_cast<int64_t>(Count);
  // Realigns stdio with FPosition: with 10 bytes left, Read of 16 returns 10, zeroes 6 and stands
  // 6 past the end.
  if (Got < Count && FFile != nullptr) fseeko(FFile, FPosition, SEEK_SET);
  return Got;
}

uint32_t TBankFile::ReadU32() {
  uint8_t B[4];
  Read(B, 4);
  return static_cast<uint32_t>(B[0]) | static_cast<uint32_t>(B[1]) << 8 |
         static_cast<uint32_t>(B[2]) << 16 | static_cast<uint32_t>(B[3]) << 24;
}

uint16_t TBankFile::ReadU16() {
  uint8_t B[2];
  Read(B, 2);
  return static_cast<uint16_t>(B[0] | B[1] << 8);
}

void TBankFile::ReadId(char (&Id)[4]) { Read(Id, 4); }

bool TBankFile::Seek(int64_t Position) {
  if (FFile == nullptr || Position < 0) return false;
  FPosition = Position;
  return fseeko(FFile, Position, SEEK_SET) == 0;
}
