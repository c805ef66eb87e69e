// The operating-system services the program needs: platform-posix.cc (Linux, macOS) and
// platform-win32.cc (Windows), over which platform.cc writes what both share. Every call that can
// fail returns the system's error code, empty on success; what it produces comes back through an
// out-parameter that holds only on success. A few calls map a system code to a std::errc that the
// caller tells apart, and say so. Nothing here words an error for the player: a category of the
// platform's own says itself in English (message()), and error_text (messages.h) translates.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vocabulary.h"

// Text in the platform's own path encoding: bytes on POSIX, UTF-16 on Windows.
using native_string = std::filesystem::path::string_type;

// The system's handle of an open file, and the value that stands for none.
#ifdef _WIN32
using file_t = void*;  // a HANDLE
inline file_t const no_file = reinterpret_cast<file_t>(static_cast<std::intptr_t>(-1));
#else
using file_t = int;  // a descriptor
inline constexpr file_t no_file = -1;
#endif

// An open file, closed when destroyed. A close error is lost there: call close_file to see it.
class file {
 public:
  file() = default;
  explicit file(file_t handle) : handle_(handle) {}
  file(file&& other) noexcept : handle_(other.release()) {}
  file& operator=(file&& other) noexcept;
  ~file();

  bool is_open() const { return handle_ != no_file; }
  file_t handle() const { return handle_; }
  file_t release();

 private:
  file_t handle_ = no_file;
};

// The form of `path` that the system's calls get: on POSIX the path itself; on Windows its
// absolute `\\?\` form (`\\?\UNC\` for a share), in which every name is taken as it is
// spelled ("Farm.", "trsp ") and a path may be of any length. A relative or drive-relative path
// is resolved against the current folder and drive; forward and doubled separators become one
// backslash, and "." and ".." are resolved, as Windows does with a plain path; the names
// themselves are kept as they are.
native_string system_path(const native_string& path);

// The folder where the game keeps the current user's saves, as the environment tells it. When it
// doesn't, an error of the environment's own category (unfit_environment_of), whose message() says
// in English which variables are missing or unfit.
[[nodiscard]] std::error_code saves_directory(std::filesystem::path& saves);

// Why the environment names no saves folder: USERPROFILE is not set and, on Linux and macOS, how
// XDG_CONFIG_HOME and HOME are unfit (Windows reads USERPROFILE alone: `others_read` false).
struct unfit_environment {
  bool others_read = false;
  unfit config = unfit::not_set, home = unfit::not_set;
};

// Sets `why` when `error` is saves_directory's own; false for any other error.
bool unfit_environment_of(std::error_code error, unfit_environment& why);

// Sets `home` to the user's home folder where the game may keep this user's saves in more than one
// place (saves_folders.h): on Linux, when USERPROFILE is not set and XDG_CONFIG_HOME names no
// folder of its own (unset, empty, not absolute, or ~/.config itself). Leaves it empty otherwise,
// and on Windows and macOS: saves_directory then names the only folder.
void home_of_every_saves_folder(std::filesystem::path& home);

// On Windows, where USERPROFILE is this user's profile folder (FOLDERID_Profile, by file
// identity): the saves folders below the roaming application data folder (FOLDERID_RoamingAppData,
// %APPDATA%, which a redirected AppData or a roaming profile moves) and below
// %USERPROFILE%\AppData\Roaming where that is another path, in that order. Empty where
// USERPROFILE names another folder or is not set, where the known folders can't be told, and on
// Linux and macOS: saves_directory then names the only folder.
std::vector<std::filesystem::path> roaming_saves_folders();

// Where a walk of a folder tree failed.
enum class walk_step {
  open_top,      // the folder at the top can't be listed
  entry_status,  // the status of a link's target failed other than with ENOENT (EACCES, ELOOP)
  advance,       // a folder below can't be listed, or its listing failed
};

// Where a walk failed: the step, and the folder or entry concerned.
struct walk_failure {
  walk_step step;
  std::filesystem::path path;
};

// A folder below the one walked that could not be listed, and why.
struct unlisted_folder {
  std::filesystem::path path;
  std::error_code why;
};

