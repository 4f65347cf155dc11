// The nine raw record tables of a SoundFont 2 hydra ("phdr" .. "shdr"), filled by a
// reader (SoundFont or DLS) and consumed by TSf2Riff::BuildBankModel. Each table keeps
// the terminal record the format places at its end. The tables are per-load state, so
// loads do not share scratch memory.
#pragma once

#include <cstdint>
#include <vector>

struct sfPresetHeader {
  char achPresetName[20];
  uint16_t wPreset;
  uint16_t wBank;
  uint16_t wPresetBagNdx;
  uint32_t dwLibrary;
  uint32_t dwGenre;
  uint32_t dwMorphology;
};

struct sfPresetBag {
  uint16_t wGenNdx;
  uint16_t wModNdx;
};

struct sfModList {
  uint16_t sfModSrcOper;
  uint16_t sfModDestOper;
  int16_t modAmount;
  uint16_t sfModAmtSrcOper;
  uint16_t sfModTransOper;
};

struct sfGenList {
  uint16_t sfGenOper;
  uint16_t genAmount;  // reinterpreted through genAmountType
};

struct sfInst {
  char achInstName[20];
  uint16_t wInstBagNdx;
};

using sfInstBag = sfPresetBag;        // wInstGenNdx, wInstModNdx
using sfInstModList = sfModList;
using sfInstGenList = sfGenList;

struct sfSample {
  char achSampleName[20];
  uint32_t dwStart;
  uint32_t dwEnd;
  uint32_t dwStartloop;
  uint32_t dwEndloop;
  uint32_t dwSampleRate;
  uint8_t byOriginalKey;
  int8_t shCorrection;
  uint16_t wSampleLink;
  uint16_t sfSampleType;
};

struct THydraTables {
  std::vector<sfPresetHeader> phdr;
  std::vector<sfPresetBag> pbag;
  std::vector<sfModList> pmod;
  std::vector<sfGenList> pgen;
  std::vector<sfInst> inst;
  std::vector<sfInstBag> ibag;
  std::vector<sfInstModList> imod;
  std::vector<sfInstGenList> igen;
  std::vector<sfSample> shdr;

  void Clear() {
    phdr.clear(); pbag.clear(); pmod.clear(); pgen.clear();
    inst.clear(); ibag.clear(); imod.clear(); igen.clear(); shdr.clear();
  }
};
