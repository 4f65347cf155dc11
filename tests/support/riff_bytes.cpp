/*
 * Builds RIFF chunks from the inside out: a body is finished first, so its size is known when the
 * header is written.
 */
#include "tests/support/riff_bytes.h"

#include <fstream>
#include <stdexcept>

std::vector<uint8_t> RiffChunk(const char* Id, const std::vector<uint8_t>& Body) {
  TByteWriter W;
  W.Id(Id);
  W.U32(static_cast<uint32_t>(Body.size()));
  W.Append(Body);
  // The size field leaves out the pad byte: a 3-byte body has size 3 but takes 12 bytes with its
  // header.
  if (Body.size() & 1) W.U8(0);
  return W.Bytes;
}

std::vector<uint8_t> RiffList(const char* Type, const std::vector<uint8_t>& Body) {
  TByteWriter W;
  // The type is part of the body, so the LIST size includes its four bytes.
  W.Id(Type);
  W.Append(Body);
  return RiffChunk("LIST", W.Bytes);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  if (!Out) throw std::runtime_error("cannot write " + Path);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  if (!Out) throw std::runtime_error("cannot write " + Path);
}
