#include <cstdint>

#include "banks/bank_model.h"

namespace {

// Windows-1252 code points for bytes 0x80..0x9F; banks are mostly written on Windows,
// so this beats Latin-1 for the curly quotes and dashes some names carry. The five
// bytes that code page leaves undefined map to themselves as C1 controls.
const uint16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& Out, uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    Out += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Out += static_cast<char>(0xC0 | (CodePoint >> 6));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (CodePoint >> 12));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

}  // namespace

std::string SingleByteToUtf8(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    const auto Byte = static_cast<uint8_t>(C);
    if (Byte >= 0x80 && Byte <= 0x9F) {
      AppendUtf8(Out, Cp1252High[Byte - 0x80]);
    } else {
      AppendUtf8(Out, Byte);
    }
  }
  return Out;
}
