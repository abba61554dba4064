/*
 * Tests the line-based JSON protocol between the application and the model helper. Requests are
 * decoded strictly, while replies are decoded leniently; replies, regex results and requests each
 * have an encoder. Request decoding must reject any line that is not exactly one object with an
 * integer id and string task, text and language, but it ignores key order and extra keys. Each
 * encoder writes its keys in a fixed order and returns nullopt when a string holds invalid UTF-8.
 * A request written by encode_request must decode back to the same fields, which ties the two
 * halves of the protocol together.
 */
#include "model-helper/protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavlin_ai {
namespace {

// An empty expected value means decode_request must reject the line; the name labels the case that
// failed.
struct DecodeCase {
  const char* name;
  std::string line;
  std::optional<Request> expected;
};

// Ids must be JSON integers within int64: 9223372036854775807 is accepted but one more is
// rejected, and 1.0 is rejected even though its value is whole. One trailing LF or CRLF is
// allowed. Escapes such as \/ and surrogate pairs are decoded, but a lone high surrogate or an
// invalid byte rejects the whole line.
TEST(DecodeRequest, AcceptsOnlyCompleteWellTypedObjects) {
  const DecodeCase cases[] = {
      {"plain", R"({"id":1,"task":"tidy","text":"hi","language":"en"})",
       Request{1, "tidy", "hi", "en"}},
      {"with line feed", "{\"id\":2,\"task\":\"check\",\"text\":\"\",\"language\":\"nb\"}\n",
       Request{2, "check", "", "nb"}},
      {"carriage return before line feed",
       "{\"id\":2,\"task\":\"check\",\"text\":\"\",\"language\":\"nb\"}\r\n",
       Request{2, "check", "", "nb"}},
      {"any key order, extra key", R"({"language":"nb","x":[1],"text":"t","task":"regex","id":7})",
       Request{7, "regex", "t", "nb"}},
      {"id zero", R"({"id":0,"task":"tidy","text":"","language":""})", Request{0, "tidy", "", ""}},
      {"largest id", R"({"id":9223372036854775807,"task":"t","text":"","language":"en"})",
       Request{9223372036854775807, "t", "", "en"}},
      {"negative id", R"({"id":-9223372036854775808,"task":"t","text":"","language":"en"})",
       Request{INT64_MIN, "t", "", "en"}},
      {"escapes and non-ASCII",
       R"({"id":1,"task":"tidy","text":"a\nb\u2028\"c\" \\ /\/ æ \ud83d\ude00","language":"en"})",
       Request{1, "tidy", "a\nb\u2028\"c\" \\ // æ 😀", "en"}},
      {"id past signed range", R"({"id":9223372036854775808,"task":"t","text":"","language":"en"})",
       std::nullopt},
      {"fractional id", R"({"id":1.5,"task":"t","text":"","language":"en"})", std::nullopt},
      {"id written as float", R"({"id":1.0,"task":"t","text":"","language":"en"})", std::nullopt},
      {"id as string", R"({"id":"1","task":"t","text":"","language":"en"})", std::nullopt},
      {"missing language", R"({"id":1,"task":"tidy","text":"hi"})", std::nullopt},
      {"missing id", R"({"task":"tidy","text":"hi","language":"en"})", std::nullopt},
      {"null text", R"({"id":1,"task":"tidy","text":null,"language":"en"})", std::nullopt},
      {"numeric task", R"({"id":1,"task":3,"text":"","language":"en"})", std::nullopt},
      {"array", R"([{"id":1,"task":"tidy","text":"","language":"en"}])", std::nullopt},
      {"not JSON", "hello", std::nullopt},
      {"empty line", "", std::nullopt},
      {"two objects", R"({"id":1,"task":"t","text":"","language":"en"}{})", std::nullopt},
      {"broken UTF-8 in a string",
       "{\"id\":1,\"task\":\"t\",\"text\":\"\xff\",\"language\":\"en\"}", std::nullopt},
      {"lone surrogate", R"({"id":1,"task":"t","text":"\ud800","language":"en"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_request(c.line), c.expected) << c.name;
  }
}

