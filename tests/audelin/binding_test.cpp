// Binding Audelin at run time: which files are accepted, what gets bound, and that a
// refused file leaves nothing loaded.
#include "platform/audelin_binding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string BuildFolder = ZORIMVEL_BINARY_DIR;

class AudelinBindingTest : public ::testing::Test {
protected:
  void TearDown() override { FreeAudelinLibrary(); }
};

void ExpectNothingBound() {
  const TAudelinEntryPoints& Api = AudelinEntryPoints();
  EXPECT_FALSE(AudelinLibraryLoaded());
  EXPECT_EQ(Api.wasapi_open, nullptr);
  EXPECT_EQ(Api.wasapi_idle, nullptr);
  EXPECT_EQ(Api.wasapi_close, nullptr);
  EXPECT_EQ(Api.wasapi_start, nullptr);
  EXPECT_EQ(Api.wasapi_stop, nullptr);
  EXPECT_EQ(Api.wasapi_reset, nullptr);
  EXPECT_EQ(Api.wasapi_GetEndpointName, nullptr);
}

TEST_F(AudelinBindingTest, RealLibraryBindsAllSevenAndFreesThem) {
  ASSERT_TRUE(LoadAudelinLibraryFrom(BuildFolder));
  const TAudelinEntryPoints& Api = AudelinEntryPoints();
  EXPECT_TRUE(AudelinLibraryLoaded());
  EXPECT_NE(Api.wasapi_open, nullptr);
  EXPECT_NE(Api.wasapi_idle, nullptr);
  EXPECT_NE(Api.wasapi_close, nullptr);
  EXPECT_NE(Api.wasapi_start, nullptr);
  EXPECT_NE(Api.wasapi_stop, nullptr);
  EXPECT_NE(Api.wasapi_reset, nullptr);
  EXPECT_NE(Api.wasapi_GetEndpointName, nullptr);
  // A null handle is refused by every function instead of crashing the caller.
  EXPECT_EQ(Api.wasapi_idle(nullptr, [](int32_t, void*, int32_t) {}), 0);
  EXPECT_EQ(Api.wasapi_start(nullptr), AUDELIN_FAILED);
  EXPECT_EQ(Api.wasapi_reset(nullptr), AUDELIN_FAILED);
  Api.wasapi_close(nullptr);

  FreeAudelinLibrary();
  ExpectNothingBound();
}

// The test program lives in the build folder beside libaudelin.so, as the program does.
TEST_F(AudelinBindingTest, ProgramFolderIsTheFolderOfTheExecutable) {
  EXPECT_EQ(ProgramFolder(), BuildFolder + "/");
  EXPECT_TRUE(LoadAudelinLibrary());
  EXPECT_TRUE(AudelinLibraryLoaded());
}

TEST_F(AudelinBindingTest, RefusedFilesLeaveNothingLoaded) {
  const std::string Refused[] = {
      BuildFolder + "/no such folder",          // no file at all
      BuildFolder + "/audelin_without_idle",    // one of the six playing functions missing
  };
  for (const std::string& Folder : Refused) {
    SCOPED_TRACE(Folder);
    EXPECT_FALSE(LoadAudelinLibraryFrom(Folder));
    ExpectNothingBound();
  }
}

TEST_F(AudelinBindingTest, MissingEndpointNamesAreAllowed) {
  ASSERT_TRUE(LoadAudelinLibraryFrom(BuildFolder + "/audelin_without_name"));
  EXPECT_NE(AudelinEntryPoints().wasapi_idle, nullptr);
  EXPECT_EQ(AudelinEntryPoints().wasapi_GetEndpointName, nullptr);
}

TEST_F(AudelinBindingTest, SecondLoadKeepsTheFirstLibrary) {
  ASSERT_TRUE(LoadAudelinLibraryFrom(BuildFolder));
  const TAudelinOpen First = AudelinEntryPoints().wasapi_open;
  EXPECT_TRUE(LoadAudelinLibraryFrom(BuildFolder + "/audelin_without_name"));
  EXPECT_EQ(AudelinEntryPoints().wasapi_open, First);
  EXPECT_NE(AudelinEntryPoints().wasapi_GetEndpointName, nullptr);
}

}  // namespace
