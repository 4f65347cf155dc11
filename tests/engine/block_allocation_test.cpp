// The render path allocates nothing per block once its notes are sounding, nor for notes
// that start and end once a few have: this program replaces the global operator new with
// one that counts, and renders steady-state blocks (held notes, controller ramps, pan, key
// pressure, reverb) and note starts with several workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "effects/plate_reverb.h"
#include "tests/engine/engine_harness.h"

// The replacements below pair malloc with free themselves, which the compiler cannot see
// through the inlined operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> Counting{false};
std::atomic<uint64_t> Allocations{0};
}  // namespace

void* operator new(std::size_t Size) {
  if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(Size == 0 ? 1 : Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept { return operator new(Size, Tag); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

using namespace engine_test;

namespace {

TEST(BlockAllocation, SteadyStateBlocksAllocateNothing) {
  TEngineWorld World;
  TTempDir Dir;
  LoadBank(World, StandardBank(), Dir.File("standard.sf2"));
  DefaultSettings(3);
  EngineSettings.ReverbOn = true;
  TMVerb Reverb;
  TEngineLinks Links = World.Links();
  Links.Reverb = &Reverb;
  auto Output = std::make_unique<TFileOutput>(44100, 512);
  TFileOutput* Out = Output.get();
  TRender* Engine = TRender::Create(std::move(Output), Links, false);
  ASSERT_NE(Engine, nullptr);

  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 6; ++k) TEngineHarness::NoteOn(c, 40 + 5 * c + k);
  for (int b = 0; b < 10; ++b) ASSERT_NE(Out->RenderBlock(*Engine, 512), nullptr);

  Allocations.store(0);
  Counting.store(true);
  for (int b = 0; b < 200; ++b) {
    // Events that change sounding notes and channels without starting new ones.
    if (b % 20 == 0) {
      TEngineHarness::Control(b % 8, 7, 40 + b % 80);
      TEngineHarness::Control(b % 8, 10, b % 128);
      TEngineHarness::Send(0xA0 | (b % 8), 40 + 5 * (b % 8), 64);
      TEngineHarness::Send(0xE0 | (b % 8), 0, 70);
    }
    if (Out->RenderBlock(*Engine, b % 2 ? 512 : 333) == nullptr) break;
  }
  Counting.store(false);
  EXPECT_EQ(Allocations.load(), 0u);

  // Notes that start and end come from the note and voice pools: once a few have
  // sounded, starting more allocates nothing either.
  const auto PlayNewNotes = [&](int Rounds) {
    for (int r = 0; r < Rounds; ++r) {
      for (int k = 0; k < 8; ++k) TEngineHarness::NoteOn(8 + k % 4, 60 + (r + k) % 24);
      ASSERT_NE(Out->RenderBlock(*Engine, 512), nullptr);
      for (int k = 0; k < 8; ++k) TEngineHarness::NoteOff(8 + k % 4, 60 + (r + k) % 24);
      for (int b = 0; b < 3; ++b) ASSERT_NE(Out->RenderBlock(*Engine, 512), nullptr);
    }
  };
  PlayNewNotes(30);
  Allocations.store(0);
  Counting.store(true);
  PlayNewNotes(60);
  Counting.store(false);
  EXPECT_EQ(Allocations.load(), 0u);

  // The counter does count.
  Counting.store(true);
  auto Counted = std::make_unique<int>(1);
  Counting.store(false);
  EXPECT_GT(Allocations.load(), 0u);

  Engine->Terminate();
  Engine->WaitFor();
  delete Engine;
}

}  // namespace
