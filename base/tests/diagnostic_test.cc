/*
 * Checks that a diagnostic is always one line starting with "tavlin: ". Control characters and
 * line separators are written as escapes, ill-formed bytes become replacement characters, and
 * print_diagnostic sends the line to standard error.
 */
#include "base/diagnostic.h"

#include <gtest/gtest.h>

namespace tavlin_base {
namespace {

TEST(DiagnosticTest, OneLineWhateverTheMessageHolds) {
  struct Case {
    std::string message, line;
  };
  // The case with a newline shows why escaping matters: a message cannot start a second line that
  // looks like a diagnostic of its own.
  const Case cases[] = {
      {"can't open the database", "tavlin: can't open the database\n"},
      {"æøå 😀 \\ stays", "tavlin: æøå 😀 \\ stays\n"},
      {"hot key \x1b[31mred", "tavlin: hot key \\x1b[31mred\n"},
      {std::string("cut\0here", 8), "tavlin: cut\\0here\n"},
      {"one\ntavlin: forged", "tavlin: one\\ntavlin: forged\n"},
      {"a\rb\tc\x7f", "tavlin: a\\rb\\tc\\x7f\n"},
      {"C1 \xC2\x9B"
       "31m",
       "tavlin: C1 \\x9b31m\n"},
      {"line\xE2\x80\xA8sep", "tavlin: line\\u2028sep\n"},
      {"bad \xFF\xC3 bytes", "tavlin: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostic_line(c.message), c.line);
}

TEST(DiagnosticTest, PrintsToStandardError) {
  testing::internal::CaptureStderr();
  print_diagnostic("a\nb");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tavlin: a\\nb\n");
}

TEST(DiagnosticDeathTest, FatalPrintsAndStops) {
  EXPECT_DEATH(fatal("cannot go on"), "tavlin: cannot go on");
}

}  // namespace
}  // namespace tavlin_base