TEST(EncodeReply, WritesOneCompactLineInKeyOrderWithSolidusEscaped) {
  struct Case {
    Reply reply;
    std::string line;
  };
  const Case cases[] = {
      {{1, ReplyKind::Text, "Hello"}, "{\"id\":1,\"kind\":\"text\",\"text\":\"Hello\"}\n"},
      {{-5, ReplyKind::Done, ""}, "{\"id\":-5,\"kind\":\"done\",\"text\":\"\"}\n"},
      {{9223372036854775807, ReplyKind::Error, "a/b"},
       "{\"id\":9223372036854775807,\"kind\":\"error\",\"text\":\"a\\/b\"}\n"},
      {{2, ReplyKind::Text, "line\none\r\t\"q\" \\ \x01"},
       "{\"id\":2,\"kind\":\"text\",\"text\":\"line\\none\\r\\t\\\"q\\\" \\\\ \\u0001\"}\n"},
      {{3, ReplyKind::Done, "æ 😀 \u2028"},
       "{\"id\":3,\"kind\":\"done\",\"text\":\"æ 😀 \u2028\"}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_reply(c.reply), c.line) << c.line;
  }
  // A lone lead byte with no continuation byte makes the reply unencodable.
  EXPECT_EQ(encode_reply({1, ReplyKind::Text, "\xc3"}), std::nullopt);
}

// Unlike replies and requests, the regex result has no trailing line feed, and a default value
// still writes all three keys.
TEST(EncodeRegex, KeepsKeyOrderAndWritesEmptyParts) {
  EXPECT_EQ(
      encode_regex({"^\\d{4}/\\d{2}$", "Year/month.", {"2024/01", "1999/12"}}),
      R"({"pattern":"^\\d{4}\/\\d{2}$","note":"Year\/month.","examples":["2024\/01","1999\/12"]})");
  EXPECT_EQ(encode_regex({}), R"({"pattern":"","note":"","examples":[]})");
  // One bad example string fails the whole encoding.
  EXPECT_EQ(encode_regex({"a", "b", {"\xff"}}), std::nullopt);
}

// Requests, unlike replies, leave the solidus as it is. The id is unsigned, so
// 18446744073709551615 (UINT64_MAX) is written in full.
TEST(EncodeRequest, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(encode_request(1, "tidy", "a/b \"c\"\n\r\\ æ\u2028", "en"),
            "{\"id\":1,\"task\":\"tidy\",\"text\":\"a/b \\\"c\\\"\\n\\r\\\\ æ\u2028\","
            "\"language\":\"en\"}\n");
  EXPECT_EQ(encode_request(18446744073709551615u, "check", "", "nb"),
            "{\"id\":18446744073709551615,\"task\":\"check\",\"text\":\"\",\"language\":\"nb\"}\n");
  // A three-byte sequence cut off after two bytes gives nullopt.
  EXPECT_EQ(encode_request(1, "tidy", "\xe2\x82", "en"), std::nullopt);
}

TEST(EncodeRequest, RoundTripsThroughTheHelpersDecoder) {
  for (std::string text : {"", "plain", "multi\nline\r\nwith\ttabs", "\u0085\u2028\u2029 and /",
                           "\x1f\x7f", "😀👩‍👩‍👧"}) {
    auto line = encode_request(42, "explain", text, "nb");
    ASSERT_TRUE(line);
    // The only line feed is the last byte, which shows that embedded newlines and CRs were
    // escaped.
    EXPECT_EQ(line->find('\n'), line->size() - 1);
    EXPECT_EQ(decode_request(*line), (Request{42, "explain", text, "nb"}));
  }
}

// Reply decoding falls back instead of failing. An unknown kind or a missing one gives Error, and
// kinds are matched case-sensitively, so DONE is unknown. A non-string text gives empty text, and
// a negative or fractional id gives 0. Valid JSON that is not an object gives {0, Error, empty}.
// Only text that is not JSON at all, including an empty line, gives nullopt.
TEST(DecodeReply, ReadsLikeTheApplication) {
  struct Case {
    std::string line;
    std::optional<ReceivedReply> expected;
  };
  const Case cases[] = {
      {R"({"id":3,"kind":"text","text":"so far"})", ReceivedReply{3, ReplyKind::Text, "so far"}},
      {R"({"text":"a\/b","kind":"done","id":4})", ReceivedReply{4, ReplyKind::Done, "a/b"}},
      {R"({"id":4,"kind":"error","text":"No."})", ReceivedReply{4, ReplyKind::Error, "No."}},
      {R"({"id":4,"kind":"DONE","text":"x"})", ReceivedReply{4, ReplyKind::Error, "x"}},
      {R"({"id":4,"text":"x"})", ReceivedReply{4, ReplyKind::Error, "x"}},
      {R"({"id":4,"kind":"done","text":5})", ReceivedReply{4, ReplyKind::Done, ""}},
      {R"({"id":-1,"kind":"done","text":""})", ReceivedReply{0, ReplyKind::Done, ""}},
      {R"({"id":2.5,"kind":"done","text":""})", ReceivedReply{0, ReplyKind::Done, ""}},
      {R"({"id":18446744073709551615,"kind":"done","text":""})",
       ReceivedReply{18446744073709551615u, ReplyKind::Done, ""}},
      {R"([1,2])", ReceivedReply{0, ReplyKind::Error, ""}},
      {"{\"id\":1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_reply(c.line), c.expected) << c.line;
  }
}

}  // namespace
}  // namespace tavlin_ai