// Whether `error`, met opening a folder, is that folder's trouble, which leaves what is in it and
// nothing else: EACCES, EPERM, ENOENT, ENOTDIR, ENOMEDIUM, ENODEV, ENXIO, ESTALE, EHOSTDOWN (a
// folder refused, gone, or on a medium or share that is not there); on Windows
// ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NOT_READY,
// ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ERROR_DIRECTORY, ERROR_DEV_NOT_EXIST. Anything else (EIO,
// ENOMEM) may be the disk's or the system's.
bool is_folder_trouble(std::error_code error);

// Sets `files` to every regular file in the tree below `dir` whose name `wanted` accepts, in
// pre-order walk order, each as `dir` followed by the relative folders and the name. A link to a
// file counts, under its own path; a link to a folder is not entered; an entry whose link target
// is absent is passed over. `folder_links`, where given, gets the path of each link to a folder
// that the walk met; `unlisted`, where given, each folder below `dir` whose open is its own
// trouble (is_folder_trouble), which the walk then passes over. On failure `where` says where.
[[nodiscard]] std::error_code list_regular_files(
    const std::filesystem::path& dir, const std::function<bool(const native_string& name)>& wanted,
    std::vector<std::filesystem::path>& files, walk_failure& where,
    std::vector<std::filesystem::path>* folder_links = nullptr,
    std::vector<unlisted_folder>* unlisted = nullptr);

// Sets `target` to the absolute path, links followed, of what `path` leads to.
[[nodiscard]] std::error_code final_path_of(const std::filesystem::path& path,
                                            std::filesystem::path& target);

// What the walk does with an entry: lists it, enters it, notes it (a link to a folder, which is not
// entered), or passes it over (a link whose target is absent, anything that is neither a file nor
// a folder).
enum class entry_kind { regular_file, folder, folder_link, passed_over };

// The open listing of one folder, as each platform keeps it; the walk's primitives, below.
struct listing;
struct listing_closer {
  void operator()(listing* open) const;
};
using listing_ptr = std::unique_ptr<listing, listing_closer>;

[[nodiscard]] std::error_code open_listing(const native_string& dir, listing_ptr& open);

// The name of the next entry of `open`, but "." and ".."; empty at the end.
[[nodiscard]] std::error_code next_entry(listing& open, native_string& name);

// What the entry `name` that `open`, the listing of `dir`, just yielded is, links followed.
[[nodiscard]] std::error_code kind_of_entry(const listing& open, const native_string& dir,
                                            const native_string& name, entry_kind& kind);

// What tells one file from another (device and inode; volume and file index), what shows that it
// was written to (its size, the time of its last write, and the time its status last changed, which
// no program can set back), and whether it is a regular file.
struct file_status {
  // A time as the system gives it, whatever its value: seconds and nanoseconds on POSIX, kept
  // apart since a time before 1677 or after 2262 has no count of nanoseconds in 64 bits; on
  // Windows a count of 100 ns and no second part.
  struct time {
    std::int64_t count = 0, nanoseconds = 0;
    bool operator==(const time&) const = default;
  };
  std::uint64_t device = 0, index = 0;
  std::uint64_t size = 0;
  time modified;
  time changed;
  bool regular = false;  // neither a folder, a pipe, a device nor a link
};

inline bool same_file(const file_status& a, const file_status& b) {
  return a.device == b.device && a.index == b.index;
}

// Whether nothing but a read of it happened to the file between the two statuses.
inline bool unchanged(const file_status& before, const file_status& now) {
  return same_file(before, now) && before.size == now.size && before.modified == now.modified &&
         before.changed == now.changed;
}

[[nodiscard]] std::error_code status_of(const file& f, file_status& status);

// Links followed.
[[nodiscard]] std::error_code status_of(const std::filesystem::path& path, file_status& status);

// What is at the path of a save's mark, links not followed.
enum class mark_state {
  absent,  // nothing
  own,     // a regular file of the user that the process runs as, as create_own makes it, of no
           // more than the bytes that the caller allows
  other,   // anything else: a folder, a link, a longer file or one of another user
};

