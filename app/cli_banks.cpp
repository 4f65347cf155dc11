/*
 * Loads a bank file and prints its contents as text on stdout, while errors and warnings go
 * elsewhere so that the listing stays clean to parse. Both commands get their bank from
 * LoadBankOrReport and return 1 when it hands back null. The preset list is sorted and printed in
 * one go. The dump checks its selector first, then prints the chosen presets while collecting the
 * instrument and sample indices they use, and finally prints those records from the bank's own
 * tables.
 */
#include "app/cli_banks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "banks/bank_model.h"
#include "platform/message_sink.h"

namespace {

// Passes messages on to the command line's sink and remembers that the user was told.
class TCountingSink final : public TMessageSink {
public:
  // Count is declared before FNext and so is already zero when SetMessageSink makes this object
  // reachable. The sink that call returns is kept as the forwarding target.
  TCountingSink() : FNext(SetMessageSink(this)) {}
  // Puts the earlier sink back, so nested sinks must be destroyed in reverse order of creation, as
  // scopes do.
  ~TCountingSink() override { SetMessageSink(FNext); }
  // Messages of every Kind are counted, so a single one from the loader is enough to hold back the
  // fallback message in LoadBankOrReport.
  void ShowMessage(TMessageKind Kind, std::string_view Text) override {
    ++Count;
    FNext->ShowMessage(Kind, Text);
  }
  int Count = 0;

private:
  TMessageSink* FNext;
};

}  // namespace

// A non-null result has a non-empty AllPresets, which the commands rely on when they dereference
// it without a check of their own.
std::unique_ptr<TSf2Riff> LoadBankOrReport(const std::string& BankFile) {
  TCountingSink Messages;
  std::unique_ptr<TSf2Riff> Bank;
  try {
    Bank = std::make_unique<TSf2Riff>(BankFile);
  } catch (const EBankLoadError& E) {
    ShowError(E.what());
    return nullptr;
  }
  if (Bank->FileType == BankFileFailed) {
    // The loader reports format errors itself but fails quietly on files it cannot open
    // or that end early; say which it was, and why.
    if (Messages.Count == 0) {
      std::error_code Error;
      std::FILE* Probe = std::fopen(Bank->FileName.c_str(), "rb");
      // errno is saved at once, because fclose and the calls below may overwrite it. Zero means
      // that the open succeeded.
      const int OpenError = Probe == nullptr ? errno : 0;
      if (Probe != nullptr) std::fclose(Probe);
      // On Linux a directory can be opened for reading, so fopen alone does not catch it; EISDIR
      // then supplies the text that errno lacks. The error_code argument keeps is_directory from
      // throwing.
      if (OpenError != 0 || std::filesystem::is_directory(Bank->FileName, Error)) {
        ShowError("Could not open the file \"" + Bank->FileName + "\": " + std::strerror(OpenError != 0 ? OpenError : EISDIR));
      } else {
        ShowError("\"" + Bank->FileName + "\" is not a usable bank" +
                  (Bank->LoadFailure.empty() ? std::string() : ": " + Bank->LoadFailure));
      }
    }
    return nullptr;
  }
  // Warnings come before the preset check, so they are also shown for a bank that is then refused
  // as empty.
  for (const std::string& Warning : Bank->LoadWarnings)
    std::fprintf(stderr, "zorimvel: warning: \"%s\": %s\n", Bank->FileName.c_str(), Warning.c_str());
  if (!Bank->AllPresets || Bank->AllPresets->empty()) {
    ShowError("\"" + Bank->FileName + "\" holds no presets" +
              (Bank->LoadFailure.empty() ? std::string() : ": " + Bank->LoadFailure));
    return nullptr;
  }
  return Bank;
}

