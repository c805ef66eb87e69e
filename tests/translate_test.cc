// The choice of the player's language, and the words looked up in it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "translate.h"

namespace {

struct environment_case {
  const char* name;
  std::optional<std::string> language, lc_all, lc_messages, lang;
  std::vector<std::string> wanted;
};

const char* value(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

TEST(Language, IsChosenFromTheEnvironmentAsGettextChoosesIt) {
  const environment_case cases[] = {
      {"nothing set: C", {}, {}, {}, {}, {}},
      {"LANG alone", {}, {}, {}, "pt_BR.UTF-8", {"pt_BR.UTF-8"}},
      {"LANGUAGE before LANG", "de:fr", {}, {}, "ru_RU.UTF-8", {"de", "fr"}},
      {"LANGUAGE ignored in the C locale", "de", {}, {}, "C", {}},
      {"LANGUAGE taken in C.UTF-8, which is not C", "de", {}, {}, "C.UTF-8", {"de"}},
      {"LANGUAGE ignored in POSIX", "de", "POSIX", {}, "ja_JP.UTF-8", {}},
      {"LANGUAGE ignored with no locale at all", "de", {}, {}, {}, {}},
      {"empty LANGUAGE is not set", "", {}, {}, "ko_KR.UTF-8", {"ko_KR.UTF-8"}},
      {"empty entries of LANGUAGE left out", ":it::", {}, {}, "fr_FR", {"it"}},
      {"LC_ALL before LC_MESSAGES and LANG", {}, "tr_TR.UTF-8", "hu_HU", "de_DE", {"tr_TR.UTF-8"}},
      {"LC_MESSAGES before LANG", {}, {}, "hu_HU.UTF-8", "de_DE", {"hu_HU.UTF-8"}},
      {"an empty LC_ALL is not set", {}, "", {}, "es_ES", {"es_ES"}},
  };
  for (const environment_case& c : cases)
    EXPECT_EQ(languages_of_environment(value(c.language), value(c.lc_all), value(c.lc_messages),
                                       value(c.lang)),
              c.wanted)
        << c.name;
}

TEST(Language, IsTheFirstThatHasATranslationByItsLanguageAlone) {
  const struct {
    std::vector<std::string> asked;
    std::string_view chosen;
  } cases[] = {
      {{"de_AT.UTF-8"}, "de"},    {{"pt_PT.UTF-8"}, "pt_BR"}, {{"pt"}, "pt_BR"},
      {{"zh_TW.UTF-8"}, "zh_CN"}, {{"zh-Hant"}, "zh_CN"},     {{"pl_PL", "fr"}, "fr"},
      {{"en_GB", "fr"}, ""},      {{"C", "de"}, ""},          {{"C.UTF-8"}, ""},
      {{"POSIX", "fr"}, ""},      {{"pl_PL.UTF-8"}, ""},      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(use_language(c.asked), c.chosen) << (c.asked.empty() ? "none" : c.asked[0]);
    EXPECT_EQ(language_in_use(), c.chosen);
  }
  use_language({});
}

TEST(Language, EnglishAndAnUnknownTextAreShownAsTheyAre) {
  use_language({"de"});
  EXPECT_EQ(translated("a text the program never shows"), "a text the program never shows");
  EXPECT_NE(translated("Permission denied"), "Permission denied");
  use_language({"C"});
  EXPECT_EQ(translated("Permission denied"), "Permission denied");
  EXPECT_EQ(
      said_counted("{} save had its user IDs emptied", "{} saves had their user IDs emptied", 1),
      native_text("1 save had its user IDs emptied"));
  EXPECT_EQ(
      said_counted("{} save had its user IDs emptied", "{} saves had their user IDs emptied", 0),
      native_text("0 saves had their user IDs emptied"));
}

TEST(Language, RussianCountsTakeTheirThreeForms) {
  use_language({"ru_RU.UTF-8"});
  const struct {
    std::size_t count;
    const char* said;
  } cases[] = {
      {1, " (1 идентификатор)"},       {2, " (2 идентификатора)"},    {4, " (4 идентификатора)"},
      {5, " (5 идентификаторов)"},     {11, " (11 идентификаторов)"}, {12, " (12 идентификаторов)"},
      {21, " (21 идентификатор)"},     {22, " (22 идентификатора)"},  {0, " (0 идентификаторов)"},
      {111, " (111 идентификаторов)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(said_counted(" ({} user ID)", " ({} user IDs)", c.count), native_text(c.said))
        << c.count;
  use_language({});
}

TEST(Language, PlacesValuesInOrderOrByNumber) {
  const native_string a = native_text("A"), b = native_text("B");
  EXPECT_EQ(filled("{} then {}", {a, b}), native_text("A then B"));
  EXPECT_EQ(filled("{1} before {0}", {a, b}), native_text("B before A"));
  EXPECT_EQ(filled("{x} and {} {", {a}), native_text("{x} and A {"));
}

}  // namespace
