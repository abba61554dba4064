/*
 * Checks the UUID tool and the hash tool through run_tool, plus UUID generation directly.
 * uuid_context pins the fresh v4 and v7 values in the context, so the two "New" rows are fixed and
 * can be compared. A parsed UUID gives its version, its lowercase and uppercase forms, and then
 * the two new UUIDs. Input that does not parse gives a problem row before them, and empty input
 * gives only the two new rows. The hash tool digests the input bytes exactly as given and returns
 * nothing for empty input.
 */
#include <gtest/gtest.h>

#include "tools/tests/test_support.h"
#include "tools/uuid_hash.h"

namespace tavlin_tools {
namespace {

ToolContext uuid_context() {
  ToolContext context = test_context();
  context.new_v4 = *parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  context.new_v7 = *parse_uuid("01890a5d-ac96-774b-bcce-b302099a8057");
  return context;
}

const OutputRow kNewV4{"New v4 (random)", "0f8fad5b-d9cb-469f-a165-70867728950e", RowStyle::Plain};
const OutputRow kNewV7{"New v7 (time-ordered)", "01890a5d-ac96-774b-bcce-b302099a8057",
                       RowStyle::Plain};

// Bare, hyphenated, braced uppercase, "urn:uuid:" and white-space padded spellings must all give
// identical rows.
TEST(UuidTool, EveryAcceptedFormGivesTheSameRows) {
  const std::vector<OutputRow> expected = {
      {"This UUID", "Version 4", RowStyle::Plain},
      {"Lowercase", "6ba7b810-9dad-41d1-80b4-00c04fd430c8", RowStyle::Plain},
      {"Uppercase", "6BA7B810-9DAD-41D1-80B4-00C04FD430C8", RowStyle::Plain},
      kNewV4,
      kNewV7,
  };
  for (const char* input :
       {"6ba7b8109dad41d180b400c04fd430c8", "6ba7b810-9dad-41d1-80b4-00c04fd430c8",
        "{6BA7B810-9DAD-41D1-80B4-00C04FD430C8}", "urn:uuid:6ba7b810-9dad-41d1-80b4-00c04fd430c8",
        "  6BA7B8109DAD41D180B400C04FD430C8\n"})
    EXPECT_EQ(run_tool(CodeTool::Uuid, input, uuid_context()), expected) << input;
}

// Versions 1, 6 and 7 carry a time, shown as a "Made" line at the context's +02:00. Other versions
// show only their number, including 0 and 15 for the all-zero and all-one values.
TEST(UuidTool, VersionsAndTimes) {
  struct Case {
    const char* input;
    const char* about;
  } cases[] = {
      {"00000000-0000-0000-0000-000000000000", "Version 0"},
      // 0x01890a5dac96 ms = 2023-06-30T03:34:18.518Z, shown at +02:00.
      {"01890a5d-ac96-774b-bcce-b302099a8057", "Version 7\nMade 2023-06-30 05:34:18"},
      // RFC 9562 test vectors: 2022-02-22T19:22:22Z.
      {"c232ab00-9414-11ec-b3c8-9f6bdeced846", "Version 1\nMade 2022-02-22 21:22:22"},
      {"1ec9414c-232a-6b00-b3c8-9f6bdeced846", "Version 6\nMade 2022-02-22 21:22:22"},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", "Version 15"},
  };
  for (const auto& c : cases) {
    const auto rows = run_tool(CodeTool::Uuid, c.input, uuid_context());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (OutputRow{"This UUID", c.about, RowStyle::Plain})) << c.input;
  }
}

TEST(UuidTool, ProblemAndEmpty) {
  const OutputRow problem{"Not a UUID", "Expected 32 hex digits, with or without hyphens",
                          RowStyle::Problem};
  // The inputs are rejected for 31 digits, a non-hex "g", misplaced or trailing hyphens, braces
  // around the unhyphenated form and an uppercase "URN:" prefix.
  for (const char* input :
       {"6ba7b8109dad41d180b400c04fd430c", "6ba7b810-9dad-41d1-80b4-00c04fd430cg",
        "6ba7b810-9dad41d1-80b4-00c04fd430c8-", "{6ba7b8109dad41d180b400c04fd430c8}",
        "URN:uuid:6ba7b810-9dad-41d1-80b4-00c04fd430c8"})
    EXPECT_EQ(run_tool(CodeTool::Uuid, input, uuid_context()),
              (std::vector<OutputRow>{problem, kNewV4, kNewV7}))
        << input;
  EXPECT_EQ(run_tool(CodeTool::Uuid, "", uuid_context()), (std::vector<OutputRow>{kNewV4, kNewV7}));
}

TEST(NewUuids, CarryVersionVariantAndTime) {
  const Uuid v4 = new_uuid_v4();
  EXPECT_EQ(uuid_version(v4), 4);
  // The RFC 9562 variant puts binary 10 in the top two bits of byte 8.
  EXPECT_EQ(v4[8] & 0xC0, 0x80);
  EXPECT_NE(new_uuid_v4(), v4);
  const Instant now{1'790'000'000, 123'456'789};
  const Uuid v7 = new_uuid_v7(now);
  EXPECT_EQ(uuid_version(v7), 7);
  EXPECT_EQ(v7[8] & 0xC0, 0x80);
  // v7 keeps only milliseconds, so 123456789 ns reads back as 123000000.
  EXPECT_EQ(uuid_time(v7), (Instant{1'790'000'000, 123'000'000}));
}

TEST(HashTool, DigestsTheRawText) {
  EXPECT_EQ(run_tool(CodeTool::Hash, "abc", test_context()),
            (std::vector<OutputRow>{
                {"SHA-256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                 RowStyle::Plain},
                {"SHA-1", "a9993e364706816aba3e25717850c26c9cd0d89d", RowStyle::Plain},
                {"MD5", "900150983cd24fb0d6963f7d28e17f72", RowStyle::Plain},
                {"SHA-512",
                 "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a8"
                 "36ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
                 RowStyle::Plain},
            }));
  const auto with_newline = run_tool(CodeTool::Hash, "abc\n", test_context());
  // The MD5 of "abc\n" differs from that of "abc", which shows the trailing newline is hashed and
  // not trimmed.
  EXPECT_EQ(with_newline[2].value, "0bee89b07a248e27c83fc3d5951213c1");
  EXPECT_TRUE(run_tool(CodeTool::Hash, "", test_context()).empty());
}

}  // namespace
}  // namespace tavlin_tools
