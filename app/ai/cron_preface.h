// The plain-words list of a cron line's five time fields, which an explain
// request appends so the model builds on a correct reading. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlin::ai {

enum class CronKind { Number, Month, Weekday };

struct CronField {
  const char* title;
  const char* unit;
  CronKind kind;
};

inline constexpr CronField CRON_FIELDS[5] = {
    {"Minute", "minute", CronKind::Number},        {"Hour", "hour", CronKind::Number},
    {"Day of month", "day", CronKind::Number},     {"Month", "month", CronKind::Month},
    {"Day of week", "weekday", CronKind::Weekday},
};

// The name of one value ("Monday", "March", "75"); nothing when invalid.
std::optional<std::string> cron_value_name(CronKind kind, std::string_view text);

// "The cron fields are:" and one line per field (and the command), or nothing
// when the text is not a single cron line.
std::optional<std::string> cron_preface(std::string_view text);

}  // namespace tavlin::ai