// Fails when the status of `path` can't be taken for any reason but its absence (EACCES: a folder
// on the way can't be searched).
[[nodiscard]] std::error_code mark_state_of(const std::filesystem::path& path,
                                            std::uint64_t longest, mark_state& state);

// What tells a file from any other that its file system holds or held, whatever its path: its
// number together with what tells a reused number apart. Not the device, whose number changes
// between mounts.
struct file_identity {
  enum class kind : char {
    unknown = 0,       // none that lasts: FAT, exFAT, inode numbers that don't last, a failed fstat
    generation = 'g',  // the inode's number and generation (Linux: FS_IOC_GETVERSION)
    birth = 'b',       // the inode's number and its birth time (statx's STATX_BTIME; macOS)
    windows_id = 'w',  // the 128-bit file ID of FILE_ID_INFO (NTFS, ReFS)
  } how = kind::unknown;
  std::uint64_t number[2] = {}, tell[2] = {};
  bool operator==(const file_identity&) const = default;
};

// The identity of the open file `f`; unknown where the file system's numbers are not the file's
// own for good (FAT and exFAT, network and FUSE file systems, overlays) or it has neither a
// generation nor a birth time, or a call fails: the caller then goes by the file's bytes alone.
file_identity identity_of(const file& f);

// Whether `error`, from creating or renaming a file in a folder, says that the folder refuses it
// (no right to write there, a read-only file system, a name too long) rather than that the disk
// failed: the system's codes for that, told apart here, at the platform's edge, for reasons.cc.
bool is_refused_by_folder(std::error_code error);

// Whether `error` says that another program holds the file in a way that refuses this call now,
// rather than that the disk failed: std::errc::device_or_resource_busy, which the calls here
// return for it, and the system's own codes: on Windows a sharing or lock violation, and a file
// mapped into another program's memory, which can't be cut short or replaced
// (ERROR_USER_MAPPED_FILE); on POSIX a program being run (ETXTBSY). Told apart here, at the
// platform's edge, for reasons.cc.
bool is_held_by_other(std::error_code error);

// Opens the folder `dir` itself, to lock it.
[[nodiscard]] std::error_code open_folder(const std::filesystem::path& dir, file& folder);

// Locks `held`, the folder that open_folder opened, against every other process that locks it,
// until `held` is closed or the process ends, however it ends; on Windows `held` is then the lock
// (a mutex named after the folder), not the folder. Leaves nothing behind in the folder.
// std::errc::device_or_resource_busy: another process holds the lock, or runs over folders below
// it hold it (lock_folders_above). On a file system that can't
// lock a folder (NFS) the folder stays unlocked, without an error, and only each save's lock
// (lock_file) keeps runs apart.
[[nodiscard]] std::error_code lock_folder(file& held);
// The failures that lock_folder documents; its caller's switch checks that it handles each
// (reasons.h: handles_each).
inline constexpr std::errc lock_folder_failures[] = {std::errc::device_or_resource_busy};

// Holds, in `held`, each folder above the folder `dir` (above what it leads to, links followed)
// in a shared way, never waiting, so that no run over one of them (lock_folder, which holds a
// run's own folder exclusively and is refused while runs below hold it) works at the same time:
// of two runs whose folders lie one inside the other, the second is refused. A folder above that
// can't be opened or locked is passed over. std::errc::device_or_resource_busy: a run over one of
// them holds it. POSIX: flock, shared and exclusive. Windows: a named mutex per folder for its
// run, as lock_folder makes it, and one per folder that says that runs below it hold it; each run
// makes its own before it looks for the other's, so that of two that start at once at least one
// sees the other.
[[nodiscard]] std::error_code lock_folders_above(const std::filesystem::path& dir,
                                                 std::vector<file>& held);
// The failures that lock_folders_above documents, each told apart by the caller that
// judges it (reasons.h: judges_each, words_for_each).
inline constexpr std::errc lock_folders_above_failures[] = {std::errc::device_or_resource_busy};

