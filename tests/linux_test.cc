// What only Linux can show: a real full disk, in a user and mount namespace of the test's own;
// another program's lease, in the test's folder and on a btrfs subvolume.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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

// A btrfs image of the test's own, mounted (loop devices: root only) with a subvolume in it, whose
// files stat names by the subvolume's own device number, and /proc/locks by the file system's.
struct btrfs_subvolume {
  fs::path image, mounted, at;
  std::string why_not;  // empty where it is mounted
  explicit btrfs_subvolume(const fs::path& temp)
      : image(temp / "btrfs.img"), mounted(temp / "btrfs"), at(mounted / "subvolume") {
    if (geteuid() != 0) {
      why_not = "a loop device is mounted only by root; scripts/test runs this case as root";
      return;
    }
    if (std::system("command -v mkfs.btrfs >/dev/null") != 0) {
      why_not = "no mkfs.btrfs (Debian's btrfs-progs) here";
      return;
    }
    fs::create_directories(mounted);
    std::string command = "truncate -s 128M '" + image.string() + "' && mkfs.btrfs -q '" +
                          image.string() + "' >/dev/null && mount -o loop '" + image.string() +
                          "' '" + mounted.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      why_not = "this kernel can't mount a btrfs image (no btrfs, no loop device)";
      return;
    }
    command = "btrfs subvolume create '" + at.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) why_not = "btrfs made no subvolume";
  }
  ~btrfs_subvolume() {
    if (why_not.empty() || fs::exists(at))
      (void)std::system(("umount -l '" + mounted.string() + "' 2>/dev/null").c_str());
  }
};

// Where another program's lease is: in the test's folder, or on a btrfs subvolume.
struct lease_place {
  std::string name;
  bool on_btrfs;
};

std::string row_name(const lease_place& c) { return c.name; }
void PrintTo(const lease_place& c, std::ostream* out) { *out << c.name; }

const lease_place lease_places[] = {{"TestFolder", false}, {"BtrfsSubvolume", true}};

class AnotherProgramsLease : public testing::TestWithParam<lease_place> {};

TEST_P(AnotherProgramsLease, IsSaidToBeAnotherProgramsAndTheRunGoesOn) {
  // A file server (Samba, nfsd) leases the files that its clients have open; a run of this
  // program holds its save's flock with its lease, which this holder has not.
  temp_folder temp;
  std::optional<btrfs_subvolume> btrfs;
  fs::path profile = temp.path();
  if (GetParam().on_btrfs) {
    btrfs.emplace(temp.path());
    if (!btrfs->why_not.empty()) {
      // Where the suite runs as root, as the FUSE case does, this case must run.
      if (geteuid() == 0 && std::getenv("STRIP_USER_IDS_STRICT"))
        ADD_FAILURE() << btrfs->why_not << ", and STRIP_USER_IDS_STRICT is set";
      GTEST_SKIP() << btrfs->why_not;
    }
    profile = btrfs->at;
  }
  fs::path saves = saves_in_config(profile);
  fs::path save = saves / "A_1" / "A_1", other = saves / "B_2" / "B_2";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  // The lease's break is told by SIGIO, whose default would end the test.
  signal(SIGIO, SIG_IGN);
  int held = open(save.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fcntl(held, F_SETLEASE, F_RDLCK), 0) << "no lease on " << save;
  program_run result = plain_run(profile, temp.path());
  close(held);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "strip-user-ids: open for writing, save left as it was: another program holds it "
            "open; close the game and run again: '" +
                save.string() + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(other), "<userID />");
}

INSTANTIATE_TEST_SUITE_P(Places, AnotherProgramsLease, testing::ValuesIn(lease_places),
                         case_name());

}  // namespace
