// MIDI input devices: the device list, the port operations and their result codes over
// the loopback back end, and the ALSA sequencer's event translation (without the kernel's
// sequencer device).
#include "platform/midi_input.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/log.h"
#include "platform/midi_input_alsa.h"
#include "platform/midi_input_backends.h"

namespace {

struct TReceived {
  uint32_t Msg, Param1;
  uintptr_t Instance;
};
// Guards Received, because the callback may run on a different thread from the test that reads the
// list.
std::mutex ReceivedLock;
std::vector<TReceived> Received;

// The input callback handed to midiInOpen. It keeps the instance value given at opening, which is
// how DataFor tells the messages of one port from those of another.
void Record(HMIDIIN, uint32_t Msg, uintptr_t Instance, uint32_t Param1, uint32_t) noexcept {
  std::lock_guard Guard(ReceivedLock);
  Received.push_back({Msg, Param1, Instance});
}

// Returns the short messages of one port in order of arrival, leaving out the open and close
// notifications that Record stores in the same list. It takes ReceivedLock itself, so a caller
// must not hold it.
std::vector<uint32_t> DataFor(uintptr_t Instance) {
  std::lock_guard Guard(ReceivedLock);
  std::vector<uint32_t> Data;
  for (const auto& R : Received)
    if (R.Msg == MIM_DATA_MSG && R.Instance == Instance) Data.push_back(R.Param1);
  return Data;
}

class MidiInputDevices : public ::testing::Test {
protected:
  void SetUp() override {
    SetMidiLoopbackDevices(3);
    std::lock_guard Guard(ReceivedLock);
    Received.clear();
  }
  void TearDown() override { SetMidiLoopbackDevices(0); }
  // Looks a loopback device up by its number from 1 and returns its index in the whole device
  // list. EXPECT_GE does not stop the test, so a missing device goes on as -1 cast to 0xFFFFFFFF.
  static uint32_t Device(int Number) {
    const int Index = MidiInFindDevice("Zorimvel Loopback " + std::to_string(Number));
    EXPECT_GE(Index, 0);
    return static_cast<uint32_t>(Index);
  }
};

TEST_F(MidiInputDevices, ListNamesAreStableAndIndexed) {
  // The positions are checked relative to the first loopback device, because the machine's own
  // MIDI devices may come before it in the list.
  const uint32_t First = Device(1);
  EXPECT_EQ(Device(2), First + 1);
  EXPECT_EQ(Device(3), First + 2);
  EXPECT_EQ(MidiInDeviceName(First + 1), "Zorimvel Loopback 2");
  EXPECT_EQ(midiInGetNumDevs(), First + 3);
  // An index equal to the device count is one past the end and yields an empty name.
  EXPECT_EQ(MidiInDeviceName(midiInGetNumDevs()), "");
}

TEST_F(MidiInputDevices, StartedPortDeliversPackedShortMessagesOnlyUntilStopped) {
  HMIDIIN Port = nullptr;
  ASSERT_EQ(midiInOpen(&Port, Device(2), &Record, 7), MMSYSERR_NOERROR);
  TMidiHdr Header;
  ASSERT_EQ(midiInPrepareHeader(Port, &Header), MMSYSERR_NOERROR);
  // Packed with the status in the low byte: 0x90 is note-on for channel 0, 0x3C is note 60 and
  // 0x40 is velocity 64. The later sends change the note, so a message that slipped through could
  // be told apart.
  MidiLoopbackSend(2, 0x403C90);  // before start: lost
  ASSERT_EQ(midiInStart(Port), MMSYSERR_NOERROR);
  MidiLoopbackSend(2, 0x403C90);
  MidiLoopbackSend(1, 0x403D90);  // another device: not this port's
  // The same value as 0x0407B1: status 0xB1, controller 7, value 4.
  MidiLoopbackSend(2, 0x00407B1);
  ASSERT_EQ(midiInStop(Port), MMSYSERR_NOERROR);
  MidiLoopbackSend(2, 0x403E90);  // after stop: lost
  EXPECT_EQ(DataFor(7), (std::vector<uint32_t>{0x403C90, 0x00407B1}));
  EXPECT_EQ(midiInUnprepareHeader(Port, &Header), MMSYSERR_NOERROR);
  // The first call cleared the prepared state, so a repeated one has to report that instead of
  // succeeding.
  EXPECT_EQ(midiInUnprepareHeader(Port, &Header), MIDIERR_UNPREPARED);
  EXPECT_EQ(Header.BufferLength, 0u);
  EXPECT_EQ(midiInClose(Port), MMSYSERR_NOERROR);
  // Locked only after the close, since Record takes the same non-recursive mutex when midiInClose
  // delivers MIM_CLOSE, and DataFor takes it above.
  std::lock_guard Guard(ReceivedLock);
  ASSERT_GE(Received.size(), 2u);
  EXPECT_EQ(Received.front().Msg, MIM_OPEN);
  EXPECT_EQ(Received.back().Msg, MIM_CLOSE);
}

TEST_F(MidiInputDevices, ResultCodes) {
  HMIDIIN Port = nullptr;
  // Valid indexes end at the count minus one. A failed open must also leave the handle null, as
  // the next line checks.
  EXPECT_EQ(midiInOpen(&Port, midiInGetNumDevs(), &Record, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(Port, nullptr);
  ASSERT_EQ(midiInOpen(&Port, Device(1), &Record, 0), MMSYSERR_NOERROR);
  HMIDIIN Second = nullptr;
  EXPECT_EQ(midiInOpen(&Second, Device(1), &Record, 1), MMSYSERR_ALLOCATED);
  EXPECT_EQ(Second, nullptr);
  EXPECT_FALSE(MidiInRefreshDevices());  // the numbers stay while a port is open
  // A port closed while running stops first; the device is free again afterwards.
  ASSERT_EQ(midiInStart(Port), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInClose(Port), MMSYSERR_NOERROR);
  // Port still holds its old value here, so the call has to recognise a handle that has been
  // closed.
  EXPECT_EQ(midiInStart(Port), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiInClose(nullptr), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(midiInOpen(&Second, Device(1), &Record, 1), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInClose(Second), MMSYSERR_NOERROR);
  EXPECT_TRUE(MidiInRefreshDevices());
}

// A sequencer event as the kernel would hand it over.
snd_seq_event_t SeqEvent(snd_seq_event_type_t Type, int Channel, int Param, int Value) {
  snd_seq_event_t E{};
  E.type = Type;
  // The event data is a union: note events fill its note member and the others its control member.
  // Filling the wrong one would hand the translation misplaced bytes.
  if (Type == SND_SEQ_EVENT_NOTEON || Type == SND_SEQ_EVENT_NOTEOFF || Type == SND_SEQ_EVENT_KEYPRESS) {
    E.data.note.channel = static_cast<unsigned char>(Channel);
    E.data.note.note = static_cast<unsigned char>(Param);
    E.data.note.velocity = static_cast<unsigned char>(Value);
  } else {
    E.data.control.channel = static_cast<unsigned char>(Channel);
    E.data.control.param = static_cast<unsigned>(Param);
    E.data.control.value = Value;
  }
  return E;
}

// Note-on for channel 3, note 60, velocity 100 packs as 0x93, 0x3C, 0x64, giving 0x643C93. Pitch
// bend is shifted by 8192 and split into 7-bit halves: 0 becomes 8192, so LSB 0 and MSB 0x40. The
// 14-bit controller 7 sends its high part, 100, as controller 7 and its low part, 3, as controller
// 39 (0x27).
TEST(AlsaSeqTranslation, EventsBecomeShortMessages) {
  struct TCase {
    const char* Name;
    snd_seq_event_t Event;
    std::vector<uint32_t> Expected;
  };
  const TCase Cases[] = {
      {"note-on", SeqEvent(SND_SEQ_EVENT_NOTEON, 3, 60, 100), {0x643C93}},
      {"note-off keeps its velocity", SeqEvent(SND_SEQ_EVENT_NOTEOFF, 0, 61, 64), {0x403D80}},
      {"key pressure", SeqEvent(SND_SEQ_EVENT_KEYPRESS, 15, 62, 5), {0x053EAF}},
      {"controller", SeqEvent(SND_SEQ_EVENT_CONTROLLER, 2, 7, 99), {0x6307B2}},
      {"controller number above 127", SeqEvent(SND_SEQ_EVENT_CONTROLLER, 2, 300, 1), {}},
      {"14-bit controller: MSB then LSB", SeqEvent(SND_SEQ_EVENT_CONTROL14, 1, 7, (100 << 7) | 3), {0x6407B1, 0x0327B1}},
      {"program change", SeqEvent(SND_SEQ_EVENT_PGMCHANGE, 9, 0, 25), {0x0019C9}},
      {"channel pressure", SeqEvent(SND_SEQ_EVENT_CHANPRESS, 0, 0, 70), {0x0046D0}},
      {"pitch bend centre", SeqEvent(SND_SEQ_EVENT_PITCHBEND, 4, 0, 0), {0x4000E4}},
      {"pitch bend lowest", SeqEvent(SND_SEQ_EVENT_PITCHBEND, 4, 0, -8192), {0x0000E4}},
      {"pitch bend highest", SeqEvent(SND_SEQ_EVENT_PITCHBEND, 4, 0, 8191), {0x7F7FE4}},
      {"system exclusive is not delivered", SeqEvent(SND_SEQ_EVENT_SYSEX, 0, 0, 0), {}},
      {"port announcement is not delivered", SeqEvent(SND_SEQ_EVENT_PORT_SUBSCRIBED, 0, 0, 0), {}},
  };
  for (const TCase& C : Cases) {
    // Two slots, because a 14-bit controller becomes two messages. The filler makes a returned
    // count that is too high show up as a wrong value.
    uint32_t Out[2] = {0xDEAD, 0xDEAD};
    const int n = AlsaSeqEventToShort(C.Event, Out);
    EXPECT_EQ(std::vector<uint32_t>(Out, Out + n), C.Expected) << C.Name;
  }
}

std::vector<std::string> LogLines;
void KeepLog(std::string_view Line) { LogLines.emplace_back(Line); }

TEST(AlsaSeqBackend, MissingSequencerIsALogLineAndNoDevices) {
  // The test is about a machine without the sequencer device, so where the device exists there is
  // nothing to observe.
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  LogLines.clear();
  SetLogSinkForTesting(&KeepLog, true);
  const bool Available = AlsaSeqMidiInBackend().Available();
  SetLogSinkForTesting(nullptr, false);
  EXPECT_FALSE(Available);
  EXPECT_EQ(MidiInFindDevice(AlsaOwnPortName), -1);
  bool Reported = false;
  // Position 0 means that the line starts with this text; other lines may surround it.
  for (const auto& Line : LogLines) Reported |= Line.find("ALSA sequencer not available") == 0;
  EXPECT_TRUE(Reported);
}

}  // namespace
