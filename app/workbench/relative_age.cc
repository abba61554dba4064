/*
 * Turns a moment's age into a short text. Whole seconds are put into minute, hour, day or week
 * buckets, and each count is rounded down.
 */
#include "app/workbench/relative_age.h"

#include <cstdint>

namespace tavlin::workbench {

std::string relative_age_text(std::chrono::system_clock::time_point moment) {
  return relative_age_text(moment, std::chrono::system_clock::now());
}

std::string relative_age_text(std::chrono::system_clock::time_point moment,
                              std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // Whole seconds, fraction dropped; a moment after now is age zero.
  const int64_t age = moment >= now ? 0 : duration_cast<seconds>(now - moment).count();
  if (age < 60) return "now";
  if (age < 3600) return std::to_string(age / 60) + " min";
  if (age < 86400) return std::to_string(age / 3600) + " h";
  // Below 14 days (1,209,600 s). From 2 days (172,800 s) the word is plural, so 172,799 s still
  // gives "1 day".
  if (age < 1209600) return std::to_string(age / 86400) + (age >= 172800 ? " days" : " day");
  // For example, 1,814,399 s is 2.99 weeks and gives "2 weeks".
  return std::to_string(age / 604800) + " weeks";
}

}  // namespace tavlin::workbench
