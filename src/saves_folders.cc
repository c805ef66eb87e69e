// Where the game keeps this user's saves, and Steam's libraries.

#include "saves_folders.h"

#include <algorithm>
#include <string>

#include "platform.h"
#include "steam_libraries.h"
#include "vocabulary.h"

namespace fs = std::filesystem;

namespace {

// The game's Steam id, and where it keeps its saves below a Windows profile and below the config
// folder of the native game.
constexpr std::string_view game_id = "413150";
fs::path below_profile() { return fs::path("AppData") / "Roaming" / "StardewValley" / "Saves"; }
fs::path below_config() { return fs::path("StardewValley") / "Saves"; }
// Where Steam's Flatpak keeps what it and its games write below the home folder.
fs::path flatpak() { return fs::path(".var") / "app" / "com.valvesoftware.Steam"; }

// The libraries that the Steam in `steam` lists, its own first; a list that can't be read, or is
// no list, gives only its own, and is noted in `unread`. A Steam without a list has only its own.
// `with_game` gets those that the list names with the game in their apps.
std::vector<fs::path> libraries_of(const fs::path& steam, std::vector<unread_library_list>& unread,
                                   std::vector<fs::path>& with_game) {
  std::vector<fs::path> libraries{steam};
  fs::path list = steam / "steamapps" / "libraryfolders.vdf";
  file opened;
  std::string text;
  // Only read: a list kept as a link (a dotfile manager's, a shared Steam configuration) is
  // read where it leads.
  std::error_code error = open_for_reading_through_links(list, opened);
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    return libraries;
  if (!error) error = read_all(opened, text);
  if (error) {
    unread.push_back({list, error});
    return libraries;
  }
  std::optional<std::vector<std::string>> paths = steam_library_paths(text);
  if (!paths) {
    unread.push_back({list, make_error_code(run_error::not_a_library_list)});
    return libraries;
  }
  // A path that is not absolute is no folder of this computer's that Steam could mean.
  for (const std::string& path : *paths)
    if (!path.empty() && path.front() == '/') libraries.emplace_back(path);
  for (const std::string& path : steam_libraries_with_app(text, game_id))
    if (!path.empty() && path.front() == '/') with_game.emplace_back(path);
  return libraries;
}

}  // namespace

std::error_code find_saves_folders(saves_folders& found) {
  found = {};
  // Windows: the roaming folder where the game saves, and the profile's own, where they differ.
  if (std::vector<fs::path> roaming = roaming_saves_folders(); !roaming.empty()) {
    found.places = true;
    found.folders = std::move(roaming);
    return {};
  }
  fs::path home;
  home_of_every_saves_folder(home);
  if (home.empty()) {
    found.folders.emplace_back();
    return saves_directory(found.folders.back());
  }
  found.places = true;
  std::vector<fs::path>& folders = found.folders;
  folders.push_back(home / ".config" / below_config());
  folders.push_back(home / flatpak() / "config" / below_config());
  // Each Steam of this user: its usual folder, the links that older installs and the Steam Deck
  // keep (often to the same folder: the run handles a folder reached twice once), Debian's, the
  // Flatpak's.
  std::vector<file_status> steams;
  for (const fs::path& steam :
       {home / ".local" / "share" / "Steam", home / ".steam" / "steam",
        home / ".steam" / "debian-installation", home / flatpak() / ".local" / "share" / "Steam"}) {
    // A Steam reached twice, through a link, is read once.
    file_status status;
    if (!status_of(steam, status)) {
      if (std::any_of(steams.begin(), steams.end(),
                      [&](const file_status& seen) { return same_file(seen, status); }))
        continue;
      steams.push_back(status);
    }
    std::vector<fs::path> with_game;
    for (const fs::path& library : libraries_of(steam, found.unread, with_game)) {
      fs::path saves = library / "steamapps" / "compatdata" / std::string(game_id) / "pfx" /
                       "drive_c" / "users" / "steamuser" / below_profile();
      if (std::find(with_game.begin(), with_game.end(), library) != with_game.end())
        found.library_with_game.emplace(saves, library);
      if (std::find(folders.begin(), folders.end(), saves) == folders.end())
        folders.push_back(std::move(saves));
    }
  }
  return {};
}
