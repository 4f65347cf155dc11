#include "voice/voice_pool.h"

#include <new>

#include "voice/voice_record.h"

namespace {
constexpr size_t ModulatorsAhead = 16;
}  // namespace

void TVoiceReturn::operator()(WNoteWaveRec* Voice) const noexcept { Pool->Return(Voice); }

TVoicePool::~TVoicePool() {
  for (WNoteWaveRec* Voice : FVoices) delete Voice;
}

void TVoicePool::Reserve(size_t Count) {
  FVoices.reserve(Count);
  FFree.reserve(Count);
  while (FVoices.size() < Count) {
    auto Voice = std::make_unique<WNoteWaveRec>();
    // Room for the controller modulators of most voices (the three defaults and a few of
    // the bank's), so that a record's first use takes no memory either.
    Voice->CCModulatorArr.reserve(ModulatorsAhead);
    FVoices.push_back(Voice.get());
    FFree.push_back(Voice.release());
  }
}

TVoicePtr TVoicePool::Acquire() noexcept {
  if (FFree.empty()) TakeReturned();
  if (FFree.empty()) {
    try {
      Reserve(FVoices.size() + 1);
    } catch (const std::bad_alloc&) {
      return TVoicePtr(nullptr, TVoiceReturn{this});
    }
  }
  WNoteWaveRec* Voice = FFree.back();
  FFree.pop_back();
  // Back to the start values. The modulator list keeps its room for the next voice.
  TPCCModulatorArray Mods = std::move(Voice->CCModulatorArr);
  Mods.clear();
  *Voice = WNoteWaveRec{};
  Voice->CCModulatorArr = std::move(Mods);
  return TVoicePtr(Voice, TVoiceReturn{this});
}

void TVoicePool::Return(WNoteWaveRec* Voice) noexcept {
  // A push onto a stack that only the render thread empties, and only as a whole: no
  // record can leave and come back between the load and the exchange (no ABA).
  WNoteWaveRec* Head = FReturned.load(std::memory_order_relaxed);
  do {
    Voice->PoolNext = Head;
  } while (!FReturned.compare_exchange_weak(Head, Voice, std::memory_order_release, std::memory_order_relaxed));
}

void TVoicePool::TakeReturned() noexcept {
  WNoteWaveRec* Voice = FReturned.exchange(nullptr, std::memory_order_acquire);
  while (Voice != nullptr) {
    WNoteWaveRec* Next = Voice->PoolNext;
    FFree.push_back(Voice);  // never grows: FFree has room for every record made
    Voice = Next;
  }
}

size_t TVoicePool::Free() const noexcept {
  size_t Count = FFree.size();
  for (const WNoteWaveRec* Voice = FReturned.load(std::memory_order_acquire); Voice != nullptr; Voice = Voice->PoolNext)
    ++Count;
  return Count;
}
