#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <variant>

#include "outcome.h"
#include "run_failure.h"
#include "scan.h"
#include "test_support.h"
#include "vocabulary.h"

namespace {

std::string regex_stripped(const std::string& content) {
  static const std::regex pattern{std::string(user_id_pattern)};
  return std::regex_replace(content, pattern, std::string(user_id_replacement));
}

struct element_case {
  const char* name;
  std::string content;
  std::string expected;
};

void PrintTo(const element_case& c, std::ostream* out) { *out << c.name; }

const element_case element_cases[] = {
    {"digits", "<userID>76561198012345678</userID>", "<userID />"},
    {"one_digit", "<userID>0</userID>", "<userID />"},
    {"no_digit", "<userID></userID>", "<userID />"},
    {"letter", "<userID>7656x198</userID>", "<userID>7656x198</userID>"},
    {"space", "<userID> 123</userID>", "<userID> 123</userID>"},
    {"sign", "<userID>-123</userID>", "<userID>-123</userID>"},
    {"plus", "<userID>+123</userID>", "<userID>+123</userID>"},
    {"other_case", "<userid>123</userid><UserID>1</UserID>",
     "<userid>123</userid><UserID>1</UserID>"},
    {"empty_form", "<userID /><userID/>", "<userID /><userID/>"},
    {"attribute", "<userID a=\"1\">123</userID>", "<userID a=\"1\">123</userID>"},
    {"line_break", "<userID>12\n3</userID>", "<userID>12\n3</userID>"},
    {"arabic_digit", "<userID>\xd9\xa3</userID>", "<userID>\xd9\xa3</userID>"},
    {"several", "a<userID>1</userID>b<userID>22</userID><userID>333</userID>c",
     "a<userID />b<userID /><userID />c"},
    {"in_comment_and_cdata", "<!--<userID>1</userID>--><![CDATA[<userID>2</userID>]]>",
     "<!--<userID />--><![CDATA[<userID />]]>"},
    {"nested_open", "<userID><userID>5</userID>", "<userID><userID />"},
    {"unclosed_then_closed", "<userID>12<userID>34</userID>", "<userID>12<userID />"},
    {"cut_short", "<userID>123</userID", "<userID>123</userID"},
    {"doubled_close", "<userID>1</userID></userID>", "<userID /></userID>"},
    {"no_element", "<Farmer><name>Ann</name></Farmer>", "<Farmer><name>Ann</name></Farmer>"},
    {"empty", "", ""},
    {"bytes_around", std::string("\xef\xbb\xbf\r\n\x1a\0<userID>9</userID>\xff\r", 27),
     std::string("\xef\xbb\xbf\r\n\x1a\0<userID />\xff\r", 19)},
};

class UserIdElements : public testing::TestWithParam<element_case> {};

TEST_P(UserIdElements, EmptiesExactlyTheDigitElements) {
  EXPECT_EQ(stripped(GetParam().content), GetParam().expected);
}

TEST_P(UserIdElements, AgreesWithTheRegularExpression) {
  EXPECT_EQ(stripped(GetParam().content), regex_stripped(GetParam().content));
}

INSTANTIATE_TEST_SUITE_P(Cases, UserIdElements, testing::ValuesIn(element_cases), case_name());

TEST(UserIdElements, AgreesWithTheRegularExpressionOnGeneratedText) {
  const std::string_view pieces[] = {
      "<userID>", "</userID>", "<userID />", "<userid>", "<", "/",  ">",  "userID", "0",    "7",
      "9",        "123",       "a",          " ",        "-", "\n", "\r", "\x1a",   "\xff", "</"};
  std::mt19937 random(20261220);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) content += pieces[random() % std::size(pieces)];
    ASSERT_EQ(stripped(content), regex_stripped(content)) << "content: " << content;
  }
}

TEST(UserIdElements, MillionDigitsAreOneElement) {
  std::string content = "<a><userID>" + std::string(1'000'000, '7') + "</userID></a>";
  EXPECT_EQ(stripped(content), "<a><userID /></a>");
  std::string unclosed = "<userID>" + std::string(1'000'000, '7') + "</userID";
  EXPECT_EQ(stripped(unclosed), unclosed);
}

