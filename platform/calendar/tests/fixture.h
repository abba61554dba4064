// Temporary folders and small files for tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "testing/temp_dir.h"

namespace tavlin_platform::testing {

using tavlin_testing::find_program;
using tavlin_testing::ProgramResult;
using tavlin_testing::read_file;
using tavlin_testing::run_program;
using tavlin_testing::TempDir;
using tavlin_testing::write_file;

// Joins lines with CRLF, as iCalendar and vCard files end their lines.
std::string crlf(std::initializer_list<std::string_view> lines);

}  // namespace tavlin_platform::testing