namespace {

// Adds quotes but escapes nothing: a quote inside the name is printed as it is.
std::string Quoted(const std::string& SingleByte) { return "\"" + SingleByteToUtf8(SingleByte) + "\""; }

// The two range generators hold a low and a high byte, the others one number. A key range with
// byLo 36 and byHi 59 prints "36-59"; read as a single little-endian number it would be 15140.
std::string GeneratorText(int G, const sfInstGenListX& Slot) {
  if (G == TGenerator::KeyRange || G == TGenerator::VelRange) {
    return std::to_string(Slot.genAmount.ranges.byLo) + "-" + std::to_string(Slot.genAmount.ranges.byHi);
  }
  return std::to_string(Slot.genAmount.shAmount);
}

// The slot index is the generator number. Testing defined rather than the amount keeps a generator
// that was explicitly set to 0 in the listing.
void PrintGenerators(const sfInstGenListArr& Slots, const char* Indent) {
  for (int G = 0; G < GeneratorCount; ++G) {
    if (Slots[G].defined) std::printf("%sgen %d = %s\n", Indent, G, GeneratorText(G, Slots[G]).c_str());
  }
}

void PrintModulators(const std::vector<TCCModulator>& Mods, const char* Indent) {
  for (const TCCModulator& M : Mods) {
    std::printf("%smod amount %d genop %u src1 %u curve1 %u src2 %u curve2 %u\n", Indent, M.Amount, M.GenOp,
                M.Source1, M.Curve1, M.Source2, M.Curve2);
  }
}

void PrintPreset(const RPresetData& P) {
  std::printf("preset %03d:%03d %s\n", P.Bank, P.Preset, Quoted(P.PresetName).c_str());
  for (size_t L = 0; L < P.Layers.size(); ++L) {
    const RPresetLayersData& Layer = P.Layers[L];
    std::string Inst = "-";
    // The number is the one that heads the instrument's own block further down, so the two can be
    // matched. A layer without an instrument keeps the "-".
    if (Layer.instData != nullptr) Inst = std::to_string(Layer.instData->IIndx) + " " + Quoted(Layer.instData->IName);
    std::printf("  layer %zu dup %u instrument %s keys %u-%u vels %u-%u gens %u mods %u gain %.6g\n", L, Layer.Dup,
                Inst.c_str(), Layer.keyRan.byLo, Layer.keyRan.byHi, Layer.velRan.byLo, Layer.velRan.byHi,
                Layer.numPGens, Layer.numPMods, Layer.InitAttenuationF);
    PrintGenerators(Layer.pgens, "    ");
    PrintModulators(Layer.CCModulatorArray, "    ");
  }
}

void PrintInstrument(const RInstData& I) {
  std::printf("instrument %u %s\n", I.IIndx, Quoted(I.IName).c_str());
  for (size_t S = 0; S < I.SplitIGENs.size(); ++S) {
    const RInstGenList& Split = I.SplitIGENs[S];
    std::string Sample = "-";
    // As with layers, the index refers to a "sample" line later in the dump, and "-" marks a split
    // without a sample.
    if (Split.iSampleData != nullptr) Sample = std::to_string(Split.iSampleData->Indx) + " " + Quoted(Split.iSampleData->SName);
    std::printf(
        "  split %zu sample %s start-offs %d end-offs %d loop %d-%d loop-type %u root-key %d gain %.6g gens %u mods %u\n",
        S, Sample.c_str(), Split.StartOffs, Split.EndOffs, Split.StartLoop, Split.EndLoop, Split.LoopType,
        Split.RootKey, Split.InitAttenuation, Split.numIGENS, Split.numIMODS);
    PrintGenerators(Split.igens, "    ");
    PrintModulators(Split.CCModulatorArray, "    ");
  }
}

void PrintSample(const RSampleData& S) {
  std::string Link = S.SampleLink != nullptr ? std::to_string(S.SampleLink->Indx) : "-";
  std::printf("sample %u %s frames %u loop %u-%u rate %u key %u correction %d type %u link %s file-ofs %u%s\n", S.Indx,
              Quoted(S.SName).c_str(), S.NumSamples, S.Startloop, S.Endloop, S.SampleRate, S.OriginalKey,
              S.Correction, S.SampleType, Link.c_str(), S.FileOfs, S.DataOutOfRange ? " out-of-range" : "");
}

}  // namespace

int RunPresetsCommand(const char* BankFile) {
  std::unique_ptr<TSf2Riff> Bank = LoadBankOrReport(BankFile);
  if (!Bank) return 1;
  std::vector<TPresetNameLine> Lines;
  Bank->GetPresetNames(Lines, false);
  // Bank decides first, then program, so 0:25 comes before 128:0. The sort is stable: lines with
  // the same bank and program keep the order GetPresetNames gave them.
  std::stable_sort(Lines.begin(), Lines.end(), [](const TPresetNameLine& A, const TPresetNameLine& B) {
    return A.Preset->Bank != B.Preset->Bank ? A.Preset->Bank < B.Preset->Bank : A.Preset->Preset < B.Preset->Preset;
  });
  for (const TPresetNameLine& Line : Lines) std::printf("%s\n", SingleByteToUtf8(Line.Text).c_str());
  return 0;
}

