// The scan of a save's bytes, and its comparison with a backup.

#include "scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view open_tag = "<userID>";
constexpr std::string_view close_tag = "</userID>";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The comparison of whole saves looks at a block of words at a time, without a branch inside it,
// which the compiler makes vector instructions of, as fast as glibc's memcmp: musl's, in the
// Linux downloads, looks at one byte at a time, and made a run over saves that are done three
// times slower.
constexpr std::size_t compare_block = 256;

// The position of the first `byte` in `text` at or after `from`, or npos. glibc's memchr, made
// for the processor it runs on, is the fastest there is; musl's looks at a word at a time, where
// a short block of bytes looked at without a branch, in vector instructions, takes half the time
// (a save holds a 'D' every few hundred bytes).
std::size_t find_byte(std::string_view text, char byte, std::size_t from) {
#if defined(__linux__) && !defined(__GLIBC__)
  constexpr std::size_t search_block = 32;
  std::size_t at = from;
  for (; at + search_block <= text.size(); at += search_block) {
    unsigned char found = 0;  // not a bool, whose reduction GCC doesn't make vectors of
    for (std::size_t i = 0; i < search_block; ++i)
      found |= static_cast<unsigned char>(text[at + i] == byte);
    if (found != 0) break;
  }
  for (; at < text.size(); ++at)
    if (text[at] == byte) return at;
  return std::string_view::npos;
#else
  return text.find(byte, from);
#endif
}

// Whether `tail` may be the start of a user-ID element that goes on past it: a proper beginning
// of "<userID>", digits, "</userID>".
bool may_go_on(std::string_view tail) {
  std::size_t size = std::min(tail.size(), open_tag.size());
  if (tail.substr(0, size) != open_tag.substr(0, size)) return false;
  if (tail.size() <= open_tag.size()) return true;
  std::size_t end = open_tag.size();
  while (end < tail.size() && is_digit(tail[end])) ++end;
  std::string_view rest = tail.substr(end);
  return rest.size() < close_tag.size() && close_tag.starts_with(rest);
}

// How much of `text`, the start of a longer one, the scan can take on its own: all of it but a
// tail that may be an element going on past it. Such a tail holds at most two '<', its tags.
std::size_t settled_length(std::string_view text) {
  std::size_t last = text.rfind('<');
  if (last == std::string_view::npos) return text.size();
  std::size_t before = last == 0 ? std::string_view::npos : text.rfind('<', last - 1);
  if (before != std::string_view::npos && may_go_on(text.substr(before))) return before;
  return may_go_on(text.substr(last)) ? last : text.size();
}

}  // namespace

bool same_bytes(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  for (; at + compare_block <= a.size(); at += compare_block) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < compare_block; i += sizeof differ) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + at + i, sizeof x);
      std::memcpy(&y, b.data() + at + i, sizeof y);
      differ |= x ^ y;
    }
    if (differ != 0) return false;
  }
  for (; at < a.size(); ++at)
    if (a[at] != b[at]) return false;
  return true;
}

std::string_view find_user_id(std::string_view text, std::size_t from) {
  // Candidates are found by the 'D' of "<userID>", far rarer in a save than its '<', so that the
  // byte search makes long strides. They come in order, each start after the last, so the first
  // whole element found is the leftmost; a digit run holds no 'D', so none is scanned twice.
  constexpr std::size_t anchor = open_tag.find('D');
  for (std::size_t d = find_byte(text, 'D', from + anchor); d != std::string_view::npos;
       d = find_byte(text, 'D', d + 1)) {
    std::size_t start = d - anchor;
    if (text.substr(start, open_tag.size()) != open_tag) continue;
    std::size_t end = start + open_tag.size();
    while (end < text.size() && is_digit(text[end])) ++end;
    if (text.substr(end, close_tag.size()) == close_tag)
      return text.substr(start, end + close_tag.size() - start);
  }
  return text.substr(text.size());
}

std::size_t replace_user_ids(std::string_view content,
                             const std::function<void(std::string_view)>& write) {
  std::size_t done = 0, ids = 0;
  for (std::string_view match = find_user_id(content, 0); !match.empty();
       match = find_user_id(content, done)) {
    std::size_t start = static_cast<std::size_t>(match.data() - content.data());
    if (start > done) write(content.substr(done, start - done));
    write(user_id_replacement);
    if (match.size() > open_tag.size() + close_tag.size()) ++ids;
    done = start + match.size();
  }
  if (done < content.size()) write(content.substr(done));
  return ids;
}

void piece_comparison::operator()(std::string_view piece) {
  if (decided()) return;
  std::size_t size = std::min(piece.size(), text.size() - matched);
  std::string_view part = text.substr(matched, size);
  if (zeros) {
    // Compared block by block, and byte by byte only where a block differs: zeros are rare.
    for (std::size_t at = 0; at < size && !differs; at += compare_block) {
      std::size_t end = std::min(size, at + compare_block);
      if (same_bytes(part.substr(at, end - at), piece.substr(at, end - at))) continue;
      for (std::size_t i = at; i < end && !differs; ++i)
        differs = part[i] != piece[i] && part[i] != '\0';
    }
  } else {
    differs = !same_bytes(part, piece.substr(0, size));
  }
  matched += size;
  longer = !differs && size < piece.size();
}

backup_comparison::backup_comparison(std::string_view save, bool with_rewrite)
    : rewrite{save},
      rewrite_or_zeros{save, true},
      itself{save},
      itself_or_zeros{save, true},
      with_rewrite_(with_rewrite) {
  rewrite.differs = rewrite_or_zeros.differs = !with_rewrite;
}

bool backup_comparison::decided() const {
  return rewrite.decided() && rewrite_or_zeros.decided() && itself.decided() &&
         itself_or_zeros.decided();
}

void backup_comparison::rewrite_piece(std::string_view piece) {
  rewrite(piece);
  rewrite_or_zeros(piece);
}

std::size_t piece_rewriter::piece(std::string_view piece,
                                  const std::function<void(std::string_view)>& write) {
  pending_.append(piece);
  std::size_t settled = settled_length(pending_);
  std::size_t replaced = replace_user_ids(std::string_view(pending_).substr(0, settled), write);
  pending_.erase(0, settled);
  return replaced;
}

std::size_t piece_rewriter::end(const std::function<void(std::string_view)>& write) {
  std::size_t replaced = replace_user_ids(pending_, write);
  pending_.clear();
  return replaced;
}

void backup_comparison::backup_piece(std::string_view piece) {
  itself(piece);
  itself_or_zeros(piece);
  if (!with_rewrite_) return;
  backup_user_ids += rewriter_.piece(piece, [this](std::string_view out) { rewrite_piece(out); });
}

void backup_comparison::backup_end() {
  backup_user_ids += rewriter_.end([this](std::string_view out) { rewrite_piece(out); });
}

bool backup_comparison::unfinished() const {
  auto begins = [](const piece_comparison& c) { return c.same() || c.beginning(); };
  return begins(rewrite_or_zeros) || begins(itself_or_zeros);
}

bool backup_comparison::cut_short() const {
  return unfinished() && !rewrite.same() && !itself.same();
}

bool is_compressed_stream(std::string_view content) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(content[i]); };
  if (content.size() >= 3 && byte(0) == 0x1f && byte(1) == 0x8b && byte(2) == 0x08) return true;
  return content.size() >= 2 && byte(0) == 0x78 && (byte(0) * 256 + byte(1)) % 31 == 0;
}
