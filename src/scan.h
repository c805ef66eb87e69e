// The scan of a save's bytes: the element that the program empties, what it becomes, and how a
// save compares with its backup. No I/O, so that the fuzzers and the benchmarks run it alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The element that the rewrite empties, as an ECMAScript pattern. The rewrite finds it with a
// linear scan of the same meaning (find_user_id), since std::regex recurses once per character.
inline constexpr std::string_view user_id_pattern = "<userID>\\d*</userID>";

// What each match of user_id_pattern becomes.
inline constexpr std::string_view user_id_replacement = "<userID />";

// The first match of user_id_pattern in `text` at or after `from`, or an empty view at the end of
// `text` when there is none.
std::string_view find_user_id(std::string_view text, std::size_t from);

// Whether `a` and `b`, of the same size, hold the same bytes: memcmp's answer, a block of words
// at a time (musl's memcmp looks at one byte at a time).
bool same_bytes(std::string_view a, std::string_view b);

// Passes `content` to `write` in pieces, in order, with every match of user_id_pattern replaced by
// user_id_replacement. Returns how many of the matches held digits: the user IDs emptied (an
// empty element is written anew all the same, but held none).
std::size_t replace_user_ids(std::string_view content,
                             const std::function<void(std::string_view)>& write);

// The rewrite of a text fed in pieces, in order: each piece's settled part goes to `write` at once,
// with every match of user_id_pattern replaced; a tail that may be an element going on into the
// next piece waits for it, or for the end. Each returns the user IDs it emptied, as
// replace_user_ids does.
class piece_rewriter {
 public:
  std::size_t piece(std::string_view piece, const std::function<void(std::string_view)>& write);
  std::size_t end(const std::function<void(std::string_view)>& write);

 private:
  std::string pending_;
};

// How a text compares with the pieces fed to it in order: they make it, it is a strict beginning
// of them, or neither. Where `zeros` is set, a zero byte of the text stands for any byte.
struct piece_comparison {
  std::string_view text;
  bool zeros = false;
  std::size_t matched = 0;
  bool differs = false, longer = false;

  // Whether the comparison is decided, whatever pieces follow.
  bool decided() const { return differs || longer; }
  bool same() const { return !decided() && matched == text.size(); }
  bool beginning() const { return longer && !differs; }
  void operator()(std::string_view piece);
};

// How a save compares with its backup, fed in pieces so that only the save is ever whole in
// memory: with the backup's rewrite and with the backup itself, each exactly and where a zero byte
// of the save stands for any (a block that a power cut lost).
class backup_comparison {
 public:
  piece_comparison rewrite, rewrite_or_zeros, itself, itself_or_zeros;
  // The user IDs (elements with digits) in the backup, as far as its rewrite is settled: all of
  // them once the whole backup was taken.
  std::size_t backup_user_ids = 0;

  // `with_rewrite` false: the save holds a user ID, and so is no beginning of any rewrite.
  backup_comparison(std::string_view save, bool with_rewrite);
  bool decided() const;
  // Takes the next piece of the backup, in order; its rewrite follows as far as it is settled.
  void backup_piece(std::string_view piece);
  // Takes the end of the backup.
  void backup_end();
  // Whether the save is what a write from the backup, by the program or its undo, leaves when it
  // stops anywhere: a beginning of the rewrite or of the backup, empty included and no longer, a
  // byte of it possibly zero (a block that a power cut lost after the length was kept).
  bool unfinished() const;
  // Whether it is that, but neither of the two whole: a write that stopped before its end.
  bool cut_short() const;

 private:
  void rewrite_piece(std::string_view piece);
  bool with_rewrite_;
  piece_rewriter rewriter_;  // holds the backup's tail whose rewrite the next piece may change
};

// Whether `content` begins as a compressed stream does: gzip (the bytes 1F 8B 08), or zlib (a
// first byte 78, and the first two, read as a big-endian number, a multiple of 31).
bool is_compressed_stream(std::string_view content);
