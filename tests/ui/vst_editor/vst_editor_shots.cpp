// scripts/screenshots' helper for the effect editor window: opens the window for one
// plug-in in one language on the current X display and prints the window's X id once it
// has painted, then waits until it is killed (or ten seconds).
//   vst_editor_shots LANGUAGE(1..5) PLUGIN.so
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/config.h"
#include "effects/vst/vst_host.h"
#include "effects/vst/vst_plugin.h"
#include "effects/vst/vst_slots.h"
#include "ui/languages.h"
#include "ui/style.h"
#include "ui/vst_editor/vst_editor_window.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vst_editor_shots LANGUAGE(1..5) PLUGIN.so\n");
    return 2;
  }
  QApplication App(argc, argv);
  QApplication::setStyle(new TZorimvelStyle);
  App.setStyleSheet(ZorimvelStyleSheet());
  ActivateLanguage(std::atoi(argv[1]));
  ConfigPath = "/dev/null";
  TfVSTHost Host;
  Host.SetDefaults();
  if (!OpenEffectSlot(argv[2], true, ChorusBus, 1, 0)) return 1;
  TVSTEWindow* Window = OpenEffectEditor(*EffectSlot(ChorusBus), nullptr);
  QTimer::singleShot(1500, [Window] {
    std::printf("%llu\n", static_cast<unsigned long long>(Window->winId()));
    std::fflush(stdout);
  });
  QTimer::singleShot(10000, &App, &QApplication::quit);
  const int Code = App.exec();
  ClearEffectSlot(ChorusBus);
  return Code;
}
