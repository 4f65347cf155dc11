// The command line's VST effect options and the plug-in host of one run.
#include <gtest/gtest.h>

#include <vector>

#include "app/cli_vst_effects.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "platform/message_sink.h"

namespace {

// The folder macro expands to a string literal, so it is wrapped in std::string to make the join
// with + a string join.
std::string PluginPath() { return std::string(ZORIMVEL_VST_TEST_PLUGIN_DIR) + "/vst_test_plugin.so"; }

// Runs the parser over Words the way a sub-command's option loop does.
TVstOptionParse ParseAll(std::vector<std::string> Words, TVstEffectOptions& O, std::string& Error,
                         int& Unknown) {
  // The pointers in Argv point into the strings of Words, which is taken by value and so outlives
  // the loop. No null pointer closes the list; the count is the parser's only bound.
  std::vector<char*> Argv;
  for (auto& W : Words) Argv.push_back(W.data());
  Unknown = 0;
  // The parser moves i past a value it takes. Without that, "a.so" after "--fx1" would come round
  // again as a word of its own and be counted in Unknown.
  for (int i = 0; i < static_cast<int>(Argv.size()); ++i) {
    const TVstOptionParse R = ParseVstEffectOption(static_cast<int>(Argv.size()), Argv.data(), i, O, Error);
    if (R == TVstOptionParse::Invalid) return R;
    if (R == TVstOptionParse::NotMine) ++Unknown;
  }
  return TVstOptionParse::Taken;
}

}  // namespace

TEST(CliVstEffects, ParsesBothSlotsAndTheirPrograms) {
  TVstEffectOptions O;
  std::string Error;
  int Unknown = 0;
  ASSERT_EQ(ParseAll({"--fx1", "a.so", "song.mid", "--fx2-program", "3", "--fx2", "b.so", "--json"}, O, Error, Unknown),
            TVstOptionParse::Taken);
  EXPECT_EQ(O.Fx1, "a.so");
  EXPECT_EQ(O.Fx2, "b.so");
  EXPECT_EQ(O.Fx1Program, -1);
  EXPECT_EQ(O.Fx2Program, 3);
  EXPECT_EQ(Unknown, 2);  // song.mid and --json are left to the sub-command

  // An option in last place has no value to read and gets the message without a range. The program
  // -1 is refused although it is the field's default, so "no program" can't be typed.
  const struct {
    std::vector<std::string> Words;
    const char* Error;
  } Bad[] = {
      {{"--fx1"}, "--fx1 takes a plug-in file"},
      {{"--fx2-program"}, "--fx2-program takes a program number"},
      {{"--fx1-program", "x"}, "--fx1-program takes a program number 0..9999"},
      {{"--fx1-program", "-1"}, "--fx1-program takes a program number 0..9999"},
  };
  for (const auto& Case : Bad) {
    TVstEffectOptions Options;
    EXPECT_EQ(ParseAll(Case.Words, Options, Error, Unknown), TVstOptionParse::Invalid) << Case.Error;
    EXPECT_EQ(Error, Case.Error);
  }
}

TEST(CliVstEffects, LoadsIntoTheSlotsAndGoesOnWithoutAFailingPlugin) {
  // The sink isn't handed to anyone; constructing it is enough to make it record. It stands
  // outside the inner block so that it outlives Effects.
  TRecordingMessageSink Messages;
  {
    TVstEffectOptions O;
    O.Fx1 = "/nonexistent/chorus.so";
    O.Fx2 = PluginPath();
    O.Fx2Program = 2;
    TCliVstEffects Effects(O);
    EXPECT_EQ(Effects.Loaded(), 1);
    EXPECT_EQ(Messages.Texts(), std::vector<std::string>{"DLL is not a valid VST Plugin! (/nonexistent/chorus.so: "
                                                         "cannot open shared object file: No such file or directory)"});
    EXPECT_EQ(ChorusVst.load(), nullptr);
    // This load() reads the slot's atomic pointer; the plug-in was already loaded by the
    // constructor of Effects. The --fx1 file belongs to ChorusVst and the --fx2 file to ReverbVst.
    TVSTPlugin* Reverb = ReverbVst.load();
    ASSERT_NE(Reverb, nullptr);
    EXPECT_TRUE(Reverb->inUse.load());
    EXPECT_EQ(Reverb->Bus, ReverbBus);
    EXPECT_EQ(Reverb->GetProgram(), 2);
  }
  EXPECT_EQ(ReverbVst.load(), nullptr);  // the run's end empties the slots
  EXPECT_EQ(fVSTHost, nullptr);

  TCliVstEffects None{TVstEffectOptions{}};
  EXPECT_EQ(None.Loaded(), 0);
  EXPECT_EQ(fVSTHost, nullptr);  // no plug-in asked for, no host
}

TEST(CliVstEffects, AProgramThePluginLacksIsSaidAndAProgramWithoutAPluginIsAUsageError) {
  TRecordingMessageSink Messages;
  {
    TVstEffectOptions O;
    O.Fx1 = PluginPath();
    // The parser accepts 0..9999, so this number gets past it and can be checked only against the
    // loaded plug-in.
    O.Fx1Program = 9999;  // the test plug-in has four programs
    ::testing::internal::CaptureStderr();
    TCliVstEffects Effects(O);
    const std::string Err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Effects.Loaded(), 1);
    EXPECT_EQ(Err, "zorimvel: warning: --fx1-program 9999: " + PluginPath() + " has programs 0..3 only; it keeps its own\n");
  }
  for (const bool First : {true, false}) {
    TVstEffectOptions O;
    (First ? O.Fx1Program : O.Fx2Program) = 2;
    std::string Error;
    // Completeness is a separate check after parsing, because a program may precede its plug-in,
    // as "--fx2-program 3 --fx2 b.so" does above.
    EXPECT_FALSE(VstEffectOptionsComplete(O, Error));
    EXPECT_EQ(Error, First ? "--fx1-program needs --fx1 PLUGIN.so" : "--fx2-program needs --fx2 PLUGIN.so");
    (First ? O.Fx1 : O.Fx2) = PluginPath();
    EXPECT_TRUE(VstEffectOptionsComplete(O, Error));
  }
}
