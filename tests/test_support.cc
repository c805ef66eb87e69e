#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "outcome.h"
#include "own_files.h"
#include "rewrite.h"
#include "scan.h"

namespace {

// Gives the owner every right on `path` and, for a folder, on everything below it, so that it can
// be removed.
void make_removable(const fs::path& path) {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                  ignored);
  if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ignored))
    make_removable(entry.path());
}

}  // namespace

temp_folder::temp_folder() {
  std::random_device random;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("strip-user-ids-test-" + std::to_string(random()) + std::to_string(random()));
    if (fs::create_directory(path_)) break;
  }
}

temp_folder::~temp_folder() {
  make_removable(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "can't read " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_save_and_backup(const fs::path& save, std::string_view bytes,
                           std::string_view backup_bytes) {
  write_bytes(save, bytes);
  write_bytes(fs::path(save) += native(".bak"), backup_bytes);
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "can't write " << path;
}

save_outcome strip_one(const fs::path& save) {
  std::vector<leftover_kept> kept;
  save_buffers buffers;
  bool mark_outgrown = false;
  save_outcome outcome = strip_user_id(save, {}, kept, buffers, mark_outgrown);
  EXPECT_TRUE(kept.empty()) << "kept " << kept.front().path << ": " << kept.front().error.message();
  return outcome;
}

std::string stripped(std::string_view content) {
  std::string out;
  replace_user_ids(content, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string mark_outgrown_line(const fs::path& save, std::string_view program) {
  bool undo = program.ends_with("-undo");
  std::string what =
      undo ? "the mark was removed; its backup holds an older original, and the save, newer, is "
             "handled as one played on"
           : "the mark was removed, and the save, newer, is handled as one played on: backed up "
             "anew, in place of the older original";
  return std::string(program) + ": " + (undo ? "finish undo" : "finish rewrite") +
         ": the save is another file than the one that a run stopped while writing, and that its "
         "mark was made for: " +
         what + ": " + shown(save) + "\n";
}

std::vector<fs::path> sorted(std::vector<fs::path> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string shown(const fs::path& path) {
  char quote = sizeof(fs::path::value_type) == 2 ? '"' : '\'';
  std::string text(1, quote);
  text += utf8(path);
  text += quote;
  return text;
}
