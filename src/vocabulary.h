// The program's vocabulary, each word defined once with its text: the operations that messages
// name (a save's steps among them, rewrite.h), the reasons they give and the names of the files
// that the program makes beside a save. The code, the messages, the tests and the tests' fault shim
// all speak it; it needs nothing but the standard library, so that the shim can include it alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// Marks `text` as an English text that is translated where it is shown (translate.h), for the
// template's extraction (scripts/po.py); it is `text` itself, for tables of texts.
#define N_(text) text

// The two programs: the one that empties the user IDs, and the one that puts its backups back.
enum class direction { strip, undo };

// The name of the program of `way`, which starts each of its messages.
constexpr std::string_view program_name(direction way) {
  return way == direction::undo ? "strip-user-ids-undo" : "strip-user-ids";
}

// The operations that messages name, in a player's words: what the program was doing when
// something failed or a save was left as it was.
enum class operation {
  list_saves,        // the saves folder itself
  follow_link,       // the target of a link in the tree
  list_folder,       // a folder below the saves folder
  lock,              // the saves folder, or a save
  remove,            // an earlier run's leftover
  back_up,           // the check of a save's backup path, and of the save against it (read)
  open_for_writing,  // step open (rewrite.h)
  copy_file,         // step copy
  replace_backup,    // steps copy and rename
  mark,              // steps open and rename
  flush,             // steps copy and rename, and the finish
  read,              // step read
  rewrite,           // a save changed by another program, from step copy to step write
  write,             // step write
  close,             // the end of step write: the save closed, once it is done
  finish_rewrite,    // the finish of a marked save
  undo,              // the undo's check of a save against its backup
  finish_undo,       // the finish of a marked save, for the undo
  find_saves,        // the places where the game may keep the saves, none of which is there
  read_libraries,    // a Steam's list of its libraries, libraryfolders.vdf
  find_game,         // the look for the game's processes
};

// Why the program left something as it was, or ended, in the player's words: the errors of the
// program's own category (make_error_code, in reasons.cc), beside the system's; reasons.h says
// what each means to the run.
enum class run_error {
  another_run = 1,
  another_run_above,
  backup_read_only,
  backup_in_use,
  save_in_use,
  save_held,
  save_worked_on,
  save_changed,
  changed_while_copied,
  backup_is_the_save,
  backup_is_other_save,
  backup_shared,
  backup_spelt_otherwise,
  save_not_a_file,
  copy_incomplete,
  changed_while_written,
  changed_since_stopped,
  rewrite_cut_short,
  mark_not_own,
  backup_not_a_file,
  backup_name_too_long,
  not_the_rewrite,
  not_a_library_list,
  no_saves_folder,
  backup_is_a_folder,
  save_mapped,
  lease_ran_out,
  compressed,
  save_read_only,
  folder_refuses_files,
  saves_is_a_file,
  library_not_there,
};

// The joints that the code puts between the parts of a message or a list, texts of their own so
// that a language joins with its own separators (Japanese "、", Chinese "；").
// TRANSLATORS: between a reason and what it means to the player ("its backup is a folder; move it
// away and run again"); a separator alone: ", ", "; ", "、", "，" or "；".
inline constexpr std::string_view clause_joint = N_("; ");
// TRANSLATORS: between the items of a list of quoted folders ("'/home/ann/a', '/home/ann/b'"); a
// separator alone: ", ", "; ", "、", "，" or "；".
inline constexpr std::string_view list_joint = N_(", ");

// Each word beside its text, in the order of its enum.
template <typename Word>
using word_texts = std::pair<Word, std::string_view>;

