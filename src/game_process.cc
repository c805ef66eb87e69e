// The names of the game's executables, shared by every system's look through its processes.

#include "game_process.h"

#include <algorithm>
#include <cctype>

const std::string_view game_executable_names[6] = {
    "Stardew Valley.exe", "StardewValley.exe", "StardewModdingAPI.exe",
    "Stardew Valley",     "StardewValley",     "StardewModdingAPI",
};

namespace {

bool same_folding_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool is_game_executable(std::string_view name) {
  constexpr std::string_view exe = ".exe";
  bool windows = name.size() > exe.size() && same_folding_case(name.substr(name.size() - 4), exe);
  return std::any_of(std::begin(game_executable_names), std::end(game_executable_names),
                     [&](std::string_view game) {
                       return windows ? same_folding_case(name, game) : name == game;
                     });
}

std::string_view last_component(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
