#pragma once

#include <chrono>
#include <string>

namespace tavlin::workbench {

// The short age of a note or clip beside its row: "now", "5 min", "3 h",
// "1 day", "4 days", "7 weeks". Reads the wall clock.
std::string relative_age_text(std::chrono::system_clock::time_point moment);

// The same against a given now, for callers and tests that hold the clock.
std::string relative_age_text(std::chrono::system_clock::time_point moment,
                              std::chrono::system_clock::time_point now);

}  // namespace tavlin::workbench
