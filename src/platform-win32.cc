// The operating-system services on Windows. Every path and text stays wide: no narrow conversion
// that could turn a name into another or fail on it.

#include "platform-win32.h"

#include <shellapi.h>
#include <shlobj.h>
// The known folders' ids, defined here rather than taken from libuuid.
#include <initguid.h>
#include <knownfolders.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

#include "platform.h"

#ifdef STRIP_USER_IDS_FAULTS
// The test build: the system's calls at the fault points go through a seam that can fail one of
// them as the system would (tests/fault_seam.h).
#include "fault_seam.h"
#endif

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// Gives `f` the handle that a call just returned; the call's error when it failed.
std::error_code adopt(HANDLE handle, file& f) {
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  f = file(handle);
  return {};
}

// Errors that mean a link's target is not there.
bool is_absent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_BAD_NETPATH || error == ERROR_INVALID_NAME;
}

// Opens the search of `dir` into `find`, its first entry in `entry`. An empty listing is
// INVALID_HANDLE_VALUE.
std::error_code open_search(const native_string& dir, WIN32_FIND_DATAW& entry, HANDLE& find) {
  native_string pattern = system_path(dir);
  pattern += pattern.ends_with(L'\\') ? L"*" : L"\\*";
  find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
  if (find != INVALID_HANDLE_VALUE) return {};
  DWORD code = GetLastError();
  // Some file systems list nothing at all, not even "." and "..", for an empty folder.
  DWORD attributes = GetFileAttributesW(system_path(dir).c_str());
  if (code == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  return {static_cast<int>(code), std::system_category()};
}

// Sets `folder` to whether what `path` leads to, links followed, is a folder, and `absent` to
// whether nothing is there.
std::error_code target_is_folder(const native_string& path, bool& folder, bool& absent) {
  folder = absent = false;
  HANDLE target = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    if (!is_absent(GetLastError())) return last_error();
    absent = true;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION information;
  std::error_code error;
  if (!GetFileInformationByHandle(target, &information))
    error = last_error();
  else
    folder = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  // Opened for its attributes only: an error from its close loses nothing.
  CloseHandle(target);
  return error;
}

// Reads or writes at most this much in one call: the calls take a 32-bit count.
constexpr DWORD io_chunk = 1u << 30;

// Whether `error` says that another process's sharing mode or byte-range lock shuts this call
// out.
bool is_held(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Renames the open file `f`, which has the right to delete it, to `target` (a full path, which
// the system turns into its own form as it does for any call), replacing what is there;
// `extended` asks for POSIX semantics, which replace a file that another program holds open with
// delete sharing.
bool rename_open_file(HANDLE f, const native_string& target, bool extended) {
  std::size_t size = offsetof(rename_information, name) + (target.size() + 1) * sizeof(WCHAR);
  std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[size]());
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  auto* information = reinterpret_cast<rename_information*>(buffer.get());
  if (extended)
    information->flags = rename_flag_replace_if_exists | rename_flag_posix_semantics;
  else
    information->replace_if_exists = TRUE;
  information->name_length = static_cast<DWORD>(target.size() * sizeof(WCHAR));
  std::memcpy(information->name, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
  return SetFileInformationByHandle(f, extended ? file_rename_info_ex : FileRenameInfo, information,
                                    static_cast<DWORD>(size));
}

// Deletes the open file `f`, which has the right to delete it, when it is closed; a read-only
// attribute, which refuses that, is cleared first, by `path`, since Wine won't open a read-only
// file with the right to write its attributes.
bool delete_on_close(HANDLE f, const fs::path& path) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(f, FileDispositionInfo, &disposition, sizeof disposition))
    return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(f, &information)) return false;
  DWORD attributes = information.dwFileAttributes;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesW(system_path(path.native()).c_str(),
                            attributes ? attributes : FILE_ATTRIBUTE_NORMAL) &&
         SetFileInformationByHandle(f, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

entry_rule rule_for(DWORD attributes, DWORD reparse_tag) {
  bool reparse = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  bool link = reparse &&
              (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
  return {reparse ? status_source::target : status_source::listing,
          (attributes & FILE_ATTRIBUTE_DIRECTORY) && !link};
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The absolute path that Windows makes of the start of a relative path ("", "\\", "C:").
native_string full_path_of(const native_string& start) {
  native_string full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFullPathNameW(start.empty() ? L"." : start.c_str(),
                                    static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return start;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

}  // namespace

// One function of some 60 lines: the forms of a path (verbatim, a share, a drive's, a relative
// one) are told apart in one chain, each setting the prefix and root that the names below share.
native_string system_path(const native_string& path) {
  // The prefix, the root that ".." never climbs above, and where the names below it start.
  native_string prefix = L"\\\\?\\", root;
  std::size_t rest = 0;
  auto component_end = [&](std::size_t from) {
    while (from < path.size() && !is_separator(path[from])) ++from;
    return from;
  };
  bool verbatim = path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
                  (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
  bool drive = path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]);
  if (verbatim) {
    std::size_t at = 4;
    if (path.compare(4, 4, L"UNC\\") == 0 || path.compare(4, 4, L"UNC/") == 0) {
      prefix += L"UNC\\";
      at = 8;
      std::size_t server = component_end(at), share = component_end(server + 1);
      root = path.substr(at, server - at) + L"\\" + path.substr(server + 1, share - server - 1);
      rest = share;
    } else {
      prefix = path.substr(0, 4);
      std::size_t end = component_end(at);
      root = path.substr(at, end - at);
      rest = end;
    }
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    prefix += L"UNC\\";
    std::size_t server = component_end(2), share = component_end(server + 1);
    root = path.substr(2, server - 2) + L"\\" +
           (server < path.size() ? path.substr(server + 1, share - server - 1) : native_string());
    rest = share;
  } else if (drive && path.size() >= 3 && is_separator(path[2])) {
    root = path.substr(0, 2);
    rest = 2;
  } else {
    // Relative to the current folder, to the current drive's root, or to a drive's own folder.
    std::size_t start = drive ? 2 : (!path.empty() && is_separator(path[0])) ? 1 : 0;
    native_string base = full_path_of(path.substr(0, start));
    bool absolute = (base.size() >= 3 && base[1] == L':' && is_separator(base[2])) ||
                    (base.size() >= 2 && is_separator(base[0]) && is_separator(base[1]));
    if (!absolute) return path;
    return system_path(base + L"\\" + path.substr(start));
  }

  std::vector<native_string> names;
  for (std::size_t at = rest; at < path.size();) {
    std::size_t end = component_end(at);
    native_string name = path.substr(at, end - at);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(std::move(name));
    }
    at = end + 1;
  }
  native_string result = prefix + root;
  // A volume's root folder keeps its separator: without it the name is the volume itself.
  if (names.empty() && !prefix.ends_with(L"UNC\\")) result += L'\\';
  for (const native_string& name : names) result += L"\\" + name;
  return result;
}

namespace {

// The error of saves_directory: USERPROFILE is not set. message() is English; error_text
// (messages.h) gives the same words in the language in use.
class environment_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "environment"; }
  std::string message(int) const override { return std::string(no_profile_text); }
};

const std::error_category& environment() {
  static const environment_category category;
  return category;
}

}  // namespace

bool unfit_environment_of(std::error_code error, unfit_environment& why) {
  if (error.category() != environment()) return false;
  why = {};
  return true;
}

// The profile's folder is the only one.
void home_of_every_saves_folder(fs::path& home) { home.clear(); }

namespace {

// The path of the known folder `id`, or empty where it can't be told.
fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) found = path;
  CoTaskMemFree(path);
  return found;
}

}  // namespace

