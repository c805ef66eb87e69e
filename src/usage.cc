// The answers to a command line: the version, the help, the refusal.

#include "usage.h"

#include <string>

#include "messages.h"
#include "report.h"
#include "saves_folders.h"
#include "translate.h"

namespace {

// The lines of the help: what the program does, where it looks, how to undo it, and how to choose
// another folder.
void print_help(direction way) {
  if (way == direction::undo) {
    print_output_line(
        said("Puts back the originals that strip-user-ids kept beside your saves as <save>.bak, "
             "where a save is still what strip-user-ids made of it."));
  } else {
    print_output_line(
        said("Empties the user IDs that Stardew Valley records in your saves, and changes nothing "
             "else in them."));
  }
  // The folders that a run would look in, those not there among them; where the environment
  // can't tell, why.
  saves_folders where;
  native_string named;
  std::size_t count = 1;
  if (std::error_code error = find_saves_folders(where)) {
    named = error_text(error);
  } else {
    count = where.folders.size();
    for (std::size_t i = 0; i < count; ++i)
      named += (i == 0 ? native_string() : native_text(translated(list_joint))) +
               quoted(where.folders[i]);
  }
  print_output_line(filled(counted("Saves folder: {}", "Saves folders: {}", count), {named}));
  if (way == direction::undo)
    print_output_line(said("To empty the user IDs again, run strip-user-ids."));
  else
    print_output_line(
        said("Each original stays by its save as <save>.bak; strip-user-ids-undo restores it."));
  print_output_line(
      said("It takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
           "README."));
}

}  // namespace

asked what_is_asked(const std::vector<native_string>& arguments) {
  if (arguments.empty()) return asked::run;
  if (arguments.size() > 1) return asked::refused;
  const native_string& only = arguments.front();
  if (only == native_text("--version")) return asked::version;
  if (only == native_text("--help") || only == native_text("-h") || is_system_help_switch(only))
    return asked::help;
  return asked::refused;
}

int answer(asked what, const std::vector<native_string>& arguments, direction way) {
  if (what == asked::version) {
    print_output_line(native_text(program_name(way)) + native_text(" " PROGRAM_VERSION));
    return 0;
  }
  if (what == asked::help) {
    print_help(way);
    return 0;
  }
  // A file dropped on the program in Explorer arrives as its argument, in a console of its own.
  std::string_view why =
      console_is_own()
          ? N_("takes no arguments: drop nothing on it; double-click it (to choose another saves "
               "folder, see \"Where it looks\" in the README)")
          : N_("takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
               "README");
  print_line(message(translated(why), way) + native_text(": ") +
             quoted(std::filesystem::path(arguments.front())));
  return 1;
}
