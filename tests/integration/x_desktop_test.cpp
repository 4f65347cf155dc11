// The desktop that scripts/test provides for the desktop program's tests and that
// scripts/screenshots uses: an X server, a window manager that frames the windows it
// manages, a notification-area host, and window captures of the size of the window.
#include "tests/support/test_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(XDesktop, ManagesWindowsHostsTheTrayAndCapturesWindows) {
  REQUIRE_TEST_RESOURCE(XServerReachable(), "an X server on DISPLAY (scripts/test starts Xvfb)");
  REQUIRE_TEST_RESOURCE(XDesktopComplete(), "a window manager and a notification-area host (openbox, trayer)");
  REQUIRE_TEST_RESOURCE(HaveTool("xmessage") && HaveTool("import"), "xmessage and import (x11-utils, imagemagick)");

  const std::string Name = "zorimvel-x-test-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("xmessage -name " + Name + " -geometry 300x120 'Zorimvel X test' >/dev/null 2>&1 &").c_str()), 0);
  const std::string Window = CommandOutput("timeout 10 xdotool search --sync --onlyvisible --classname " + Name + " | head -1");
  ASSERT_FALSE(Window.empty()) << "the test window never appeared";

  // The window manager frames the window it manages.
  EXPECT_NE(CommandOutput("xprop -id " + Window + " _NET_FRAME_EXTENTS").find("="), std::string::npos);

  // A capture of the window is a picture of the window's size (what scripts/screenshots does).
  const std::string Png = "/tmp/" + Name + ".png";
  ASSERT_TRUE(CommandSucceeds("import -window " + Window + " " + Png));
  const std::string Size = CommandOutput("identify -format '%wx%h' " + Png);
  const std::string Geometry = CommandOutput("xwininfo -id " + Window + " | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w\"x\"h}'");
  EXPECT_EQ(Size, Geometry);
  std::filesystem::remove(Png);
  std::system(("xdotool search --classname " + Name + " windowkill >/dev/null 2>&1").c_str());
}

}  // namespace
