// What only Linux can show: a real full disk, in a user and mount namespace of the test's own;
// another program's lease.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Lease, AnotherProgramsLeaseIsSaidToBeAnotherProgramsAndTheRunGoesOn) {
  // A file server (Samba, nfsd) leases the files that its clients have open; a run of this
  // program holds its save's flock with its lease, which this holder has not.
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "A_1" / "A_1", other = saves / "B_2" / "B_2";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  // The lease's break is told by SIGIO, whose default would end the test.
  signal(SIGIO, SIG_IGN);
  int held = open(save.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fcntl(held, F_SETLEASE, F_RDLCK), 0) << "no lease on " << save;
  program_run result = plain_run(temp.path(), temp.path());
  close(held);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: open for writing, save left as it was: another program holds it "
            "open; close the game and run again: '" +
                save.string() + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(other), "<userID />");
}

}  // namespace