// A save as the game writes it: one line of XML after a byte-order mark.
const std::string sample_save =
    "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?><SaveGame><player><name>Ann</name>"
    "<userID>76561198012345678</userID></player><farmhands><Farmer><userID></userID></Farmer>"
    "<Farmer><userID /></Farmer></farmhands></SaveGame>";
const std::string sample_stripped =
    "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?><SaveGame><player><name>Ann</name>"
    "<userID /></player><farmhands><Farmer><userID /></Farmer>"
    "<Farmer><userID /></Farmer></farmhands></SaveGame>";

struct bytes_case {
  const char* name;
  std::string content;
};

void PrintTo(const bytes_case& c, std::ostream* out) { *out << c.name; }

const bytes_case bytes_cases[] = {
    {"sample", sample_save},
    {"crlf", "<a>\r\n<userID>1</userID>\r\n</a>\r\n"},
    {"lf", "<a>\n<userID>1</userID>\n</a>\n"},
    {"lone_cr", "<a>\r<userID>1</userID>\r"},
    {"ctrl_z", "<a>\x1a<userID>1</userID>\x1a</a>"},
    {"nul_and_high_bytes", std::string("\0\x80\xfe\xff<userID>1</userID>\0", 23)},
    {"utf8_names", "<name>Zażółć 農場 \xf0\x9f\x90\x94</name><userID>1</userID>"},
    {"no_element", "plain text\r\nwith lines\n\x1a and more"},
    {"empty", ""},
};

class RewriteBytes : public testing::TestWithParam<bytes_case> {};

TEST_P(RewriteBytes, KeepsEveryOtherByteAndBacksUpTheOriginal) {
  temp_folder temp;
  fs::path save = temp.path() / "Farm_1" / "Farm_1";
  write_bytes(save, GetParam().content);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(save), regex_stripped(GetParam().content));
  EXPECT_EQ(read_bytes(temp.path() / "Farm_1" / "Farm_1.bak"), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteBytes, testing::ValuesIn(bytes_cases), case_name());

TEST(Rewrite, EmptiesTheSampleSave) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1";
  write_bytes(save, sample_save);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(save), sample_stripped);
}

TEST(Rewrite, HandlesAMillionDigitElementInAFile) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1";
  std::string content = "<a><userID>" + std::string(1'000'000, '1') + "</userID></a>";
  write_bytes(save, content);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(save), "<a><userID /></a>");
  EXPECT_EQ(read_bytes(temp.path() / "Save_1.bak"), content);
}

TEST(Rewrite, KeepsLongStretchesAndManyElementsInOrder) {
  // Longer than the write buffer on both sides of the elements, with thousands of them between.
  std::string content(200'000, 'a'), expected = content;
  for (int i = 0; i < 5000; ++i) {
    content += "<userID>" + std::to_string(i) + "</userID>b";
    expected += "<userID />b";
  }
  content += std::string(300'000, 'c');
  expected += std::string(300'000, 'c');
  temp_folder temp;
  fs::path save = temp.path() / "Save_1";
  write_bytes(save, content);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(save), expected);
}

TEST(Rewrite, NextRunReplacesTheBackup) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1", backup = temp.path() / "Save_1.bak";
  write_bytes(save, sample_save);
  write_bytes(backup,
              "an older backup, longer than the save will be ................................"
              "................................................................");
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(backup), sample_save);
  write_bytes(save, sample_stripped + "<userID>5</userID>");
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(backup), sample_stripped + "<userID>5</userID>");
  EXPECT_EQ(read_bytes(save), sample_stripped + "<userID />");
}

TEST(Rewrite, BackupOfASaveInAFolderOfItsNameSitsBesideIt) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1" / "Save_1";
  write_bytes(save, "<userID>1</userID>");
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_TRUE(fs::is_regular_file(temp.path() / "Save_1" / "Save_1.bak"));
  EXPECT_FALSE(fs::exists(temp.path() / "Save_1.bak"));
}

