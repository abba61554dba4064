// Temporary folders and small files for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/temp_dir.h"

namespace tavlin_platform::testing {

using tavlin_testing::read_file;
using tavlin_testing::TempDir;
using tavlin_testing::write_file;

// Joins lines with CRLF, as iCalendar and vCard files end their lines.
std::string crlf(std::initializer_list<std::string_view> lines);

}  // namespace tavlin_platform::testing

#include <optional>
#include <vector>

namespace tavlin_platform::testing {

struct ProgramResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // standard output
};

// Runs `argv[0]` (looked up in PATH) with `argv`, no shell, with `env` added
// to this process's environment; standard error is discarded.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});

// The full path of a program found in PATH, or nothing.
std::optional<std::string> find_program(std::string_view name);

}  // namespace tavlin_platform::testing