std::vector<fs::path> roaming_saves_folders() {
  fs::path profile;
  if (saves_directory(profile)) return {};
  // saves_directory's folder, four levels below the profile.
  fs::path named = profile.parent_path().parent_path().parent_path().parent_path();
  fs::path own = known_folder(FOLDERID_Profile), roaming = known_folder(FOLDERID_RoamingAppData);
  file_status a, b;
  if (own.empty() || roaming.empty() || status_of(named, a) || status_of(own, b) ||
      !same_file(a, b))
    return {};
  std::vector<fs::path> folders{roaming / L"StardewValley" / L"Saves"};
  // The same folder by another path is found the same by its identity, and worked on once.
  if (folders.front() != profile) folders.push_back(profile);
  return folders;
}

std::error_code saves_directory(fs::path& saves) {
  // Read wide: the narrow environment would hand over a best-fit, wrong path for a profile folder
  // with a letter outside the ANSI code page.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return {1, environment()};
  }
  std::wstring profile(size, L'\0');
  DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile.data(), size);
  profile.resize(length < size ? length : 0);
  saves = profile + L"\\AppData\\Roaming\\StardewValley\\Saves";
  return {};
}

// An open search, the entry that it yields next (FindFirstFileExW gives the first with the
// handle), and the one it yielded last.
struct listing {
  HANDLE find = INVALID_HANDLE_VALUE;  // none for an empty folder
  WIN32_FIND_DATAW next, last;
  bool has_next = false;
};