TEST(Rewrite, SaveGoneByItsTurnIsLeftWithNoBackup) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1";
  left_as_it_was left = std::get<left_as_it_was>(strip_one(save));
  EXPECT_EQ(left.step, operation::open_for_writing);
  EXPECT_EQ(left.why, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(save));
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// What a lease taken before a save's write says once it is written, as the system's wait for a
// program that asks to open the file (/proc/sys/fs/lease-break-time) lets it.
struct lease_case {
  const char* name;
  bool held;
  int taken_for, wait;  // seconds
  others_out says;
};

void PrintTo(const lease_case& c, std::ostream* out) { *out << c.name; }

const lease_case lease_cases[] = {
    {"held", true, 100, 45, others_out::kept},
    {"broken_within_the_wait", false, 44, 45, others_out::waiting},
    {"broken_past_the_wait", false, 45, 45, others_out::maybe_in},
    {"broken_past_a_short_wait", false, 3, 2, others_out::maybe_in},
    {"no_limit", false, 100'000, 0, others_out::waiting},
    {"no_limit_negative", false, 100'000, -1, others_out::waiting},
};

class Lease : public testing::TestWithParam<lease_case> {};

TEST_P(Lease, SaysWhetherAnotherProgramMayBeIn) {
  const lease_case& c = GetParam();
  EXPECT_EQ(lease_says(c.held, std::chrono::seconds(c.taken_for), std::chrono::seconds(c.wait)),
            c.says);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lease, testing::ValuesIn(lease_cases), case_name());

TEST(Rewrite, BackupPathThatIsAFolderLeavesTheSaveBeforeAnythingIsCopied) {
  temp_folder temp;
  fs::path save = temp.path() / "Save_1";
  write_bytes(save, sample_save);
  fs::create_directories(temp.path() / "Save_1.bak" / "inside");
  left_as_it_was left = std::get<left_as_it_was>(strip_one(save));
  EXPECT_EQ(left.step, operation::replace_backup);
  EXPECT_EQ(left.why, run_error::backup_is_a_folder);
  EXPECT_EQ(read_bytes(save), sample_save);
  EXPECT_TRUE(fs::is_directory(temp.path() / "Save_1.bak" / "inside"));
  std::vector<fs::path> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(sorted(names), (std::vector<fs::path>{"Save_1", "Save_1.bak"}));
}

TEST(Rewrite, ReadOnlySaveIsLeftAsItWasWithoutABackupUntilItIsWritable) {
  if (!permissions_apply()) GTEST_SKIP() << "permission checks don't apply to this user";
  temp_folder temp;
  fs::path save = temp.path() / "Save_1", backup = temp.path() / "Save_1.bak";
  write_bytes(save, sample_save);
  fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(save, writable, fs::perm_options::remove);
  left_as_it_was left = std::get<left_as_it_was>(strip_one(save));
  EXPECT_EQ(left.why, run_error::save_read_only);
  EXPECT_EQ(left.step, operation::open_for_writing);
  EXPECT_EQ(read_bytes(save), sample_save);
  EXPECT_FALSE(fs::exists(backup));

  // Made writable again, it is backed up and rewritten.
  fs::permissions(save, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(std::holds_alternative<rewritten>(strip_one(save)));
  EXPECT_EQ(read_bytes(save), sample_stripped);
  EXPECT_EQ(read_bytes(backup), sample_save);
}

TEST(Rewrite, ReadOnlyBackupIsKeptAndTheSaveWithIt) {
  // The player's, or an earlier version's backup of a read-only save.
  temp_folder temp;
  fs::path save = temp.path() / "Save_1", backup = temp.path() / "Save_1.bak";
  write_save_and_backup(save, sample_save, "older");
  fs::permissions(backup, fs::perms::owner_read);
  left_as_it_was left = std::get<left_as_it_was>(strip_one(save));
  EXPECT_EQ(left.why, run_error::backup_read_only);
  EXPECT_EQ(left.other, backup);
  EXPECT_EQ(read_bytes(save), sample_save);
  EXPECT_EQ(read_bytes(backup), "older");
}

}  // namespace
