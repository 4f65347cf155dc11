// Little-endian byte building and RIFF chunks, shared by the test file writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

class TByteWriter {
public:
  std::vector<uint8_t> Bytes;
  void U8(uint8_t V) { Bytes.push_back(V); }
  void U16(uint16_t V) {
    U8(static_cast<uint8_t>(V));
    U8(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(static_cast<uint16_t>(V));
    U16(static_cast<uint16_t>(V >> 16));
  }
  void Id(const char* FourCC) { Bytes.insert(Bytes.end(), FourCC, FourCC + 4); }
  // A name in a fixed 20-byte field, zero-padded.
  void Name20(const std::string& Name) {
    char Buf[20] = {};
    std::memcpy(Buf, Name.data(), std::min<size_t>(Name.size(), 20));
    Bytes.insert(Bytes.end(), Buf, Buf + 20);
  }
  void Append(const std::vector<uint8_t>& More) { Bytes.insert(Bytes.end(), More.begin(), More.end()); }
};

// A chunk (identifier, size, body, pad byte when the size is odd) and a LIST of a type.
std::vector<uint8_t> RiffChunk(const char* Id, const std::vector<uint8_t>& Body);
std::vector<uint8_t> RiffList(const char* Type, const std::vector<uint8_t>& Body);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts);

// Writes Bytes to Path; throws when the file cannot be written.
void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes);
