/*
 * Passes user messages to whichever sink one atomic pointer names. The pointer is never null,
 * because SetMessageSink stores the default sink in place of nullptr.
 */
#include "platform/message_sink.h"

#include <atomic>
#include <cstdio>

namespace {

TStderrMessageSink GDefaultSink;
std::atomic<TMessageSink*> GSink{&GDefaultSink};

}  // namespace

TMessageSink& MessageSink() noexcept { return *GSink.load(std::memory_order_acquire); }

// The sink is not owned: it must stay alive until another one replaces it.
TMessageSink* SetMessageSink(TMessageSink* Sink) noexcept {
  return GSink.exchange(Sink != nullptr ? Sink : &GDefaultSink, std::memory_order_acq_rel);
}

void ShowError(std::string_view Text) { MessageSink().ShowMessage(TMessageKind::Error, Text); }

void ShowInformation(std::string_view Text) {
  MessageSink().ShowMessage(TMessageKind::Information, Text);
}

void TStderrMessageSink::ShowMessage(TMessageKind, std::string_view Text) {
  // A string_view need not end in a zero, so the precision limits what is read.
  std::fprintf(stderr, "zorimvel: %.*s\n", static_cast<int>(Text.size()), Text.data());
}

TRecordingMessageSink::TRecordingMessageSink() : FPrevious(SetMessageSink(this)) {}

// Restores the sink found at construction, so nested recorders must be destroyed in reverse order
// of creation.
TRecordingMessageSink::~TRecordingMessageSink() { SetMessageSink(FPrevious); }

void TRecordingMessageSink::ShowMessage(TMessageKind Kind, std::string_view Text) {
  std::lock_guard<std::mutex> Guard(FLock);
  FEntries.push_back({Kind, std::string(Text)});
}

std::vector<TRecordingMessageSink::TEntry> TRecordingMessageSink::Entries() const {
  // The copy is made under the lock, so the caller can read it while other threads report.
  std::lock_guard<std::mutex> Guard(FLock);
  return FEntries;
}

std::vector<std::string> TRecordingMessageSink::Texts() const {
  std::lock_guard<std::mutex> Guard(FLock);
  std::vector<std::string> Result;
  for (const TEntry& Entry : FEntries) Result.push_back(Entry.Text);
  return Result;
}
