// `cmake --install` into a temporary DESTDIR with the prefix /usr: every file lands in its
// standard place, the installed command runs and finds Audelin where the binding looks (the
// program's real folder), and the desktop entry and AppStream metainfo pass their
// validators.
#include "tests/support/sf2_writer.h"
#include "tests/support/test_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Install : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char Template[] = "/tmp/zorimvel-install.XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Root = Template;
    InstallLog = (Root / "install.log").string();
    InstallOk = std::system(("DESTDIR='" + (Root / "dest").string() + "' '" ZORIMVEL_CMAKE_COMMAND "' --install '" +
                             std::string(ZORIMVEL_BINARY_DIR) + "' --prefix /usr >'" + InstallLog + "' 2>&1")
                                .c_str()) == 0;
    Prefix = Root / "dest/usr";
  }
  static void TearDownTestSuite() {
    std::error_code Ignored;
    fs::remove_all(Root, Ignored);
  }
  void SetUp() override { ASSERT_TRUE(InstallOk) << "cmake --install failed; see " << InstallLog; }

  static inline fs::path Root, Prefix;
  static inline std::string InstallLog;
  static inline bool InstallOk = false;
};

TEST_F(Install, EveryFileIsInItsStandardPlace) {
  const char* Files[] = {
      "bin/zorimvel",
      "share/applications/org.zorimvel.Zorimvel.desktop",
      "share/metainfo/org.zorimvel.Zorimvel.metainfo.xml",
      "share/icons/hicolor/scalable/apps/zorimvel.svg",
      "share/icons/hicolor/16x16/apps/zorimvel.png",
      "share/icons/hicolor/48x48/apps/zorimvel.png",
      "share/icons/hicolor/256x256/apps/zorimvel.png",
      "share/zorimvel/Whats new.txt",
      "share/zorimvel/translations/update_it.qm",
      "share/zorimvel/translations/update_es.qm",
      "share/zorimvel/translations/update_de.qm",
      "share/zorimvel/translations/update_zh_CN.qm",
      "share/zorimvel/translations/overrides_it.qm",
      "share/zorimvel/translations/overrides_es.qm",
      "share/zorimvel/translations/overrides_de.qm",
      "share/zorimvel/translations/overrides_zh_CN.qm",
  };
  for (const char* File : Files) EXPECT_TRUE(fs::is_regular_file(Prefix / File)) << File;
  // Nothing escaped the prefix (the link in bin/ is relative, so it resolves inside DESTDIR).
  EXPECT_EQ(std::distance(fs::directory_iterator(Root / "dest"), fs::directory_iterator()), 1);
}

TEST_F(Install, CommandRunsAndFindsAudelinInTheProgramsFolder) {
  const fs::path Command = Prefix / "bin/zorimvel";
  ASSERT_TRUE(fs::is_symlink(Command));
  ASSERT_TRUE(fs::symlink_status(Command).type() == fs::file_type::symlink);
  EXPECT_TRUE(fs::read_symlink(Command).is_relative());
  // The binding loads libaudelin.so from the folder of /proc/self/exe, which is where the
  // link leads.
  const fs::path Program = fs::canonical(Command);
  EXPECT_TRUE(fs::is_regular_file(Program.parent_path() / "libaudelin.so")) << Program;
  // lib/zorimvel/, or lib/<arch>/zorimvel/ when the build was configured for /usr.
  EXPECT_EQ(Program.parent_path().filename(), "zorimvel");
  EXPECT_EQ(*fs::relative(Program, fs::canonical(Prefix)).begin(), "lib") << Program;

  const std::string Bank = (Root / "tone.sf2").string();
  ToneBank().WriteFile(Bank);
  const std::string Out = (Root / "presets.txt").string();
  ASSERT_EQ(std::system(("'" + Command.string() + "' presets '" + Bank + "' >'" + Out + "' 2>&1").c_str()), 0);
  EXPECT_GT(fs::file_size(Out), 0u);
}

TEST_F(Install, DesktopEntryPassesDesktopFileValidate) {
  REQUIRE_TEST_RESOURCE(HaveTool("desktop-file-validate"), "desktop-file-validate (desktop-file-utils)");
  const std::string Entry = (Prefix / "share/applications/org.zorimvel.Zorimvel.desktop").string();
  EXPECT_TRUE(CommandSucceeds("test -z \"$(desktop-file-validate '" + Entry + "' 2>&1)\""))
      << "desktop-file-validate " << Entry << " reports problems";
}

TEST_F(Install, MetainfoPassesAppstreamValidation) {
  REQUIRE_TEST_RESOURCE(HaveTool("appstreamcli"), "appstreamcli (appstream)");
  const std::string Metainfo = (Prefix / "share/metainfo/org.zorimvel.Zorimvel.metainfo.xml").string();
  EXPECT_TRUE(CommandSucceeds("appstreamcli validate --no-net '" + Metainfo + "'"))
      << "appstreamcli validate --no-net " << Metainfo << " fails";
}

}  // namespace
