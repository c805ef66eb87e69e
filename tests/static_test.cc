// The download for Linux: the program needs nothing of the system it runs on, not even a C
// library, and does there what it does everywhere.

#include <elf.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace {

TEST(Static, ProgramAsksForNoLibraryAndNoLoader) {
  std::string image = read_bytes(program_path());
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, image.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
    EXPECT_NE(segment.p_type, static_cast<Elf64_Word>(PT_INTERP)) << "the program names a loader";
    if (segment.p_type != PT_DYNAMIC) continue;
    for (std::size_t at = segment.p_offset;
         at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, image.data() + at, sizeof entry);
      EXPECT_NE(entry.d_tag, DT_NEEDED) << "the program needs a shared library";
    }
  }
}

// A user and mount namespace of the test's own, its root a folder that holds nothing but the
// program and a sample profile.
TEST(Static, RunsAloneInAnEmptyRoot) {
  if (!user_namespaces_allowed())
    GTEST_SKIP() << "this system doesn't let a user make a mount namespace";
  temp_folder temp;
  fs::path root = temp.path() / "root";
  fs::path saves = root / "profile" / "AppData" / "Roaming" / "StardewValley" / "Saves";
  const std::string save = "\xef\xbb\xbf<SaveGame><userID>76561198000000001</userID></SaveGame>";
  write_bytes(saves / "Ann_1" / "Ann_1", save);
  write_bytes(saves / "Ann_1" / "SaveGameInfo", save);
  fs::copy_file(program_path(), root / "strip-user-ids");
  fs::permissions(root / "strip-user-ids", fs::perms::owner_all);

  std::string command = "unshare -Urm chroot '" + root.string() +
                        "' /strip-user-ids </dev/null >'" + (temp.path() / "out").string() +
                        "' 2>&1";
  setenv("USERPROFILE", "/profile", 1);
  int status = std::system(command.c_str());
  unsetenv("USERPROFILE");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << ": " << read_bytes(temp.path() / "out");
  EXPECT_EQ(read_bytes(temp.path() / "out"), "");
  EXPECT_EQ(read_bytes(saves / "Ann_1" / "Ann_1"), stripped(save));
  EXPECT_EQ(read_bytes(saves / "Ann_1" / "Ann_1.bak"), save);
  EXPECT_EQ(read_bytes(saves / "Ann_1" / "SaveGameInfo"), save);
  EXPECT_FALSE(fs::exists(saves / "Ann_1" / "SaveGameInfo.bak"));
}

}  // namespace
