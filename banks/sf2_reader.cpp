#include "banks/sf2_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "banks/bank_file.h"
#include "banks/bank_model.h"
#include "banks/hydra.h"
#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

const char* const ListSizeDetail = " List size <4!";

// A malformed file: Detail is the user-facing tail of the message, Chunk and Offset the
// context that goes to the debug log.
struct TSf2FormatError {
  std::string Detail;
  std::string Chunk;
  int64_t Offset;
};

bool IdIs(const char (&Id)[4], const char* Expected) { return std::memcmp(Id, Expected, 4) == 0; }

std::string IdText(const char (&Id)[4]) {
  std::string Text;
  for (char C : Id) Text += (C >= 32 && C < 127) ? C : '?';
  return Text;
}

[[noreturn]] void Fail(const std::string& Detail, const char* Chunk, const TBankFile& File) {
  throw TSf2FormatError{Detail, Chunk, File.Position()};
}

// Reads Count whole records of RecordSize bytes through Decode. The count is bounded by
// the bytes the file really holds, so a chunk that claims more than the file has never
// makes us allocate for data that is not there; the bytes of a trailing partial record
// are skipped.
template <typename TRecord, typename TDecode>
void ReadTable(TBankFile& File, int64_t ChunkSize, size_t RecordSize, std::vector<TRecord>& Table,
               TDecode Decode, size_t MinimumRecords = 0) {
  const int64_t Start = File.Position();
  const int64_t Available = std::min(ChunkSize, File.Remaining());
  const size_t Count = static_cast<size_t>(Available / static_cast<int64_t>(RecordSize));
  Table.assign(std::max(Count, MinimumRecords), TRecord{});
  std::vector<uint8_t> Bytes(Count * RecordSize);
  File.Read(Bytes.data(), Bytes.size());
  for (size_t I = 0; I < Count; ++I) Decode(Bytes.data() + I * RecordSize, Table[I]);
  File.Seek(Start + ChunkSize);
}

uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t U32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}

void DecodeModList(const uint8_t* P, sfModList& M) {
  M.sfModSrcOper = U16(P);
  M.sfModDestOper = U16(P + 2);
  M.modAmount = static_cast<int16_t>(U16(P + 4));
  M.sfModAmtSrcOper = U16(P + 6);
  M.sfModTransOper = U16(P + 8);
}

void DecodeBag(const uint8_t* P, sfPresetBag& B) {
  B.wGenNdx = U16(P);
  B.wModNdx = U16(P + 2);
}

void DecodeGen(const uint8_t* P, sfGenList& G) {
  G.sfGenOper = U16(P);
  G.genAmount = U16(P + 2);
}

struct TInfoText {
  const char* Id;
  const char* Label;
  int64_t Limit;
};

const TInfoText InfoTexts[] = {
    {"ICRD", "creation date", 256}, {"IPRD", "product target", 256}, {"IENG", "engineers", 256},
    {"INAM", "bank", 256},          {"ICOP", "copyright", 256},      {"ISFT", "software tool", 256},
    {"isng", "sound engine", 256},  {"irom", "ROM", 256},            {"ICMT", "comment", 65536},
};

// The reason for a quiet ending: what was found where, for the caller's message.
void Quiet(TSf2Riff& Bank, const TBankFile& File, const std::string& What) {
  Bank.LoadFailure = What + " at offset " + std::to_string(File.Position() - 4);
}