// A null Selector means the whole bank. The selector is parsed before the bank is loaded, so a
// malformed one returns 2 without touching the file.
int RunDumpCommand(const char* BankFile, const char* Selector) {
  int SelectedBank = -1, SelectedProgram = -1;
  if (Selector != nullptr) {
    // strtol reports numbers beyond its range (sscanf's %d would wrap 4294967424 to 128).
    const auto Number = [](const char* Text, char Stop, long High, int& Value, const char*& Rest) {
      char* End = nullptr;
      // strtol sets errno only on failure, so a stale ERANGE would otherwise make a good number
      // look out of range.
      errno = 0;
      const long V = std::strtol(Text, &End, 10);
      // The isdigit test refuses the leading blanks and the '+' that strtol would accept. Value
      // and Rest are written only on success.
      if (End == Text || *End != Stop || errno == ERANGE || V < 0 || V > High || !std::isdigit(*Text)) return false;
      Value = static_cast<int>(V);
      Rest = End;
      return true;
    };
    const char* Rest = Selector;
    // For "128:0" the first call stops at the ':' and stores 128, and the second starts one
    // character later and must reach the end of the string. The || matters: Rest + 1 is evaluated
    // only once Rest is known to point at a ':'.
    if (!Number(Selector, ':', 255, SelectedBank, Rest) || !Number(Rest + 1, '\0', 127, SelectedProgram, Rest)) {
      std::fprintf(stderr, "zorimvel: \"%s\" is not BANK:PROGRAM (for example 0:25 or 128:0)\n", Selector);
      return 2;
    }
  }
  std::unique_ptr<TSf2Riff> Bank = LoadBankOrReport(BankFile);
  if (!Bank) return 1;

  std::vector<const RPresetData*> Presets;
  // The collected pointers are borrowed from Bank, which must stay alive until the printing is
  // done.
  for (const auto& P : *Bank->AllPresets) {
    if (Selector == nullptr || (P->Bank == SelectedBank && P->Preset == SelectedProgram)) Presets.push_back(P.get());
  }
  // Without a selector the list holds at least one preset, so Selector is not null when it is
  // printed here.
  if (Presets.empty()) {
    std::fprintf(stderr, "zorimvel: no preset %s in \"%s\"\n", Selector, Bank->FileName.c_str());
    return 1;
  }

  std::printf("bank %s\nfile-type %u sample-data-offset %u sample-data-bytes %lld\n", Quoted(Bank->FileName).c_str(),
              Bank->FileType, Bank->SampleFPos, static_cast<long long>(Bank->SampleChunkSize));
  std::printf("presets %zu instruments %zu samples %zu\n", Bank->AllPresets->size(),
              Bank->AllInsts ? Bank->AllInsts->size() : 0, Bank->AllSamples ? Bank->AllSamples->size() : 0);

  // Instruments and samples in bank order: all of them, or those the chosen preset uses.
  std::set<uint16_t> Insts, Samples;
  for (const RPresetData* P : Presets) {
    std::printf("\n");
    PrintPreset(*P);
    for (const RPresetLayersData& Layer : P->Layers) {
      if (Layer.instData == nullptr) continue;
      Insts.insert(Layer.instData->IIndx);
      for (const RInstGenList& Split : Layer.instData->SplitIGENs) {
        if (Split.iSampleData != nullptr) Samples.insert(Split.iSampleData->Indx);
      }
    }
  }
  // A full dump replaces the collected indices with the complete tables, so records that no preset
  // uses are listed too.
  if (Selector == nullptr) {
    Insts.clear();
    Samples.clear();
    for (const auto& I : *Bank->AllInsts) Insts.insert(I->IIndx);
    if (Bank->AllSamples) {
      for (const auto& S : *Bank->AllSamples) Samples.insert(S->Indx);
    }
  }
  for (uint16_t I : Insts) {
    std::printf("\n");
    // The stored index serves as the position in AllInsts, so IIndx has to match the place of the
    // record in that table. Indx and AllSamples follow the same rule below.
    PrintInstrument(*(*Bank->AllInsts)[I]);
  }
  if (!Samples.empty()) std::printf("\n");
  for (uint16_t S : Samples) PrintSample(*(*Bank->AllSamples)[S]);
  return 0;
}
