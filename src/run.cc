// The run: find every save, then back up and rewrite each in turn; report what was not done.

#include <exception>
#include <new>
#include <string>

#include "platform.h"
#include "strip_user_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view save_file_pattern_text =
    "^(?!SaveGameInfo)(?!.*(_old|\\.vdf|\\.bak)$).+$";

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

}  // namespace

const std::basic_regex<fs::path::value_type> save_file_pattern(save_file_pattern_text.begin(),
                                                               save_file_pattern_text.end());

int run() {
  int status = 0;
  try {
    for (const fs::path& save : find_save_files(saves_directory())) {
      if (std::error_code error = strip_user_id(save)) {
        print_line(message("open for writing, save left as it was: ") + error_text(error) +
                   native_text(": ") + quoted(save));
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
