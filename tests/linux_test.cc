// What only Linux can show: a real full disk, in a user and mount namespace of the test's own.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "test_support.h"

namespace {

// A real full disk: a small file system mounted in a user and mount namespace of the test's own.
TEST(FullDisk, DuringTheCopyLeavesTheSaveAndThePreviousBackupWhole) {
  if (!user_namespaces_allowed())
    GTEST_SKIP() << "this system doesn't let a user make a mount namespace";
  temp_folder temp;
  std::string original(120'000, 'x');
  original += "<userID>1</userID>";
  write_bytes(temp.path() / "original", original);
  write_bytes(temp.path() / "previous", std::string(40'000, 'p'));
  fs::create_directories(temp.path() / "mnt");
  setenv("T", temp.path().c_str(), 1);
  setenv("PROGRAM", PROGRAM_PATH, 1);
  const char* script =
      "unshare -Urm sh -c '"
      "mount -t tmpfs -o size=192k tmpfs \"$T/mnt\" || exit 99; "
      "s=\"$T/mnt/AppData/Roaming/StardewValley/Saves/A_1\"; mkdir -p \"$s\"; "
      "cp \"$T/original\" \"$s/A_1\"; cp \"$T/previous\" \"$s/A_1.bak\"; "
      "USERPROFILE=\"$T/mnt\" \"$PROGRAM\" 2>\"$T/err\" </dev/null; echo $? >\"$T/status\"; "
      "cp \"$s/A_1\" \"$T/save_after\"; cp \"$s/A_1.bak\" \"$T/backup_after\"; "
      "ls \"$s\" >\"$T/names\"'";
  int status = std::system(script);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string err = read_bytes(temp.path() / "err");
  EXPECT_EQ(read_bytes(temp.path() / "status"), "1\n");
  EXPECT_EQ(err.rfind("strip-user-ids: back up: No space left on device: ", 0), 0u) << err;
  EXPECT_EQ(read_bytes(temp.path() / "save_after"), original);
  EXPECT_EQ(read_bytes(temp.path() / "backup_after"), std::string(40'000, 'p'));
  EXPECT_EQ(read_bytes(temp.path() / "names"), "A_1\nA_1.bak\n");
}

}  // namespace