inline constexpr word_texts<operation> operation_texts[] = {
    {operation::list_saves, N_("list the saves folder")},
    {operation::follow_link, N_("follow a link")},
    {operation::list_folder, N_("list a folder")},
    {operation::lock, N_("lock")},
    {operation::remove, N_("remove")},
    {operation::back_up, N_("back up")},
    {operation::open_for_writing, N_("open for writing")},
    {operation::copy_file, N_("back up")},
    {operation::replace_backup, N_("replace backup")},
    {operation::mark, N_("mark")},
    {operation::flush, N_("flush")},
    {operation::read, N_("read")},
    {operation::rewrite, N_("rewrite")},
    {operation::write, N_("write")},
    {operation::close, N_("close")},
    {operation::finish_rewrite, N_("finish rewrite")},
    {operation::undo, N_("undo")},
    {operation::finish_undo, N_("finish undo")},
    {operation::find_saves, N_("find the saves")},
    {operation::read_libraries, N_("read Steam's library list")},
    {operation::find_game, N_("look for the game's processes")},
};

// What a reason says happened, and what that means for the player, if anything.
struct reason_text {
  run_error reason;
  std::string_view what;
  std::string_view meaning = {};
};

inline constexpr std::string_view close_the_game = N_("close the game and run again");
// The game was found not running: another program holds the save.
inline constexpr std::string_view close_that_program = N_("close that program, then run again");

// What a marked save that is neither its backup nor a beginning of what was being written leaves
// to the player: both ways on, neither of which loses a byte.
inline constexpr std::string_view both_ways = N_(
    "its backup holds its original: to keep the save as it is now, remove the mark (the next run "
    "then replaces that backup with it); to go back to the original, copy the backup over the "
    "save and remove the mark");

// What a marked save that changed after a run stopped writing it leaves to the player, where
// nothing tells whether it is still the file that the run wrote: its backup holds what the save
// was when that run began, and no more is known.
inline constexpr std::string_view both_ways_then =
    N_("its backup holds the original of the save as it was then: to keep the save as it is now, "
       "remove the mark (the next run then replaces that backup with it); to go back to that "
       "original, copy the backup over the save and remove the mark");

inline constexpr reason_text run_error_texts[] = {
    {run_error::another_run, N_("another run of strip-user-ids is working on this folder")},
    {run_error::another_run_above,
     N_("another run of strip-user-ids is working on a folder that holds this one")},
    {run_error::backup_read_only, N_("its backup is read-only")},
    {run_error::backup_in_use, N_("another program has its backup open")},
    {run_error::save_in_use, N_("another program or another run of strip-user-ids has locked it"),
     close_that_program},
    {run_error::save_held,
     N_("another program holds it open (a sync or backup tool, an editor, Steam)"),
     close_that_program},
    {run_error::save_worked_on, N_("another run of strip-user-ids is working on it")},
    {run_error::save_changed, N_("another program changed it after its backup was made"),
     close_the_game},
    {run_error::changed_while_copied,
     N_("another program changed it while it was copied, and the copy was removed"),
     close_the_game},
    {run_error::backup_is_the_save, N_("its backup path leads to the save itself")},
    {run_error::backup_is_other_save, N_("its backup path is another save")},
    {run_error::backup_shared, N_("its backup path leads to the same file as another save's"),
     N_("that file is kept as it is: move it, with the save whose original it holds, to a folder "
        "of "
        "their own and run again")},
    {run_error::backup_spelt_otherwise,
     N_("its backup path leads to a file of yours whose name differs in letter case only"),
     N_("that file is kept as it is: move it away and run again")},
    {run_error::save_not_a_file, N_("it is no longer a regular file")},
    {run_error::copy_incomplete, N_("the copy is not as long as the save")},
    {run_error::changed_while_written,
     N_("another program wrote to it or replaced it while it was rewritten"), both_ways},
    {run_error::changed_since_stopped, N_("it changed after a run stopped while writing it"),
     both_ways_then},
    {run_error::rewrite_cut_short,
     N_("it is what a write from its backup leaves when it stops before its end, and its mark is "
        "gone"),
     N_("its backup holds its original: to go back to it, copy the backup over the save")},
    {run_error::mark_not_own, N_("what is at its mark's path is no mark of this program's"),
     N_("move it away and run again")},
    {run_error::backup_not_a_file, N_("its backup is not a regular file")},
    {run_error::backup_name_too_long, N_("its backup's name would be too long for the folder")},
    {run_error::not_the_rewrite, N_("it changed since its backup was made"),
     N_("nothing was put back; its backup holds the save of before that run")},
    {run_error::not_a_library_list, N_("it is not a list of Steam libraries"),
     N_("only the library of that Steam's own folder was looked in")},
    {run_error::no_saves_folder, N_("none of the folders where the game keeps saves is there")},
    {run_error::backup_is_a_folder, N_("its backup path is a folder"),
     N_("move it away and run again")},
    {run_error::save_mapped, N_("another program has it mapped into memory"), close_that_program},
    {run_error::lease_ran_out,
     N_("another program waited to open it while it was rewritten for longer than the system lets "
        "it wait, and may have written to it since: it may hold that program's bytes mixed with "
        "the "
        "rewrite's"),
     N_("its backup holds its original: close the game, copy the backup over the save, remove the "
        "mark and run again")},
    {run_error::compressed, N_("it is compressed"),
     N_("its user IDs can't be reached until it is unpacked")},
    {run_error::save_read_only, N_("it is read-only"), N_("make it writable, then run again")},
    {run_error::folder_refuses_files, N_("you have no right to create files in its folder")},
    {run_error::saves_is_a_file, N_("it is a file, not a folder")},
    {run_error::library_not_there,
     N_("its Steam library is not there (an SD card taken out, a drive not mounted?)")},
};

