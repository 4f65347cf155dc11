// A test fixture for tests that load malformed banks on purpose: their complaints go
// nowhere while the test runs, and the test has a temporary folder for the files it writes.
#pragma once

#include <gtest/gtest.h>

#include "platform/message_sink.h"
#include "tests/support/bank_exercise.h"
#include "tests/support/sf2_writer.h"

class TQuietBankTest : public ::testing::Test {
protected:
  TSilentMessageSink Silent;
  TMessageSink* Previous = SetMessageSink(&Silent);
  TTempDir Temp;
  ~TQuietBankTest() override { SetMessageSink(Previous); }
};
