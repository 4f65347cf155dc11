// The engine-to-window mailbox: what the block thread stores reaches the window's thread
// complete (every channel volume, the newest meters and activity), a burst wakes the
// window once, and a writer thread never blocks however long the window does not drain.
#include <QtTest>

#include <poll.h>

#include <thread>

#include "ui/mailbox.h"

namespace {
bool Readable(int Fd) {
  pollfd P{Fd, POLLIN, 0};
  return ::poll(&P, 1, 0) == 1;
}
}  // namespace

class TMailboxTest : public QObject {
  Q_OBJECT
private slots:
  void BurstWakesOnceAndDeliversTheNewest() {
    TUiMailbox Box;
    QVERIFY(!Readable(Box.EventFd()));
    for (int i = 1; i <= 50; ++i) {
      Box.ShowLMaxLevel(static_cast<uint16_t>(i));
      Box.ShowRMaxLevel(static_cast<uint16_t>(100 - i));
      Box.Show_TrackActivity(3, i);
    }
    QCOMPARE(Box.Wakeups(), uint64_t{1});
    QVERIFY(Readable(Box.EventFd()));
    int Left = -1, Right = -1, Activity = -1, Calls = 0;
    TUiMailbox::TReceiver R;
    R.Meters = [&](int L, int Rt) {
      Left = L;
      Right = Rt;
      ++Calls;
    };
    R.TrackActivity = [&](int Track, int Notes) {
      QCOMPARE(Track, 3);
      Activity = Notes;
    };
    Box.Drain(R);
    QCOMPARE(Calls, 1);
    QCOMPARE(Left, 50);
    QCOMPARE(Right, 50);
    QCOMPARE(Activity, 50);
    QVERIFY(!Readable(Box.EventFd()));
    // After a drain the next report wakes again.
    Box.Show_TrackActivity(3, 0);
    QCOMPARE(Box.Wakeups(), uint64_t{2});
  }

  void UnchangedReportsDoNotWake() {
    TUiMailbox Box;
    Box.ShowLMaxLevel(0);  // starts at 0: silence stays silence
    Box.Show_TrackActivity(1, 0);
    QCOMPARE(Box.Wakeups(), uint64_t{0});
  }

  void EveryChannelVolumeArrives_data() {
    QTest::addColumn<int>("Channels");
    QTest::newRow("one") << 1;
    QTest::newRow("all sixteen") << 16;
  }
  void EveryChannelVolumeArrives() {
    QFETCH(int, Channels);
    TUiMailbox Box;
    for (int c = 0; c < Channels; ++c) Box.ShowChannelVolume(c, 100 + c);
    Box.ShowChannelVolume(16, 1);  // out of range: ignored
    QMap<int, int> Got;
    TUiMailbox::TReceiver R;
    R.ChannelVolume = [&](int C, int V) { Got[C] = V; };
    Box.Drain(R);
    QCOMPARE(Got.size(), Channels);
    for (int c = 0; c < Channels; ++c) QCOMPARE(Got.value(c), 100 + c);
    Got.clear();
    Box.Drain(R);
    QVERIFY(Got.isEmpty());
  }

  void WriterNeverBlocksWithoutADrain() {
    TUiMailbox Box;
    std::thread Writer([&] {
      for (int i = 0; i < 200000; ++i) {
        Box.ShowLMaxLevel(static_cast<uint16_t>(i % 101));
        Box.ShowChannelVolume(i % 16, i % 128);
      }
    });
    Writer.join();  // would hang if a report waited for the reader
    QCOMPARE(Box.Wakeups(), uint64_t{1});
  }
};

QTEST_GUILESS_MAIN(TMailboxTest)
#include "mailbox_test.moc"
