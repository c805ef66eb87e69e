// What only Linux can show: a real full disk, in a user and mount namespace of the test's own;
// another program's lease, in the test's folder and on a btrfs subvolume; a folder that folds
// letter case, as a FAT card does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "find_save_files.h"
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

// A file system image of the test's own, `type`, made by `make` and mounted on a loop device
// (root only); `why_not` says why not, where it isn't.
struct mounted_image {
  fs::path image, at;
  std::string why_not;
  mounted_image(const fs::path& temp, const std::string& type, const std::string& make,
                const std::string& package)
      : image(temp / (type + ".img")), at(temp / type) {
    if (geteuid() != 0) {
      why_not = "a loop device is mounted only by root; scripts/test runs this case as root";
      return;
    }
    std::string tool = make.substr(0, make.find(' '));
    if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0) {
      why_not = "no " + tool + " (Debian's " + package + ") here";
      return;
    }
    fs::create_directories(at);
    std::string command = "truncate -s 128M '" + image.string() + "' && " + make + " '" +
                          image.string() + "' >/dev/null && mount -t " + type + " -o loop '" +
                          image.string() + "' '" + at.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      why_not = "this kernel can't mount a " + type + " image (no " + type + ", no loop device)";
  }
  ~mounted_image() {
    if (why_not.empty()) (void)std::system(("umount -l '" + at.string() + "'").c_str());
  }
};

// A subvolume of a btrfs image: stat names its files by the subvolume's own device number, and
// /proc/locks by the file system's.
struct btrfs_subvolume {
  mounted_image mounted;
  fs::path at;
  std::string why_not;
  explicit btrfs_subvolume(const fs::path& temp)
      : mounted(temp, "btrfs", "mkfs.btrfs -q", "btrfs-progs"),
        at(mounted.at / "subvolume"),
        why_not(mounted.why_not) {
    if (!why_not.empty()) return;
    if (std::system(("btrfs subvolume create '" + at.string() + "' >/dev/null").c_str()) != 0)
      why_not = "btrfs made no subvolume";
  }
};

// Skips the case where `why_not` says that its file system can't be had; where the suite runs as
// root (as scripts/test runs the mounted cases) with STRIP_USER_IDS_STRICT set, that is a failure.
#define SKIP_UNLESS_MOUNTED(why_not)                                      \
  if (!(why_not).empty()) {                                               \
    if (geteuid() == 0 && std::getenv("STRIP_USER_IDS_STRICT"))           \
      ADD_FAILURE() << (why_not) << ", and STRIP_USER_IDS_STRICT is set"; \
    GTEST_SKIP() << (why_not);                                            \
  }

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
    SKIP_UNLESS_MOUNTED(btrfs->why_not);
    profile = btrfs->at;
  }
  fs::path saves = saves_in_config(profile);
  auto [save, other] = two_saves(saves);
  // The lease's break is told by SIGIO, whose default would end the test.
  signal(SIGIO, SIG_IGN);
  int held = open(save.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fcntl(held, F_SETLEASE, F_RDLCK), 0) << "no lease on " << save;
  program_run result = plain_run(profile, temp.path());
  close(held);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(
      result.err,
      "strip-user-ids: open for writing, save left as it was: another program holds it "
      "open (a sync or backup tool, an editor, Steam); close that program, then run again: '" +
          save.string() + "'\n");
  EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(other), "<userID />");
}

INSTANTIATE_TEST_SUITE_P(Places, AnotherProgramsLease, testing::ValuesIn(lease_places),
                         case_name());

// The folder `under` seen at `at` through a FUSE file system of the test's own
// (tests/casefold_fs.py), which folds letter case as a FAT card does and keeps the names as
// written, as long as it lives; `why_not` says why not, where it can't be mounted.
struct case_folding_folder {
  fs::path at;
  std::string why_not;
  case_folding_folder(const fs::path& under, const fs::path& at) : at(at) {
    if (std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0) {
      why_not = "no fusepy (Debian's python3-fusepy) here";
      return;
    }
    fs::create_directories(under);
    fs::create_directories(at);
    fs::path err = fs::path(under).replace_filename("casefold_fs.err");
    std::string command = "/usr/bin/python3 '" CASEFOLD_FS_PATH "' '" + under.string() + "' '" +
                          at.string() + "' 2>'" + err.string() + "'";
    if (std::system(command.c_str()) != 0)
      why_not =
          "the case-folding FUSE file system can't mount a folder here (/dev/fuse closed to "
          "this user?): " +
          read_bytes(err);
  }
  ~case_folding_folder() {
    if (!why_not.empty()) return;
    std::string command =
        "fusermount -u -z '" + at.string() + "' 2>/dev/null || umount -l '" + at.string() + "'";
    (void)std::system(command.c_str());
  }
};

TEST(CaseFoldingFolder, PlayersFileAtTheBackupPathInAnotherCaseIsNamedAndNeitherFileTouched) {
  // A FAT card (the Steam Deck's, say) folds letter case: Ann_1's backup path Ann_1.bak opens
  // the player's Ann_1.BAK, which is no save either. Both programs leave both files, and name it.
  temp_folder temp;
  case_folding_folder card(temp.path() / "under", temp.path() / "card");
  SKIP_UNLESS_MOUNTED(card.why_not);
  fs::path saves = saves_in_config(card.at);
  fs::path save = saves / "Ann_1" / "Ann_1", other = saves / "Ann_1" / "Ann_1.BAK";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  ASSERT_TRUE(folds_letter_case(save));
  for (bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "run");
    program_run result = undo ? plain_undo(card.at, temp.path()) : plain_run(card.at, temp.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, spelt_otherwise_line(undo, save, other));
    EXPECT_EQ(read_bytes(save), "<userID>1</userID>");
    EXPECT_EQ(read_bytes(other), "<userID>2</userID>");
    EXPECT_EQ(names_in(save.parent_path()), sorted({"Ann_1", "Ann_1.BAK"}));
  }
}

TEST(CaseFoldingFolder, FolderThatTellsCaseApartKeepsTheCaseSensitiveMatch) {
  // Here Ann_1.BAK is a save of its own, as ever, and Ann_1's backup path is free.
  temp_folder temp;
  fs::path saves = saves_in_config(temp.path());
  fs::path save = saves / "Ann_1" / "Ann_1", other = saves / "Ann_1" / "Ann_1.BAK";
  write_bytes(save, "<userID>1</userID>");
  write_bytes(other, "<userID>2</userID>");
  ASSERT_FALSE(folds_letter_case(save));
  EXPECT_TRUE(find_save_files(saves).spelt_otherwise.empty());
  program_run result = plain_run(temp.path(), temp.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(save), "<userID />");
  EXPECT_EQ(read_bytes(other), "<userID />");
  EXPECT_EQ(read_bytes(fs::path(save) += ".bak"), "<userID>1</userID>");
  EXPECT_EQ(read_bytes(fs::path(other) += ".bak"), "<userID>2</userID>");
}

}  // namespace