// What stands at a path in the way of a file renamed onto it (replace_file), links not followed.
enum class in_the_way {
  nothing,    // nothing, or what the rename replaces: a file, a link, a pipe
  read_only,  // a file marked read-only (no write permission bit; the read-only attribute)
  folder,     // a folder, which no file replaces (on Windows a link to one too)
};
[[nodiscard]] std::error_code what_is_in_the_way(const std::filesystem::path& path,
                                                 in_the_way& found);

// Creates the file `path` for reading and writing, binary, and holds it: until it is closed, no
// other run removes it (remove_leftover). Fails when anything is already there, a link included.
// Linux and macOS: open(O_CREAT | O_EXCL | O_NOFOLLOW) with mode 0600, so that it is readable by
// its owner only until copy_attributes gives it its final permissions, held by an exclusive flock.
// Windows: CreateFileW(CREATE_NEW) with no security descriptor, so that it takes the access rights
// that the folder passes on, not owner-only ones; held by sharing nothing but reads (no other
// process can delete or rename it while it is open), written through, and its name is on the disk
// when the call returns.
[[nodiscard]] std::error_code create_own(const std::filesystem::path& path, file& created);

// Copies `from`, from its current position to its end, onto `to` at its current position; sets
// `copied` to the number of bytes.
[[nodiscard]] std::error_code copy_content(const file& from, const file& to, std::uint64_t& copied);

// Copies as copy_content does, without a round trip through the program's memory, where the
// system can; adds what it copied to `copied`, and leaves `done` false where it can't go on, the
// files' positions where it stopped, for the plain copy to finish.
[[nodiscard]] std::error_code copy_in_kernel(const file& from, const file& to,
                                             std::uint64_t& copied, bool& done);

// Gives `to` the permission bits (attributes) of `from` and, where the process may set them, its
// owner and group; on Windows also its last write time. Permissions that the file system can't
// hold are left as `to` has them.
[[nodiscard]] std::error_code copy_attributes(const file& from, const file& to);

// Durable on stable storage, past the drive's own cache where the system tells them apart (macOS).
[[nodiscard]] std::error_code sync_file(const file& f);

// Renames the held file `f`, created by create_own at `from`, to `to`, replacing whatever `to`
// names by its name: the file a link or another name leads to is never opened. Returns
// std::errc::device_or_resource_busy when another program holds `to` open and won't let it go,
// std::errc::is_a_directory when `to` is a folder.
[[nodiscard]] std::error_code replace_file(const file& f, const std::filesystem::path& from,
                                           const std::filesystem::path& to);
// The failures that replace_file documents; its caller's switch checks that it handles each
// (reasons.h: handles_each).
inline constexpr std::errc replace_file_failures[] = {std::errc::device_or_resource_busy,
                                                      std::errc::is_a_directory};

// Makes the names in the folder `dir` durable on stable storage.
[[nodiscard]] std::error_code sync_folder(const std::filesystem::path& dir);

// Makes durable the names just given in the folder `dir`: that of `renamed`, renamed into it by
// replace_file, and that of `created`, made by create_own. POSIX flushes the folder; Windows,
// which lets no unelevated program flush a folder, flushes the two open files.
[[nodiscard]] std::error_code sync_names(const std::filesystem::path& dir, const file& renamed,
                                         const file& created);

// Removes the held file `f`, created by create_own at `path`, and closes it, whatever the removal
// says.
[[nodiscard]] std::error_code remove_own(file& f, const std::filesystem::path& path);

// A link, not what it leads to.
[[nodiscard]] std::error_code remove_file(const std::filesystem::path& path);

// Removes the regular file `path` that a run left behind, read-only or not, while the caller holds
// the save it was a copy of. Leaves it, with no error, when it is no leftover: a live run still
// holds it (create_own), it is a link or anything but a regular file, or it is gone. Returns the
// system's error when a leftover can't be removed.
[[nodiscard]] std::error_code remove_leftover(const std::filesystem::path& path);

// Locks all of `f` against other runs and, where the system has such locks (Windows), against
// other programs' reads and writes, until it is closed. Returns
// std::errc::device_or_resource_busy when another holds a lock on it.
[[nodiscard]] std::error_code lock_file(const file& f);
// The failures that lock_file documents; its caller's switch checks that it handles each
// (reasons.h: handles_each).
inline constexpr std::errc lock_file_failures[] = {std::errc::device_or_resource_busy};

