// How messages quote the paths they name, in-process, on every platform: on Linux and macOS as a
// POSIX shell reads them back, on Windows as Explorer's "Copy as path" gives them; one line, every
// name exact.

#include "messages.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// A name as this platform spells it: bytes on POSIX, UTF-16 on Windows.
native_string spelled(std::string_view posix, std::wstring_view windows) {
  if constexpr (sizeof(native_string::value_type) == 1)
    return native_string(posix.begin(), posix.end());
  else
    return native_string(windows.begin(), windows.end());
}

struct quoting_case {
  const char* name;
  native_string path;
  std::string shown;  // UTF-8
};

void PrintTo(const quoting_case& c, std::ostream* out) { *out << c.name; }

bool posix() { return sizeof(native_string::value_type) == 1; }

// POSIX: as a shell reads it back. Windows: in double quotes, as Explorer's "Copy as path" gives
// it, each unit that is not shown as \uXXXX between the quoted runs.
const quoting_case quoting_cases[] = {
    {"plain", spelled("Farm_1", L"Farm_1"), posix() ? "'Farm_1'" : "\"Farm_1\""},
    {"empty", spelled("", L""), posix() ? "''" : "\"\""},
    {"quote", spelled("Ann's", L"Ann's"), posix() ? "'Ann'\\''s'" : "\"Ann's\""},
    {"only_a_quote", spelled("'", L"'"), posix() ? "\\'" : "\"'\""},
    {"double_quote", spelled("a\"b", L"a\"b"), posix() ? "'a\"b'" : "\"a\"\\u0022\"b\""},
    {"space_quote_and_trailing_dot",
     spelled("/home/Sin\xc3\xa9"
             "ad O'Brien/Farm.",
             L"C:\\Users\\Sin\x00e9"
             L"ad O'Brien\\Farm."),
     posix() ? "'/home/Sin\xc3\xa9"
               "ad O'\\''Brien/Farm.'"
             : "\"C:\\Users\\Sin\xc3\xa9"
               "ad O'Brien\\Farm.\""},
    {"line_feed", spelled("a\nb", L"a\nb"), posix() ? "'a'$'\\n''b'" : "\"a\"\\u000A\"b\""},
    {"controls_run_together", spelled("\t\r", L"\t\r"), posix() ? "$'\\t\\r'" : "\\u0009\\u000D"},
    {"escape_sequence", spelled("\x1b[31m", L"\x1b[31m"),
     posix() ? "$'\\E''[31m'" : "\\u001B\"[31m\""},
    {"delete", spelled("a\x7f", L"a\x7f"), posix() ? "'a'$'\\177'" : "\"a\"\\u007F"},
    {"c1_control", spelled("a\xc2\x85", L"a\x85"), posix() ? "'a'$'\\302\\205'" : "\"a\"\\u0085"},
    {"zero_width_space", spelled("a\xe2\x80\x8b", L"a\x200b"),
     posix() ? "'a'$'\\342\\200\\213'" : "\"a\"\\u200B"},
    {"right_to_left_override",
     spelled("\xe2\x80\xae"
             "a",
             L"\x202e"
             L"a"),
     posix() ? "$'\\342\\200\\256''a'" : "\\u202E\"a\""},
    {"byte_order_mark", spelled("\xef\xbb\xbf", L"\xfeff"),
     posix() ? "$'\\357\\273\\277'" : "\\uFEFF"},
    {"line_separator", spelled("\xe2\x80\xa8", L"\x2028"),
     posix() ? "$'\\342\\200\\250'" : "\\u2028"},
    {"letters_of_any_script",
     spelled("Zaż\xc3\xb3\xc5\x82\xc4\x87 農場 \xf0\x9f\x90\x94",
             L"Zaż\x00f3\x0142\x0107 農場 \U0001F414"),
     posix() ? "'Zażółć 農場 \xf0\x9f\x90\x94'" : "\"Zażółć 農場 \xf0\x9f\x90\x94\""},
    // What the other platform can't spell: the bytes of a UTF-16 surrogate, as a name on a Linux
    // disk holds them, and an unpaired surrogate in a Windows name.
    {"surrogate", spelled("x\xed\xa0\x80y", L"x\xd800y"),
     posix() ? "'x'$'\\355\\240\\200''y'" : "\"x\"\\uD800\"y\""},
    {"not_utf8", spelled("\xff\xc3", L"\xdfff\xd800"),
     posix() ? "$'\\377\\303'" : "\\uDFFF\\uD800"},
};

class Quoting : public testing::TestWithParam<quoting_case> {};

TEST_P(Quoting, ShowsTheNameAsThePlatformsShellsWriteIt) {
  EXPECT_EQ(utf8(fs::path(quoted(fs::path(GetParam().path)))), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, Quoting, testing::ValuesIn(quoting_cases), case_name());

}  // namespace
