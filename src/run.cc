// The run: find every save, then back up and rewrite each in turn; report what was not done.

#include <exception>
#include <map>
#include <new>
#include <string>

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view save_file_pattern_text =
    "^(?!SaveGameInfo)(?![\\s\\S]*(_old|\\.vdf|\\.bak)$)[\\s\\S]+$";

class run_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "strip-user-ids"; }
  std::string message(int reason) const override {
    switch (static_cast<run_error>(reason)) {
      case run_error::another_run:
        return "another run of strip-user-ids is working on this folder";
      case run_error::backup_read_only:
        return "its backup is read-only";
      case run_error::backup_in_use:
        return "another program has its backup open";
      case run_error::save_in_use:
        return "another program has locked it; close the game and run again";
      case run_error::save_changed:
        return "another program changed it after its backup was made; close the game and run "
               "again";
      case run_error::backup_is_the_save:
        return "its backup path leads to the save itself";
      case run_error::backup_is_other_save:
        return "its backup path is another save";
    }
    return "unknown reason";
  }
};

native_string message(std::string_view text) {
  return native_text("strip-user-ids: ") + native_text(text);
}

native_string quoted(const fs::path& path) {
  return native_text("'") + path.native() + native_text("'");
}

// The operation a failure names. filesystem_error keeps it only inside its texts: the text of its
// system_error part is the operation, ": " and the error's message.
std::string operation_of(const fs::filesystem_error& failure) {
  std::string text = failure.std::system_error::what();
  std::string suffix = ": " + failure.code().message();
  if (text.size() >= suffix.size() && text.ends_with(suffix))
    text.resize(text.size() - suffix.size());
  return text;
}

// How a failure's second path reads after the first. Writing a save fails with the save first and
// its backup, which holds the original, second; backing up fails with the backup first and the
// save, still as it was, second.
std::string_view second_path_text(std::string_view operation) {
  if (operation == "copy_file") return " to ";
  if (operation == "write") return "; its original is in ";
  return "; the save is as it was: ";
}

// "strip-user-ids: operation: reason: 'path'", and the second path when there is one.
native_string describe(const fs::filesystem_error& failure) {
  std::string operation = operation_of(failure);
  native_string line = message(operation) + native_text(": ") + error_text(failure.code());
  if (!failure.path1().empty()) line += native_text(": ") + quoted(failure.path1());
  if (!failure.path2().empty())
    line += native_text(second_path_text(operation)) + quoted(failure.path2());
  return line;
}

// "strip-user-ids: operation, save left as it was: reason: 'save'", and the other file.
native_string describe(const fs::path& save, const left_as_it_was& left) {
  native_string line = message(left.operation) + native_text(", save left as it was: ") +
                       error_text(left.error) + native_text(": ") + quoted(save);
  if (!left.other.empty()) {
    bool other_save = left.error == run_error::backup_is_other_save;
    line += native_text(other_save ? "; the other save: " : "; its backup, kept as it is: ") +
            quoted(left.other);
  }
  return line;
}

// The place in the list of each save, by the identity of the file it leads to.
using save_index = std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t>;

// Whether the backup path of `save` leads to a listed save, itself included: making its backup
// would replace that file.
left_as_it_was check_backup_path(const fs::path& save, const std::vector<fs::path>& list,
                                 const save_index& saves) {
  fs::path backup = save;
  backup += native_text(".bak");
  file_status found, own;
  if (status_of(backup, found)) return {};
  if (!status_of(save, own) && same_file(own, found))
    return {"back up", run_error::backup_is_the_save, {}};
  auto other = saves.find({found.device, found.index});
  if (other == saves.end()) return {};
  return {"back up", run_error::backup_is_other_save, list[other->second]};
}

}  // namespace

std::error_code make_error_code(run_error reason) {
  static const run_category category;
  return {static_cast<int>(reason), category};
}

const std::basic_regex<fs::path::value_type> save_file_pattern(save_file_pattern_text.begin(),
                                                               save_file_pattern_text.end());

int run() {
  int status = 0;
  try {
    fs::path saves = saves_directory();
    std::error_code error;
    file lock = lock_folder(saves, error);
    if (error == std::errc::device_or_resource_busy)
      throw fs::filesystem_error("lock", saves, run_error::another_run);
    if (error)
      throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator",
                                 saves, error);
    std::vector<fs::path> list = find_save_files(saves);
    remove_unfinished_backups(saves);
    save_index by_identity;
    for (std::size_t i = 0; i < list.size(); ++i) {
      file_status identity;
      if (!status_of(list[i], identity))
        by_identity.emplace(std::pair(identity.device, identity.index), i);
    }
    for (const fs::path& save : list) {
      left_as_it_was left = check_backup_path(save, list, by_identity);
      if (!left.error) left = strip_user_id(save);
      if (left.error) {
        print_line(describe(save, left));
        status = 2;
      }
    }
  } catch (const fs::filesystem_error& failure) {
    print_line(describe(failure));
    status = 1;
  } catch (const std::bad_alloc&) {
    print_line(message("out of memory"));
    status = 1;
  } catch (const std::exception& failure) {
    print_line(message(failure.what()));
    status = 1;
  } catch (...) {
    print_line(message("unexpected failure"));
    status = 1;
  }
  if (status != 0) wait_if_console_is_own();
  return status;
}
