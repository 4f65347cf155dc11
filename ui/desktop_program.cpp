#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/command_line.h"
#include "app/config.h"
#include "platform/log.h"
#include "platform/message_sink.h"
#include "platform/midi_input.h"
#include "ui/crash/exception_dialog.h"
#include "ui/desktop_program.h"
#include "ui/main_window.h"
#include "ui/shell_logic.h"
#include "ui/style.h"

namespace {

// Library code's messages become message boxes; from another thread they are queued to
// the user interface thread (an engine thread never waits for the box).
class TBoxMessageSink final : public TMessageSink {
public:
  void ShowMessage(TMessageKind Kind, std::string_view Text) override {
    const QString Message = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    auto Show = [Kind, Message] {
      if (Kind == TMessageKind::Error)
        QMessageBox::critical(nullptr, "Zorimvel", Message);
      else if (Kind == TMessageKind::Warning)
        QMessageBox::warning(nullptr, "Zorimvel", Message);
      else
        QMessageBox::information(nullptr, "Zorimvel", Message);
    };
    if (QThread::currentThread() == qApp->thread())
      Show();
    else
      QMetaObject::invokeMethod(qApp, Show, Qt::QueuedConnection);
  }
};

#ifdef ZORIMVEL_TEST_HOOKS
// The faults the crash report's tests ask for through ZORIMVEL_TEST_CRASH: "event" throws
// from an event handler, "thread" from a program thread, "signal" writes through a null
// pointer.
class TFaultingObject final : public QObject {
protected:
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::User) throw std::runtime_error("test fault in an event handler");
    return QObject::event(Event);
  }
};

[[gnu::noinline]] void ThrowInProgramThread() { throw std::logic_error("test fault in a program thread"); }

// Read at run time, so that the compiler cannot see the null pointer and drop the write.
volatile uintptr_t NullAddress = 0;
[[gnu::noinline]] void WriteThroughNullPointer() { *reinterpret_cast<volatile int*>(NullAddress) = 1; }

void ScheduleTestFault(QObject* Owner) {
  const QByteArray Kind = qgetenv("ZORIMVEL_TEST_CRASH");
  if (Kind.isEmpty()) return;
  QTimer::singleShot(1000, Owner, [Kind] {
    if (Kind == "event") {
      QCoreApplication::postEvent(new TFaultingObject, new QEvent(QEvent::User));
    } else if (Kind == "thread") {
      std::thread([] { RunReportingExceptions("test worker", ThrowInProgramThread); }).detach();
    } else if (Kind == "signal") {
      WriteThroughNullPointer();
    }
  });
}
#endif

}  // namespace

const char* const DesktopUsage = "       zorimvel [--ini FILE]     (the desktop program)\n";

bool IsDesktopInvocation(int argc, char** argv) {
  return argc < 2 || std::strcmp(argv[1], "--ini") == 0;
}

int RunDesktopProgram(int argc, char** argv) {
  TDesktopOptions Options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ini") == 0 && i + 1 < argc) {
      Options.Ini = argv[++i];
    } else {
      std::fprintf(stderr, "zorimvel: unknown or incomplete option \"%s\"\nusage:\n%s", argv[i], DesktopUsage);
      return 2;
    }
  }
  // Without a display Qt would abort; say what happened and what runs without one.
  auto Set = [](const char* Name) {
    const char* V = std::getenv(Name);
    return V != nullptr && *V != '\0';
  };
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "zorimvel: no display for the window (DISPLAY and WAYLAND_DISPLAY are not set); "
                 "these commands run without one:\n");
    PrintCommandLineUsage(stderr);
    return 2;
  }
  // Tests without ALSA sequencer or JACK server play through an in-process port.
  if (const char* Loopback = std::getenv("ZORIMVEL_TEST_LOOPBACK_MIDI"); Loopback != nullptr && *Loopback == '1')
    SetMidiLoopbackDevices(1);

  TZorimvelApplication App(argc, argv);
  // Installed before any window exists, so that no fault of theirs goes unreported.
  TCrashReporter Reporter(TCrashReporter::DefaultReportsFolder());
  Reporter.SetVersion(ProgramVersion());
  InitUiResources();
  QApplication::setStyle(new TZorimvelStyle);
  App.setStyleSheet(ZorimvelStyleSheet());
  QApplication::setApplicationName("Zorimvel");
  QApplication::setDesktopFileName("zorimvel");
  // The program lives in the notification area: hiding the window must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  TBoxMessageSink Sink;
  TMessageSink* Previous = SetMessageSink(&Sink);

  int Code = 1;
  {
    TMainForm MainForm(Options);
    if (MainForm.Created()) {
      Reporter.SetIniFile(ConfigPath);
      if (!MainForm.MsgStart()) {
        Code = 0;
      } else {
        if (MainForm.ShowAtStart()) MainForm.show();
        // A fatal signal of an earlier run left its report behind.
        QTimer::singleShot(0, &MainForm, [&Reporter] { Reporter.OfferSavedReports(); });
#ifdef ZORIMVEL_TEST_HOOKS
        ScheduleTestFault(&MainForm);
#endif
        Code = App.exec();
      }
    }
  }
  SetMessageSink(Previous);
  return Code;
}