// Whether `table` lists the words of an enum, its entries' `key`, from `first` to `last` in order,
// each once.
template <typename Entry, std::size_t count, typename Word>
constexpr bool in_order(const Entry (&table)[count], Word Entry::*key, Word first, Word last) {
  for (std::size_t i = 0; i < count; ++i)
    if (static_cast<std::size_t>(table[i].*key) != static_cast<std::size_t>(first) + i)
      return false;
  return table[count - 1].*key == last;
}
static_assert(in_order(operation_texts, &word_texts<operation>::first, operation::list_saves,
                       operation::find_game));
static_assert(in_order(run_error_texts, &reason_text::reason, run_error::another_run,
                       run_error::library_not_there));

// The text of `op` in messages.
constexpr std::string_view text_of(operation op) {
  return operation_texts[static_cast<std::size_t>(op)].second;
}

// The English text of `reason` in messages: what happened; what it means.
inline std::string text_of(run_error reason) {
  const reason_text& text = run_error_texts[static_cast<std::size_t>(reason) - 1];
  std::string line(text.what);
  if (!text.meaning.empty()) line.append(clause_joint).append(text.meaning);
  return line;
}

std::error_code make_error_code(run_error reason);
namespace std {
template <>
struct is_error_code_enum<run_error> : true_type {};
}  // namespace std

// How an environment variable that would tell where the saves are is unfit (saves_directory,
// platform.h), in the order of unfit_texts.
enum class unfit { not_set, empty, relative };

inline constexpr std::string_view unfit_texts[] = {N_("is not set"), N_("is empty"),
                                                   N_("is not an absolute path")};

// The environment names no saves folder: on Linux and macOS, with how XDG_CONFIG_HOME and HOME are
// unfit (each {} one of unfit_texts); on Windows, which reads USERPROFILE alone.
inline constexpr std::string_view unfit_environment_text =
    // TRANSLATORS: each {} is one of "is not set", "is empty", "is not an absolute path".
    N_("can't tell where the saves are: USERPROFILE is not set, XDG_CONFIG_HOME {}, HOME {}");
inline constexpr std::string_view no_profile_text =
    N_("can't tell where the saves are: USERPROFILE is not set");

// What a save's path takes on to be the path of its backup.
inline constexpr std::string_view backup_suffix = ".bak";

// Every file of the program's own beside a save is the save's path, own_tag, and own_end: the
// mark is `save` + ".strip-user-ids.bak.bak", the copy `save` + ".strip-user-ids-<pid>.bak.bak".
// The name before the last ".bak" ends in ".bak" too, which no run selects as a save, so that
// such a name is never the backup path of a save.
inline constexpr std::string_view own_tag = ".strip-user-ids";
inline constexpr std::string_view own_end = ".bak.bak";
