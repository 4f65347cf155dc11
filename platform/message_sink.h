// User-facing messages (errors, information, confirmations) leave library code through
// this interface, so the bank and engine code never talks to a window system. The desktop
// program installs a sink that shows message boxes, the command line one that prints a
// line on stderr, and tests a recorder that keeps the texts.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class TMessageKind { Error, Information, Warning };

class TMessageSink {
public:
  virtual ~TMessageSink() = default;
  // Thread: any. Implementations that need the user interface thread marshal to it.
  virtual void ShowMessage(TMessageKind Kind, std::string_view Text) = 0;
};

// The process-wide sink; a default one writes to stderr. Thread: any.
TMessageSink& MessageSink() noexcept;
// Replaces the process-wide sink (nullptr restores the default); returns the previous one.
// Thread: start-up or tests, while nothing reports.
TMessageSink* SetMessageSink(TMessageSink* Sink) noexcept;

// Shortcuts used by library code.
void ShowError(std::string_view Text);
void ShowInformation(std::string_view Text);

// Writes "zorimvel: <text>" on stderr; the command line's sink.
class TStderrMessageSink final : public TMessageSink {
public:
  void ShowMessage(TMessageKind Kind, std::string_view Text) override;
};

// Keeps every message for tests; installs itself for its lifetime.
class TRecordingMessageSink final : public TMessageSink {
public:
  struct TEntry {
    TMessageKind Kind;
    std::string Text;
  };
  TRecordingMessageSink();
  ~TRecordingMessageSink() override;
  void ShowMessage(TMessageKind Kind, std::string_view Text) override;
  std::vector<TEntry> Entries() const;
  std::vector<std::string> Texts() const;

private:
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
  TMessageSink* FPrevious;
};