// Keeps every other program out of the open file `f`, locked by lock_file, until it is closed:
// Windows' lock does; on Linux a write lease makes another program's open wait, up to
// /proc/sys/fs/lease-break-time. Returns false where nothing is known to keep them out: macOS; a
// Linux file that gets no lease (another program has it open, a file of another owner, a file
// system without leases); and a file system that can be written by ways that a lease doesn't see
// (overlayfs, FUSE, network file systems), where the lease is still taken. A lease refused is no
// failure but that answer: the caller then reads the save back after writing it.
bool keep_others_out(const file& f);

// What keeps others out of the open file `f` still says, for which keep_others_out returned true
// no later than `since`.
enum class others_out {
  kept,      // nobody else asked to open it
  waiting,   // another program asked, and can't have opened it yet: it waits for the lease
  maybe_in,  // another program asked long enough ago that the wait may have run out
};
others_out still_keeps_others_out(const file& f, std::chrono::steady_clock::time_point since);

// The decision of still_keeps_others_out, apart so that it can be tested without waiting: a lease
// `held` still keeps others out; one broken `taken_for` after it was taken may have let another
// program in once the system's wait for it, `wait`, ran out, which 0 or less says it never does
// (/proc/sys/fs/lease-break-time: the program that asked waits as long as the lease holds).
inline others_out lease_says(bool held, std::chrono::steady_clock::duration taken_for,
                             std::chrono::seconds wait) {
  if (held) return others_out::kept;
  if (wait <= std::chrono::seconds::zero() || taken_for < wait) return others_out::waiting;
  return others_out::maybe_in;
}

// This process's id, as text: names made with it are the run's own.
native_string process_id();

// Opens the existing file `path` for reading and writing, binary, without emptying it or
// waiting (a pipe opens at once), letting others read and write it meanwhile.
// std::errc::device_or_resource_busy: another program holds the file in a way that shuts this one
// out (on Linux a lease without the save's flock: Samba's, nfsd's);
// std::errc::operation_would_block: another run holds its lease on it (Linux).
[[nodiscard]] std::error_code open_save(const std::filesystem::path& path, file& opened);
// The failures that open_save documents; its caller's switch checks that it handles each
// (reasons.h: handles_each).
inline constexpr std::errc open_save_failures[] = {std::errc::device_or_resource_busy,
                                                   std::errc::operation_would_block};

// Opens the file `path` for reading, binary, without following a link or waiting, letting others
// read and write it meanwhile. std::errc::device_or_resource_busy or
// std::errc::operation_would_block: another program holds it so that it can't be read now;
// std::errc::is_a_directory: the system refuses to open a folder so.
[[nodiscard]] std::error_code open_for_reading(const std::filesystem::path& path, file& opened);
// Opens `path` for reading, links followed: for a file that is only read, such as Steam's list
// of its libraries, which dotfile managers and shared configurations keep as a link.
[[nodiscard]] std::error_code open_for_reading_through_links(const std::filesystem::path& path,
                                                             file& opened);
// The failures that open_for_reading documents; its caller's switch checks that it handles each
// (reasons.h: handles_each).
inline constexpr std::errc open_for_reading_failures[] = {std::errc::device_or_resource_busy,
                                                          std::errc::operation_would_block,
                                                          std::errc::is_a_directory};

// Lets the next reads of the open file `f`, flushed, come from its file system rather than from
// what this computer keeps of it, where the system offers a way (Linux: its pages in memory are
// dropped), so that a FUSE or network file system is asked what the file holds now. Does nothing
// elsewhere.
[[nodiscard]] std::error_code drop_cached(const file& f);

[[nodiscard]] std::error_code rewind_file(const file& f);

// Reads `input` from its current position to its end into `content`, replacing what it held.
// `content` keeps its block where it is large enough, and gets one of exactly the file's size
// (and a byte) otherwise, so that a block kept from file to file grows to what the largest needs.
[[nodiscard]] std::error_code read_all(const file& input, std::string& content);

