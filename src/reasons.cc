// The program's own reasons as error codes, and the kinds of failures.

#include "reasons.h"

#include <iterator>
#include <string>

#include "platform.h"

namespace {

class run_category : public std::error_category {
 public:
  const char* name() const noexcept override { return "strip-user-ids"; }
  std::string message(int reason) const override {
    if (reason < 1 || static_cast<std::size_t>(reason) > std::size(run_error_texts))
      return "unknown reason";
    return text_of(static_cast<run_error>(reason));
  }
};

}  // namespace

std::error_code make_error_code(run_error reason) {
  static const run_category category;
  return {static_cast<int>(reason), category};
}

failure_kind classify(std::error_code error) {
  if (is_held_by_other(error)) return failure_kind::held;
  // The codes that the platform's calls return for what they tell apart (kind_of).
  for (std::errc code : {std::errc::operation_would_block, std::errc::too_many_symbolic_link_levels,
                         std::errc::is_a_directory, std::errc::no_such_file_or_directory})
    if (error == code) return kind_of(code);
  if (is_refused_by_folder(error)) return failure_kind::refused;
  return failure_kind::any;
}
