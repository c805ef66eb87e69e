// What a run passes over is said: a compressed save, whose user IDs can't be reached, is left as it
// was without a backup, and status 2 says that something was left.

#include <string>

#include "test_support.h"

namespace {

struct compressed_case {
  std::string name;
  std::string content;
  bool left;  // left as it was, without a backup; else handled as any save
};

void PrintTo(const compressed_case& c, std::ostream* out) { *out << c.name; }

const compressed_case compressed_cases[] = {
    {"zlib", std::string("\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15", 13), true},
    {"zlib_fastest", std::string("\x78\x01\x01\x05\x00\xfa\xff\x68\x65\x6c\x6c\x6f", 12), true},
    {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9", 15), true},
    // Begins with 78 but the two bytes are no zlib header; begins as gzip with another method.
    {"x_then_markup", "x<userID>1</userID>", false},
    {"gzip_magic_other_method", std::string("\x1f\x8b\x07<a/>", 7), false},
    // A user ID in plain sight is emptied, whatever the save begins with.
    {"zlib_header_with_a_user_id", std::string("\x78\x9c<userID>1</userID>", 21), false},
};

class Compressed : public testing::TestWithParam<compressed_case> {};

TEST_P(Compressed, SaveIsLeftWithoutABackupAndSaidSo) {
  const compressed_case& c = GetParam();
  temp_folder temp;
  fs::path save = test_saves(temp.path()) / "Farm_1" / "Farm_1";
  write_bytes(save, c.content);
  program_run result = run_program(test_environment(temp.path()), temp.path());
  fs::path backup = fs::path(save) += native(".bak");
  if (c.left) {
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "strip-user-ids: read, save left as it was: it is compressed; its user IDs can't be "
              "reached until it is unpacked: " +
                  shown(save) + "\n");
    EXPECT_EQ(read_bytes(save), c.content);
    EXPECT_FALSE(fs::exists(backup));
  } else {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_bytes(save), stripped(c.content));
    EXPECT_EQ(read_bytes(backup), c.content);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Compressed, testing::ValuesIn(compressed_cases), case_name());

}  // namespace
