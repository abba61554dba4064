/*
 * Decodes a JWT for display without checking its signature. jwt_tool strips "Bearer " prefixes and
 * requires exactly three dot-separated parts. It decodes the header and payload through jwt_part
 * (Base64, then read_json), turning each failure into a Problem row while carrying on with the
 * other part. The payload's exp, iat and nbf claims become a Times row, and a closing note names
 * the header's alg.
 */
#include "tools/jwt_tool.h"

#include "tools/coding.h"
#include "tools/json_tool.h"
#include "tools/text.h"

namespace tavlin_tools {

using Json = nlohmann::ordered_json;

// Gives the part's JSON, or a Problem row under `label`; a JSON error carries read_json's line and
// column within the decoded bytes.
tavlin_base::Expected<Json, OutputRow> jwt_part(std::string_view part, std::string_view label) {
  auto bytes = decode_base64(part);
  if (!bytes)
    return tavlin_base::unexpected(
        OutputRow{std::string(label), "Not Base64URL", RowStyle::Problem});
  auto result = read_json(*bytes);
  if (!result) {
    const JsonProblem& problem = result.error();
    return tavlin_base::unexpected(OutputRow{std::string(label),
                                             "Not JSON: " + problem.message + " at line " +
                                                 decimal_unsigned(problem.line) + " column " +
                                                 decimal_unsigned(problem.column),
                                             RowStyle::Problem});
  }
  return std::move(*result);
}

std::vector<std::string> claim_lines(const Json& payload, const Now& now) {
  std::vector<std::string> lines;
  if (!payload.is_object()) return lines;
  static constexpr std::pair<const char*, const char*> kClaims[] = {
      {"exp", "Expires"}, {"iat", "Issued"}, {"nbf", "Not before"}};
  for (const auto& [claim, label] : kClaims) {
    const auto member = payload.find(claim);
    if (member == payload.end()) continue;
    int64_t seconds;
    // JSON integers also count as unsigned, hence the exclusion. Signed values and unsigned ones
    // up to INT64_MAX are accepted; floats, strings and larger numbers are skipped.
    if (member->is_number_integer() && !member->is_number_unsigned()) {
      seconds = member->get<int64_t>();
    } else if (member->is_number_unsigned() &&
               member->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      seconds = static_cast<int64_t>(member->get<uint64_t>());
    } else {
      continue;
    }
    // Times that local_time_text cannot show are dropped silently rather than reported.
    if (!seconds_in_range(seconds)) continue;
    const Instant instant{seconds, 0};
    lines.push_back(std::string(label) + ": " + local_time_text(instant, now.offset) + " (" +
                    relative_time_text(instant, now) + ")");
  }
  return lines;
}

std::vector<OutputRow> jwt_tool(std::string_view trimmed, const Now& now) {
  std::string_view token = trimmed;
  while (token.starts_with("Bearer ")) token.remove_prefix(7);
  token = trim_white_space(token);
  if (token.empty()) return {};
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Splitting stops once a fourth part appears, so "a.b.c.d" yields four parts and is refused.
  // "a.b." yields three with an empty signature, which is accepted.
  while (true) {
    const size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos || parts.size() > 3) break;
    start = dot + 1;
  }
  if (parts.size() != 3) {
    return {{"Not a JWT", "A JWT has three parts separated by dots: header.payload.signature",
             RowStyle::Problem}};
  }
  std::vector<OutputRow> rows;
  // Stays "unknown" when the header fails to decode, is not an object, or has no string alg.
  std::string algorithm = "unknown";
  auto header = jwt_part(parts[0], "Header");
  if (header) {
    rows.push_back({"Header", formatted_json(*header), RowStyle::Plain});
    if (header->is_object()) {
      const auto alg = header->find("alg");
      if (alg != header->end() && alg->is_string()) algorithm = alg->get<std::string>();
    }
  } else {
    rows.push_back(std::move(header).error());
  }
  auto payload = jwt_part(parts[1], "Payload");
  std::vector<std::string> times;
  if (payload) {
    rows.push_back({"Payload", formatted_json(*payload), RowStyle::Plain});
    times = claim_lines(*payload, now);
  } else {
    rows.push_back(std::move(payload).error());
  }
  if (!times.empty()) {
    std::string value;
    // One claim per line, in the order exp, iat, nbf.
    for (size_t i = 0; i < times.size(); ++i) value += (i > 0 ? "\n" : "") + times[i];
    rows.push_back({"Times", std::move(value), RowStyle::Plain});
  }
  // The signature part is never decoded; this row only reports the claimed algorithm.
  rows.push_back({"Signature",
                  algorithm + ", not verified: decoding only shows what the token claims",
                  RowStyle::Note});
  return rows;
}

}  // namespace tavlin_tools
