// The program's own reasons as error codes, and the judgement of each failure.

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
  if (error == std::errc::operation_would_block) return failure_kind::leased;
  if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::is_a_directory)
    return failure_kind::not_a_file;
  if (error == std::errc::no_such_file_or_directory) return failure_kind::absent;
  if (is_refused_by_folder(error)) return failure_kind::refused;
  return failure_kind::any;
}

judged judge(call during, std::error_code error) {
  ruling then = ruling_of(during, classify(error));
  return {then.then, then.words == run_error{} ? error : make_error_code(then.words)};
}
