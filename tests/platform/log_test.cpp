// The debug log: entry/exit lines, formatting, silence when off, whole lines under load.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/message_sink.h"

namespace {

// Guards GLines while lines arrive, since LinesFromManyThreadsStayWhole logs from four threads at
// once. The tests read GLines without it, which holds only because their threads are joined by
// then.
std::mutex GLinesLock;
std::vector<std::string> GLines;

void Collect(std::string_view Line) {
  std::lock_guard<std::mutex> Guard(GLinesLock);
  GLines.emplace_back(Line);
}

class Log : public ::testing::Test {
protected:
  void SetUp() override { GLines.clear(); }
  // Runs after a failed assertion too, so Collect and the on/off state do not leak into the next
  // test.
  void TearDown() override { SetLogSinkForTesting(nullptr, false); }
};

TEST_F(Log, ScopesFormatsAndLongLines) {
  SetLogSinkForTesting(Collect, true);
  {
    // The inner block ends the scope before the lines are counted: the "<<" line comes from the
    // destructor of Scope.
    TLogScope Scope("TRender.Create");
    LogInfo("NumCPUcores = %d", 4);
  }
  // With the "!" the line has 2001 characters, so formatting into a shorter fixed buffer would
  // show up as a cut line.
  const std::string Long(2000, 'x');
  LogInfo("%s!", Long.c_str());
  ASSERT_EQ(GLines.size(), 4u);
  EXPECT_EQ(GLines[0], ">> TRender.Create");
  EXPECT_EQ(GLines[1], "NumCPUcores = 4");
  EXPECT_EQ(GLines[2], "<< TRender.Create");
  EXPECT_EQ(GLines[3], Long + "!");
}

TEST_F(Log, SilentWhenOff) {
  SetLogSinkForTesting(Collect, false);
  LogLine("no sound");
  LogInfo("%d", 1);
  { TLogScope Scope("MsgStart"); }
  EXPECT_TRUE(GLines.empty());
}

TEST_F(Log, LinesFromManyThreadsStayWhole) {
  SetLogSinkForTesting(Collect, true);
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([T] {
      for (int I = 0; I < 200; ++I) LogInfo("thread %d line %d", T, I);
    });
  }
  for (auto& T : Threads) T.join();
  // 4 threads times 200 lines. A torn or merged line would change the count or the start of a
  // line; rfind with position 0 matches only at the start.
  ASSERT_EQ(GLines.size(), 800u);
  for (const std::string& Line : GLines) EXPECT_EQ(Line.rfind("thread ", 0), 0u) << Line;
}

TEST(MessageSink, RecorderKeepsTextsAndRestoresThePreviousSink) {
  TMessageSink* Before = &MessageSink();
  {
    TRecordingMessageSink Recorder;
    ShowError("Unknown file format: x.wav");
    ShowInformation("SF2: Aargghhh!!!");
    ASSERT_EQ(Recorder.Entries().size(), 2u);
    EXPECT_EQ(Recorder.Entries()[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Recorder.Texts()[1], "SF2: Aargghhh!!!");
  }
  EXPECT_EQ(&MessageSink(), Before);
}

}  // namespace