void listing_closer::operator()(listing* open) const {
  // Only read: an error from its close loses nothing.
  if (open->find != INVALID_HANDLE_VALUE) FindClose(open->find);
  delete open;
}

std::error_code open_listing(const native_string& dir, listing_ptr& open) {
  listing_ptr opened(new listing);
  if (std::error_code error = open_search(dir, opened->next, opened->find)) return error;
  opened->has_next = opened->find != INVALID_HANDLE_VALUE;
  open = std::move(opened);
  return {};
}

std::error_code next_entry(listing& open, native_string& name) {
  for (;;) {
    name.clear();
    if (!open.has_next) return {};
    open.last = open.next;
    if (!FindNextFileW(open.find, &open.next)) {
      open.has_next = false;
      if (GetLastError() != ERROR_NO_MORE_FILES) return last_error();
    }
    name = open.last.cFileName;
    if (name != L"." && name != L"..") return {};
  }
}

std::error_code kind_of_entry(const listing& open, const native_string& dir,
                              const native_string& name, entry_kind& kind) {
  const WIN32_FIND_DATAW& entry = open.last;
  entry_rule rule = rule_for(entry.dwFileAttributes, entry.dwReserved0);
  bool folder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, absent = false;
  if (rule.status == status_source::target)
    if (std::error_code error = target_is_folder(dir + L"\\" + name, folder, absent)) return error;
  kind = rule.enter                             ? entry_kind::folder
         : absent                               ? entry_kind::passed_over
         : !folder                              ? entry_kind::regular_file
         : rule.status == status_source::target ? entry_kind::folder_link
                                                : entry_kind::passed_over;
  return {};
}

