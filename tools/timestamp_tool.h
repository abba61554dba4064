// The Timestamp tool: reads a Unix time or a written date and shows the instant.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tools/time_texts.h"
#include "tools/tools.h"

namespace tavlin_tools {

// The five rows for an instant: local, UTC, Unix seconds and milliseconds, relative.
std::vector<OutputRow> timestamp_rows(const Instant& instant, const Now& now);

// Rows of the Timestamp tool for the trimmed input.
std::vector<OutputRow> timestamp_tool(std::string_view trimmed, const Now& now);

// Strict RFC 3339 date and time with an offset ("2026-09-24T12:00:00.5+02:00").
std::optional<Instant> read_rfc3339(std::string_view text);

}  // namespace tavlin_tools