// Walks the file; throws TSf2FormatError for the errors the user is told about and
// returns early for the quiet endings (noting why in Bank.LoadFailure).
void ReadChunks(TBankFile& File, TSf2Riff& Bank, THydraTables& Hydra) {
  char Id[4];
  File.ReadId(Id);
  if (!IdIs(Id, "RIFF")) Fail("", "RIFF", File);
  File.ReadU32();  // the RIFF size says nothing the chunks do not
  File.ReadId(Id);
  if (!IdIs(Id, "sfbk")) return Quiet(Bank, File, "not a SoundFont: RIFF form \"" + IdText(Id) + "\"");

  File.ReadId(Id);
  if (!IdIs(Id, "LIST")) return Quiet(Bank, File, "no INFO list: chunk \"" + IdText(Id) + "\"");
  int64_t L = File.ReadU32();
  File.ReadId(Id);
  if (L < 4) Fail(ListSizeDetail, "LIST", File);
  L -= 4;
  if (!IdIs(Id, "INFO")) return Quiet(Bank, File, "no INFO list: list \"" + IdText(Id) + "\"");

  uint16_t VersionMajor = 0, VersionMinor = 0;
  bool HaveNextId = false;
  while (L > 0) {
    // The file ends inside the list, so it has no hydra: stop here rather than walk a
    // claimed size of up to 4 GB through the zeros read past the end.
    if (File.Remaining() == 0) {
      Bank.FileType = BankFileFailed;
      Bank.LoadFailure = "the file ends at offset " + std::to_string(File.Size()) + ", inside the INFO list";
      return;
    }
    File.ReadId(Id);
    if (L < 4) {
      // A list that overstates its size by up to 3 bytes: what we just read is the
      // identifier of the chunk after the list.
      L = 0;
      HaveNextId = true;
      break;
    }
    L -= 4;
    if (IdIs(Id, "ifil")) {
      File.ReadU32();
      VersionMajor = File.ReadU16();
      VersionMinor = File.ReadU16();
      if (L < 8) Fail(ListSizeDetail, "ifil", File);
      L -= 8;
    } else if (IdIs(Id, "iver")) {
      const int64_t S = File.ReadU32();
      File.ReadU32();  // ROM version
      if (S + 4 > L) Fail(ListSizeDetail, "iver", File);
      L -= S + 4;
      File.Skip(S - 4);
    } else {
      const char* Label = "more";
      int64_t Limit = L;
      for (const TInfoText& Text : InfoTexts) {
        if (IdIs(Id, Text.Id)) {
          Label = Text.Label;
          Limit = Text.Limit;
        }
      }
      const int64_t S = File.ReadU32();
      if (S > Limit) Fail(std::string("Bad ") + Label + " string size!", "INFO", File);
      // The texts are validated, not kept.
      File.Skip(S);
      if (S + 4 > L) Fail("", "INFO", File);
      L -= S + 4;
    }
  }
  Bank.FileType = BankFileSf2;

  if (!HaveNextId) File.ReadId(Id);
  if (IdIs(Id, "LIST")) {
    int64_t Size = File.ReadU32();
    if (Size < 4) Fail(ListSizeDetail, "LIST", File);
    Size -= 4;
    File.ReadId(Id);
    if (IdIs(Id, "sdta")) {
      File.ReadId(Id);
      if (Size < 4) Fail(ListSizeDetail, "sdta", File);
      Size -= 4;
      if (IdIs(Id, "smpl")) {
        const uint32_t SmplSize = File.ReadU32();
        if (Size < 4) Fail(ListSizeDetail, "smpl", File);
        Size -= 4;
        Bank.SampleFPos = static_cast<uint32_t>(File.Position());
        Bank.SampleChunkSize = SmplSize;
        File.Skip(SmplSize);
        if (VersionMajor == 2 && VersionMinor == 4) {
          File.ReadId(Id);
          if (IdIs(Id, "sm24")) {
            const int64_t Sm24Size = File.ReadU32();
            const int64_t Half = Bank.SampleChunkSize / 2;
            if (Sm24Size != Half && Sm24Size != Half + 1) ShowInformation("SF2: Aargghhh!!!");
            // Every sample plays from its 16-bit words; the extra 8 bits are skipped,
            // with the pad byte that follows a chunk of odd size (a bank with an odd
            // number of sample frames would otherwise lose its hydra).
            File.Skip(Sm24Size + (Sm24Size & 1));
          } else {
            File.Skip(-4);
          }
        }
      }
    }
  }

  File.ReadId(Id);
  if (!IdIs(Id, "LIST")) {
    Bank.FileType = BankFileFailed;
    if (File.Remaining() == 0 && File.Position() - 4 >= File.Size()) {
      Bank.LoadFailure = "the file ends at offset " + std::to_string(File.Size()) + ", before the pdta list";
    } else {
      Quiet(Bank, File, "no pdta list: chunk \"" + IdText(Id) + "\"");
    }
    return;
  }
  int64_t R = File.ReadU32();
  if (R < 4) Fail(ListSizeDetail, "LIST", File);
  File.ReadId(Id);
  R -= 4;
  if (!IdIs(Id, "pdta")) return Quiet(Bank, File, "no pdta list: list \"" + IdText(Id) + "\"");

  while (R > 0) {
    File.ReadId(Id);
    int64_t S = File.ReadU32();
    if (R < 8) Fail(ListSizeDetail, "pdta", File);
    R -= 8;
    if (S > R) {
      S = R;
      R = 0;
    } else {
      R -= S;
    }
    if (IdIs(Id, "phdr")) {
      ReadTable(File, S, 38, Hydra.phdr, [](const uint8_t* P, sfPresetHeader& H) {
        std::memcpy(H.achPresetName, P, 20);
        H.wPreset = U16(P + 20);
        H.wBank = U16(P + 22);
        // A bank written as MSB * 128 + LSB is taken by its MSB.
        if (H.wBank > 255) H.wBank = static_cast<uint16_t>(H.wBank >> 7);
        H.wPresetBagNdx = U16(P + 24);
        H.dwLibrary = U32(P + 26);
        H.dwGenre = U32(P + 30);
        H.dwMorphology = U32(P + 34);
      });
    } else if (IdIs(Id, "pbag")) {
      ReadTable(File, S, 4, Hydra.pbag, DecodeBag);
    } else if (IdIs(Id, "pmod")) {
      ReadTable(File, S, 10, Hydra.pmod, DecodeModList, 1);
    } else if (IdIs(Id, "pgen")) {
      ReadTable(File, S, 4, Hydra.pgen, DecodeGen);
    } else if (IdIs(Id, "inst")) {
      ReadTable(File, S, 22, Hydra.inst, [](const uint8_t* P, sfInst& I) {
        std::memcpy(I.achInstName, P, 20);
        I.wInstBagNdx = U16(P + 20);
      });
    } else if (IdIs(Id, "ibag")) {
      ReadTable(File, S, 4, Hydra.ibag, DecodeBag);
    } else if (IdIs(Id, "imod")) {
      ReadTable(File, S, 10, Hydra.imod, DecodeModList, 1);
    } else if (IdIs(Id, "igen")) {
      ReadTable(File, S, 4, Hydra.igen, DecodeGen);
    } else if (IdIs(Id, "shdr")) {
      ReadTable(File, S, 46, Hydra.shdr, [](const uint8_t* P, sfSample& H) {
        std::memcpy(H.achSampleName, P, 20);
        H.dwStart = U32(P + 20);
        H.dwEnd = U32(P + 24);
        H.dwStartloop = U32(P + 28);
        H.dwEndloop = U32(P + 32);
        H.dwSampleRate = U32(P + 36);
        H.byOriginalKey = P[40];
        H.shCorrection = static_cast<int8_t>(P[41]);
        H.wSampleLink = U16(P + 42);
        H.sfSampleType = U16(P + 44);
      });
    } else {
      LogInfo("SoundFont: unknown hydra chunk \"%s\" ends the hydra", IdText(Id).c_str());
      break;
    }
  }
}

}  // namespace