std::error_code status_of(const file& f, file_status& status) {
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO basic;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandle(f.handle(), &information) ||
      !GetFileInformationByHandleEx(f.handle(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(f.handle(), FileAttributeTagInfo, &tag, sizeof tag))
    return last_error();
  status.changed = {basic.ChangeTime.QuadPart, 0};
  // A file on a disk: not a folder, a link opened as itself, a pipe or a device.
  bool link =
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  status.regular = GetFileType(f.handle()) == FILE_TYPE_DISK &&
                   !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
  status.device = information.dwVolumeSerialNumber;
  status.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  status.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  status.modified = {
      static_cast<std::int64_t>((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                                information.ftLastWriteTime.dwLowDateTime),
      0};
  return {};
}

std::error_code status_of(const fs::path& path, file_status& status) {
  // Reading attributes alone is never refused for sharing.
  file opened;
  if (std::error_code error =
          adopt(CreateFileW(system_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                opened))
    return error;
  return status_of(opened, status);
}

std::error_code mark_state_of(const fs::path& path, std::uint64_t longest, mark_state& state) {
  // The attributes of the name itself: a link is not followed. Files in a user's own profile are
  // that user's: the owner is not asked for, which an unelevated program may not read anyway.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(system_path(path.native()).c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
      return {static_cast<int>(code), std::system_category()};
    state = mark_state::absent;
    return {};
  }
  bool own = !(data.dwFileAttributes &
               (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) &&
             ((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow) <= longest;
  state = own ? mark_state::own : mark_state::other;
  return {};
}

file_identity identity_of(const file& f) {
  // NTFS's file ID is the file record's number and the sequence number that tells its reuses
  // apart; ReFS's is the file's own. FAT and exFAT make one up from the file's place in its folder.
  wchar_t system[MAX_PATH + 1];
  FILE_ID_INFO information;
  if (!GetVolumeInformationByHandleW(f.handle(), nullptr, 0, nullptr, nullptr, nullptr, system,
                                     MAX_PATH + 1) ||
      (std::wcscmp(system, L"NTFS") != 0 && std::wcscmp(system, L"ReFS") != 0) ||
      !GetFileInformationByHandleEx(f.handle(), FileIdInfo, &information, sizeof information))
    return {};
  file_identity identity;
  identity.how = file_identity::kind::windows_id;
  static_assert(sizeof information.FileId.Identifier == sizeof identity.number);
  std::memcpy(identity.number, information.FileId.Identifier, sizeof identity.number);
  return identity;
}

bool is_refused_by_folder(std::error_code error) {
  if (error.category() != std::system_category()) return false;
  switch (static_cast<DWORD>(error.value())) {
    case ERROR_ACCESS_DENIED:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_WRITE_PROTECT:
      return true;
  }
  return false;
}

bool is_held_by_other(std::error_code error) {
  if (error == std::errc::device_or_resource_busy) return true;
  if (error.category() != std::system_category()) return false;
  DWORD code = static_cast<DWORD>(error.value());
  return is_held(code) || code == ERROR_USER_MAPPED_FILE;
}

std::error_code open_folder(const fs::path& dir, file& folder) {
  return adopt(CreateFileW(system_path(dir.native()).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
               folder);
}

namespace {

// The name of the mutex of the folder whose status is `folder`, after its identity, whatever path
// leads to it: that of its run, or with `below` the one that says that runs below it hold it.
std::wstring folder_lock_name(const file_status& folder, bool below) {
  wchar_t name[96];
  swprintf(name, 96, L"Global\\strip-user-ids-%ls%016llx-%016llx", below ? L"below-" : L"",
           static_cast<unsigned long long>(folder.device),
           static_cast<unsigned long long>(folder.index));
  return name;
}

// Whether a mutex named `name` is there: some process holds it open. One that another user made
// is there too, and not this user's to open.
bool mutex_is_there(const std::wstring& name) {
  HANDLE there = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (there) {
    // Opened only to ask: an error from its close loses nothing.
    CloseHandle(there);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

std::error_code lock_folder(file& held) {
  file_status identity;
  if (std::error_code error = status_of(held, identity)) return error;
  // The system releases it (abandoned) when its owner ends however it ends, and it leaves nothing
  // on the disk.
  std::wstring name = folder_lock_name(identity, false);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) {
    // Another user's run made it, and holds it: a mutex lives only while a process has it open.
    return GetLastError() == ERROR_ACCESS_DENIED
               ? std::make_error_code(std::errc::device_or_resource_busy)
               : last_error();
  }
  file lock(mutex);
  DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
    return waited == WAIT_TIMEOUT ? std::make_error_code(std::errc::device_or_resource_busy)
                                  : last_error();
  // Made before the look for runs below, which make theirs before they look for this one.
  if (mutex_is_there(folder_lock_name(identity, true)))
    return std::make_error_code(std::errc::device_or_resource_busy);
  held = std::move(lock);
  return {};
}

std::error_code lock_folders_above(const fs::path& dir, std::vector<file>& held) {
  fs::path target;
  // GetFinalPathNameByHandleW failed: only `dir`'s own lock keeps runs over it apart.
  if (final_path_of(dir, target)) return {};
  for (fs::path up = target.parent_path(); !up.empty(); up = up.parent_path()) {
    file folder;
    file_status identity;
    if (!open_folder(up, folder) && !status_of(folder, identity)) {
      // Made, or opened where other runs below made it, and kept open: the mutex is never waited
      // for, only there. One that another user's run made can't be opened, and is there anyway.
      HANDLE below = CreateMutexW(nullptr, FALSE, folder_lock_name(identity, true).c_str());
      if (below) held.emplace_back(below);
      if (mutex_is_there(folder_lock_name(identity, false)))
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (!up.has_relative_path()) break;  // the root
  }
  return {};
}

std::error_code what_is_in_the_way(const fs::path& path, in_the_way& found) {
  DWORD attributes = GetFileAttributesW(system_path(path.native()).c_str());
  found = in_the_way::nothing;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return {static_cast<int>(code), std::system_category()};
  }
  // A rename by handle replaces no folder, nor a link to one.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    found = in_the_way::folder;
  else if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    found = in_the_way::read_only;
  return {};
}

std::error_code create_own(const fs::path& path, file& created) {
  // FILE_SHARE_READ alone: no other run can delete it or open it to do so while it is held.
  // FILE_FLAG_WRITE_THROUGH: its data goes to the disk as it is written. No security descriptor:
  // it takes the access rights that the folder passes on.
  std::error_code error =
      adopt(CreateFileW(system_path(path.native()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr),
            created);
  return error;
}

std::error_code copy_in_kernel(const file&, const file&, std::uint64_t&, bool& done) {
  // No call copies between two open files here: copy_content goes through a buffer.
  done = false;
  return {};
}

std::error_code copy_attributes(const file& from, const file& to) {
  FILE_BASIC_INFO source;
  if (!GetFileInformationByHandleEx(from.handle(), FileBasicInfo, &source, sizeof source))
    return last_error();
  // As a copy carries them: the attributes that describe the file, and its last write time.
  constexpr DWORD carried = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO target{};
  target.LastWriteTime = source.LastWriteTime;
  target.FileAttributes = source.FileAttributes & carried;
  if (target.FileAttributes == 0) target.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(to.handle(), FileBasicInfo, &target, sizeof target))
    return last_error();
  return {};
}

std::error_code sync_file(const file& f) {
  if (!FlushFileBuffers(f.handle())) return last_error();
  return {};
}

std::error_code replace_file(const file& f, const fs::path& from, const fs::path& to) {
  // Through the handle that holds it: no other run can take it away meanwhile. POSIX semantics
  // first, which replace a backup that an indexer or a virus scanner holds open with delete
  // sharing; the plain rename where the system has none.
  (void)from;
  const native_string target = system_path(to.native());
  if (rename_open_file(f.handle(), target, true)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
      code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED) {
    if (rename_open_file(f.handle(), target, false)) return {};
    code = GetLastError();
  }
  std::error_code error{static_cast<int>(code), std::system_category()};
  if (code != ERROR_ACCESS_DENIED && !is_held(code)) return error;
  // A target held open refuses the rename as "access denied" too: asking for the right to delete
  // it tells that apart from a refusal of rights.
  HANDLE existing =
      CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (existing == INVALID_HANDLE_VALUE)
    return is_held(GetLastError()) ? std::make_error_code(std::errc::device_or_resource_busy)
                                   : error;
  BY_HANDLE_FILE_INFORMATION information;
  bool folder = GetFileInformationByHandle(existing, &information) &&
                (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Opened only to ask: an error from its close loses nothing.
  CloseHandle(existing);
  // Mapped to the std::errc that replace_file documents: EISDIR for a folder at `to`, EBUSY for a
  // file held open.
  return std::make_error_code(folder ? std::errc::is_a_directory
                                     : std::errc::device_or_resource_busy);
}

std::error_code sync_folder(const fs::path&) {
  // The new names were written through (create_own, replace_file).
  return {};
}

std::error_code sync_names(const fs::path&, const file& renamed, const file& created) {
  // A flush of a file writes "file data and metadata" and then empties the drive's cache, on NTFS,
  // ReFS, FAT and exFAT (NtFlushBuffersFileEx, whose flags 0 FlushFileBuffers asks for). Neither
  // FlushFileBuffers nor the rename's own documentation says that the name in the folder is part
  // of that metadata: on NTFS it is (the rename is in the log that the flush writes); on FAT and
  // exFAT nothing documented covers it.
  for (const file* f : {&renamed, &created})
    if (f->is_open() && !FlushFileBuffers(f->handle())) return last_error();
  return {};
}

std::error_code remove_own(file& f, const fs::path& path) {
  std::error_code error;
  if (!delete_on_close(f.handle(), path)) error = last_error();
  std::error_code closed = close_file(f);
  if (error || closed) return error ? error : closed;
  // The name goes with the last handle's close. Wine takes the request and then fails to remove
  // the name, saying nothing, where the folder can't be written from Linux: a name that is still
  // there, and not one that another program's handle keeps until it closes it (whose attributes
  // can't be read), was not removed.
  if (GetFileAttributesW(system_path(path.native()).c_str()) != INVALID_FILE_ATTRIBUTES)
    return {ERROR_ACCESS_DENIED, std::system_category()};
  return {};
}

std::error_code remove_file(const fs::path& path) {
  if (!DeleteFileW(system_path(path.native()).c_str())) return last_error();
  return {};
}

std::error_code remove_leftover(const fs::path& path) {
  // A live run holds its files sharing nothing but reads: opening one to delete it is refused.
  file leftover;
  if (std::error_code error =
          adopt(CreateFileW(system_path(path.native()).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                leftover)) {
    DWORD code = static_cast<DWORD>(error.value());
    if (is_held(code) || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return error;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(leftover.handle(), &information)) return last_error();
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return {};
  return remove_own(leftover, path);
}

std::error_code lock_file(const file& f) {
  OVERLAPPED whole{};
  if (LockFileEx(f.handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                 MAXDWORD, &whole))
    return {};
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING)
    return std::make_error_code(std::errc::device_or_resource_busy);
  return last_error();
}

bool keep_others_out(const file&) {
  // lock_file's exclusive byte-range lock denies every other process reads and writes.
  return true;
}

others_out still_keeps_others_out(const file&, std::chrono::steady_clock::time_point) {
  return others_out::kept;
}

native_string process_id() { return std::to_wstring(GetCurrentProcessId()); }

std::error_code open_save(const fs::path& path, file& opened) {
  std::error_code error =
      adopt(CreateFileW(system_path(path.native()).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            opened);
  if (error && is_held(static_cast<DWORD>(error.value())))
    error = std::make_error_code(std::errc::device_or_resource_busy);
  return error;
}

std::error_code open_for_reading(const fs::path& path, file& opened) {
  const native_string name = system_path(path.native());
  std::error_code error = adopt(
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      opened);
  if (!error) return {};
  DWORD code = static_cast<DWORD>(error.value());
  // Mapped to the std::errc that open_for_reading documents: EBUSY for a sharing or lock
  // violation, EISDIR for a folder, which CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses
  // with ERROR_ACCESS_DENIED.
  if (is_held(code)) error = std::make_error_code(std::errc::device_or_resource_busy);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    error = std::make_error_code(std::errc::is_a_directory);
  return error;
}

std::error_code open_for_reading_through_links(const fs::path& path, file& opened) {
  return adopt(CreateFileW(system_path(path.native()).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
               opened);
}

bool is_folder_trouble(std::error_code error) {
  if (error.category() != std::system_category()) return false;
  switch (static_cast<DWORD>(error.value())) {
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_DEV_NOT_EXIST:
      return true;
  }
  return false;
}

std::error_code drop_cached(const file&) {
  // The byte-range lock keeps every other program out: the save is never read back.
  return {};
}

std::error_code rewind_file(const file& f) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(f.handle(), start, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

std::error_code read_some(const file& input, char* buffer, std::size_t size, std::size_t& got) {
  DWORD count = size < io_chunk ? static_cast<DWORD>(size) : io_chunk, read = 0;
  if (!ReadFile(input.handle(), buffer, count, &read, nullptr)) return last_error();
  got = read;
  return {};
}

std::error_code truncate_file(const file& output) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(output.handle(), start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(output.handle()))
    return last_error();
  return {};
}

std::error_code write_all(const file& output, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    DWORD count = data.size() < io_chunk ? static_cast<DWORD>(data.size()) : io_chunk;
    if (!WriteFile(output.handle(), data.data(), count, &written, nullptr)) return last_error();
    data.remove_prefix(written);
  }
  return {};
}

std::error_code close_file(file& f) {
  HANDLE handle = f.release();
  if (!CloseHandle(handle)) return last_error();
  return {};
}

namespace {

// The languages that the program speaks, by their Windows primary language.
struct windows_language {
  WORD primary;
  std::string_view code;
};
constexpr windows_language windows_languages[] = {
    {LANG_ENGLISH, "en"}, {LANG_GERMAN, "de"},   {LANG_SPANISH, "es"}, {LANG_FRENCH, "fr"},
    {LANG_ITALIAN, "it"}, {LANG_JAPANESE, "ja"}, {LANG_KOREAN, "ko"},  {LANG_PORTUGUESE, "pt"},
    {LANG_RUSSIAN, "ru"}, {LANG_CHINESE, "zh"},  {LANG_TURKISH, "tr"}, {LANG_HUNGARIAN, "hu"},
};

// The language of the system's texts that goes with the program's language whose code is `code`
// (the one in use): the user's display language when it is that one (with its region), else that
// language's default form; English when the program speaks English.
LANGID system_text_language(std::string_view code) {
  std::string_view in_use = code.substr(0, 2);
  if (in_use.empty()) return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  LANGID user = GetUserDefaultUILanguage();
  for (const windows_language& language : windows_languages)
    if (language.code == in_use)
      return PRIMARYLANGID(user) == language.primary
                 ? user
                 : MAKELANGID(language.primary, SUBLANG_DEFAULT);
  return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

}  // namespace

std::vector<std::string> player_languages() {
  WORD primary = PRIMARYLANGID(GetUserDefaultUILanguage());
  for (const windows_language& language : windows_languages)
    if (language.primary == primary) return {std::string(language.code)};
  return {};
}

std::error_code as_errno(std::error_code error) { return error; }

native_string system_error_text(std::error_code error, std::string_view language) {
  if (error.category() != std::system_category()) return native_text(error.message());
  // In the language of the program's words where the system has it, else as the system chooses.
  wchar_t* text = nullptr;
  DWORD length = 0;
  for (LANGID system_language : {system_text_language(language), LANGID{0}}) {
    length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), system_language,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0) break;
  }
  if (length == 0) return L"error " + std::to_wstring(error.value());
  native_string message(text, length);
  LocalFree(text);
  // The line end, and the full stop of whatever script the system speaks: Latin, CJK (ideographic,
  // fullwidth, halfwidth), Arabic and Urdu, Armenian, Devanagari, Ethiopic.
  static constexpr std::wstring_view trailing =
      L"\n\r \u3000.\u3002\uff0e\uff61\u06d4\u0589\u0964\u1362";
  while (!message.empty() && trailing.find(message.back()) != std::wstring_view::npos)
    message.pop_back();
  return message;
}

native_string native_text(std::string_view text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  native_string wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

namespace {

void print_to(HANDLE stream, const native_string& line) {
  DWORD mode;
  native_string text = line + L"\n";
  if (GetConsoleMode(stream, &mode)) {
    // A console shows any character written wide, whatever its code page.
    // A line that can't be written is lost, as platform.h says: there is nowhere left to say so.
    DWORD written;
    WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // A file or a pipe gets UTF-8.
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                      nullptr, nullptr);
  // Lost where it can't be written, as in a console.
  DWORD written;
  WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void print_line(const native_string& line) { print_to(GetStdHandle(STD_ERROR_HANDLE), line); }

void print_output_line(const native_string& line) {
  print_to(GetStdHandle(STD_OUTPUT_HANDLE), line);
}

bool a_person_reads_output() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool is_access_denied(std::error_code error) {
  return error.category() == std::system_category() &&
         static_cast<DWORD>(error.value()) == ERROR_ACCESS_DENIED;
}

bool is_read_only(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(system_path(path.native()).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool error_goes_with_output() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool console_is_own() {
  // Started by double-click, the program is the only process in its console, which closes when it
  // ends. Under a terminal others share the console.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void wait_if_console_is_own(const native_string& prompt) {
  // Redirected, the streams are no console.
  if (!console_is_own()) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(in, &mode) || !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    return;
  // A key pressed while the run worked, with nothing on the screen yet, is not an answer to the
  // prompt: FlushConsoleInputBuffer drops it, so that only a key pressed after the report ends
  // the wait.
  FlushConsoleInputBuffer(in);
  print_line(prompt);
  wchar_t key[64];
  DWORD got = 0;
  while (ReadConsoleW(in, key, 64, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i)
      if (key[i] == L'\r' || key[i] == L'\n') return;
  }
}

std::vector<native_string> program_arguments(int, char**) {
  // The narrow argv holds the command line in the ANSI code page, which loses what it can't
  // represent.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<native_string> arguments;
  if (!words) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
  LocalFree(words);
  return arguments;
}

bool is_system_help_switch(const native_string& argument) { return argument == L"/?"; }

std::error_code final_path_of(const fs::path& path, fs::path& target) {
  HANDLE opened = CreateFileW(system_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_error();
  native_string final(MAX_PATH, L'\0');
  std::error_code error;
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(opened, final.data(), static_cast<DWORD>(final.size()),
                                             VOLUME_NAME_DOS);
    if (length == 0) {
      error = last_error();
      break;
    }
    bool fits = length < final.size();
    final.resize(length);
    if (fits) break;
  }
  // Opened for its name only: an error from its close loses nothing.
  CloseHandle(opened);
  if (error) return error;
  // Shown as a player writes it: without the \\?\ that the system puts before it.
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
    final = L"\\\\" + final.substr(8);
  else if (final.rfind(L"\\\\?\\", 0) == 0)
    final = final.substr(4);
  target = final;
  return {};
}
