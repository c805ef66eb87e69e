// The failure that ends a run.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "vocabulary.h"

// Where the original of the save being handled is when a failure ends the run.
enum class original_in {
  no_save,  // none was being handled: the failure is the walk's or the lock's
  save,     // in the save itself, which is as it was
  backup,   // in its backup: the save was being written
};

// The operation's name, the system's error, the file it failed on and, when a save was being
// handled, that save, its backup and where its original is; set where it is thrown, so that the
// message says it without parsing.
class run_failure : public std::runtime_error {
 public:
  // A failure of the walk or the lock, on `file`.
  run_failure(operation op, std::error_code error, std::filesystem::path file)
      : std::runtime_error(std::string(text_of(op))),
        operation_(op),
        error_(error),
        file_(std::move(file)) {}
  // A failure while `save` was handled, on `file`: the save, its backup or the program's own
  // file beside it; `mark`, the save's mark, where it was made and stays.
  run_failure(operation op, std::error_code error, std::filesystem::path file,
              std::filesystem::path save, std::filesystem::path backup, original_in original,
              std::filesystem::path mark = {})
      : std::runtime_error(std::string(text_of(op))),
        operation_(op),
        error_(error),
        file_(std::move(file)),
        save_(std::move(save)),
        backup_(std::move(backup)),
        mark_(std::move(mark)),
        original_(original) {}
  operation failed() const noexcept { return operation_; }
  std::error_code code() const noexcept { return error_; }
  const std::filesystem::path& file() const noexcept { return file_; }
  const std::filesystem::path& save() const noexcept { return save_; }
  const std::filesystem::path& backup() const noexcept { return backup_; }
  const std::filesystem::path& mark() const noexcept { return mark_; }
  original_in original() const noexcept { return original_; }

 private:
  operation operation_;
  std::error_code error_;
  std::filesystem::path file_, save_, backup_, mark_;
  original_in original_ = original_in::no_save;
};