void ReadSoundFontChunks(TSf2Riff& Bank, THydraTables& Hydra) {
  Hydra.Clear();
  std::error_code Error;
  const std::filesystem::path Absolute = std::filesystem::absolute(Bank.FileName, Error);
  if (!Error) Bank.FileName = Absolute.lexically_normal().string();

  TBankFile File;
  if (std::filesystem::is_directory(Bank.FileName, Error)) {
    // A folder opens for reading here but yields no bytes; say what it is.
    Bank.FileType = BankFileFailed;
    Bank.LoadFailure = std::strerror(EISDIR);
    return;
  }
  if (!File.Open(Bank.FileName)) {
    Bank.FileType = BankFileFailed;
    Bank.LoadFailure = std::strerror(errno);
    return;
  }
  try {
    ReadChunks(File, Bank, Hydra);
  } catch (const TSf2FormatError& E) {
    LogInfo("SoundFont format error in \"%s\" at chunk %s, offset %lld", Bank.FileName.c_str(),
            E.Chunk.c_str(), static_cast<long long>(E.Offset));
    Bank.FileType = BankFileFailed;
    File.Close();
    // The detail says what was wrong, the chunk and offset where.
    const std::string Where = "chunk \"" + E.Chunk + "\" at offset " + std::to_string(E.Offset);
    ShowError("Error in file \"" + Bank.FileName + "\": " +
              (E.Detail.empty() ? "malformed " + Where : E.Detail + " (" + Where + ")"));
  }
}