// The size of the pieces in which a file is read where it is not read whole.
inline constexpr std::size_t piece_size = std::size_t{1} << 20;

// Sets `buffer` to piece_size bytes: the one place that makes such a buffer, which fails with
// std::errc::not_enough_memory rather than throw.
[[nodiscard]] std::error_code make_piece_buffer(std::unique_ptr<char[]>& buffer);

// `got` is 0 at the end.
[[nodiscard]] std::error_code read_some(const file& input, char* buffer, std::size_t size,
                                        std::size_t& got);

// Empties `output` and moves its position to the start.
[[nodiscard]] std::error_code truncate_file(const file& output);

[[nodiscard]] std::error_code write_all(const file& output, std::string_view data);

[[nodiscard]] std::error_code close_file(file& f);

// `error` as an error of errno's kind (std::generic_category) where the system's errors are
// errno's values: on Linux and macOS a std::system_category error; any other as it is.
std::error_code as_errno(std::error_code error);

// The system's description of `error`, a system error or one of the platform's own categories,
// without a trailing period or line end. On Windows a system error is described by FormatMessage
// in the language whose code `language` is ("fr", "pt_BR"; empty: English) where the system has
// it, else in the user's; Linux and macOS describe it in English (strerror) whatever `language`.
native_string system_error_text(std::error_code error, std::string_view language);

// The languages that the player reads, most wanted first ("de_DE.UTF-8", "pt"): on Windows the
// user's display language; on Linux and macOS as gettext chooses them from the environment
// (languages_of_environment). Empty for none: English.
std::vector<std::string> player_languages();

// The languages that a POSIX environment asks for, as gettext reads them: the list in LANGUAGE
// unless the locale is C or POSIX ("C.UTF-8" is neither); else the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty. Each argument is the variable's value, or null when it is not
// set. Empty: English.
std::vector<std::string> languages_of_environment(const char* language, const char* lc_all,
                                                  const char* lc_messages, const char* lang);

// `text`, UTF-8, in the native encoding.
native_string native_text(std::string_view text);

// Writes `line` and a line end to the standard error, readable in a console whatever its
// characters. A line that can't be written (a closed pipe) is lost, and the run goes on.
void print_line(const native_string& line);

// Writes `line` and a line end to the standard output, as print_line does to the standard error.
void print_output_line(const native_string& line);

// Whether a person reads the standard output: a terminal; on Windows a console, a window of its
// own (double-click) included. Not a file or a pipe.
bool a_person_reads_output();

// Whether `error` is the system's refusal of this user's access: EACCES, EPERM; on Windows
// ERROR_ACCESS_DENIED.
bool is_access_denied(std::error_code error);

// Whether the file `path` is read-only where it is, for this user: on Windows its read-only
// attribute; on POSIX a file of this user's whose mode bits deny its owner writing (one of
// another user's is not read-only, only not this user's). False where it can't be told.
bool is_read_only(const std::filesystem::path& path);

// Whether the standard error is shown with the standard output: the same terminal; on Windows both
// a console (a process has one). A person then reads the lines about single saves above the
// report.
bool error_goes_with_output();

// Whether the program was started in a console of its own, which closes when it ends: on Windows
// by a double-click, or by a file dropped on it or sent to it from Explorer. Never on Linux and
// macOS, where a launcher opens the terminal and waits.
bool console_is_own();

// When the program was started in a console of its own (by double-click on Windows), writes
// `prompt` as print_line does and waits for Enter, so that what it printed can be read before the
// window closes; a key pressed before the prompt showed is dropped. Returns at once otherwise.
void wait_if_console_is_own(const native_string& prompt);

// The arguments that the program was started with, after its own name: `argv`'s on Linux and
// macOS; on Windows those of its wide command line (a dropped file's name whatever its
// characters), split by CommandLineToArgvW.
std::vector<native_string> program_arguments(int argc, char** argv);

// Whether `argument` is the system's own way of asking a program for its help: "/?" on Windows;
// none on Linux and macOS.
bool is_system_help_switch(const native_string& argument);
