// Reading Norges Bank's SDMX-JSON answer into rates.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "app/rates/exchange_rates.h"
#include "base/json_depth.h"
#include "calc/value.h"

namespace tavlin::rates {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = 256;  // the reader recurses; a hostile body must not overflow the stack

// Follows object members; anything missing reads as null.
const Json& member(const Json& value, std::initializer_list<const char*> path) {
  // One shared null is returned by reference for any missing step, so callers can chain lookups
  // and test the type once at the end.
  static const Json null_value;
  const Json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return null_value;
    auto it = at->find(key);
    if (it == at->end()) return null_value;
    at = &*it;
  }
  return *at;
}

// An empty array or a value that is not an array reads as null, the same as a missing member.
const Json& first_element(const Json& value) {
  static const Json null_value;
  return value.is_array() && !value.empty() ? value.front() : null_value;
}

// The "id" of each element of an element's "values"; "" where it is not text.
std::vector<std::string> value_ids(const Json& element) {
  std::vector<std::string> ids;
  const Json& values = member(element, {"values"});
  if (!values.is_array()) return ids;
  for (const Json& v : values) {
    const Json& id = member(v, {"id"});
    // An id that is not text still takes a slot, so positions stay aligned with the indexes used
    // by series keys and attribute values.
    ids.push_back(id.is_string() ? id.get<std::string>() : std::string());
  }
  return ids;
}

// An optional "+" then ASCII digits only.
template <typename T>
std::optional<T> read_unsigned(std::string_view text) {
  // Sign and digit checks come first because from_chars stops at the first non-digit; a value too
  // large for T comes back from from_chars as an error.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_calendar_date(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  auto y = read_unsigned<unsigned>(d.substr(0, 4));
  auto m = read_unsigned<unsigned>(d.substr(5, 2));
  auto day = read_unsigned<unsigned>(d.substr(8, 2));
  // read_unsigned accepts a leading '+', so these checks turn it away at the start of each field.
  if (!y || !m || !day || d[5] == '+' || d[8] == '+' || d[0] == '+') return false;
  if (*m < 1 || *m > 12 || *day < 1) return false;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 are leap years and 1900 is not, so "2026-02-30" fails
  // against a last day of 28.
  bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
  unsigned last = kDays[*m - 1] + (*m == 2 && leap ? 1 : 0);
  return *day <= last;
}

bool is_foreign_currency(std::string_view code) {
  if (code == "NOK") return false;
  // Only codes in the calculator's currency list are accepted.
  const auto& codes = tavlin_calc::value::currency_codes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<size_t> find_by_id(const Json& array, std::string_view id) {
  for (size_t i = 0; i < array.size(); ++i) {
    const Json& element_id = member(array[i], {"id"});
    if (element_id.is_string() && element_id.get<std::string>() == id) return i;
  }
  return std::nullopt;
}

// Splits on every colon and keeps empty parts: "0:1:0:0" gives four parts, and a key with no colon
// gives one.
std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t colon = key.find(':');
    parts.push_back(key.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    key.remove_prefix(colon + 1);
  }
}

}  // namespace

FetchResult read_sdmx(std::string_view body) {
  // The nesting depth is checked on the raw text before parsing, because the parser recurses once
  // per level.
  if (tavlin_base::json_too_deep(body, kMaxDepth))
    return std::string("the answer is nested too deeply");
  Json doc;
  try {
    doc = Json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& e) {
    // Parse failures such as trailing text or a number out of range become the error text.
    return std::string(e.what());
  }

  const Json& dimensions = member(doc, {"data", "structure", "dimensions", "series"});
  if (!dimensions.is_array()) return std::string("no series dimensions");
  // The position of BASE_CUR among the series dimensions is also the position of the currency
  // index inside each series key.
  auto currency_position = find_by_id(dimensions, "BASE_CUR");
  if (!currency_position) return std::string("no BASE_CUR");
  const std::vector<std::string> codes = value_ids(dimensions[*currency_position]);

  // A missing observation dimension gives no dates; every series then fails the date check later
  // instead of failing the whole read.
  const std::vector<std::string> dates =
      value_ids(first_element(member(doc, {"data", "structure", "dimensions", "observation"})));

  const Json& attributes = member(doc, {"data", "structure", "attributes", "series"});
  if (!attributes.is_array()) return std::string("no series attributes");
  auto multiplier_position = find_by_id(attributes, "UNIT_MULT");
  std::vector<std::string> multipliers;
  // Without UNIT_MULT, every series keeps n at 0 and so keeps its value as given.
  if (multiplier_position) multipliers = value_ids(attributes[*multiplier_position]);

  const Json& series = member(first_element(member(doc, {"data", "dataSets"})), {"series"});
  if (!series.is_object()) return std::string("no series");

  std::vector<FetchedRate> rates;
  // Series whose key, value, multiplier or date cannot be used are skipped one at a time; an empty
  // list is still a success.
  for (const auto& [key, one] : series.items()) {
    auto parts = split_key(key);
    if (*currency_position >= parts.size()) continue;
    auto code_index = read_unsigned<uint64_t>(parts[*currency_position]);
    if (!code_index || *code_index >= codes.size()) continue;
    const std::string& code = codes[*code_index];

    const Json& observations = member(one, {"observations"});
    if (!observations.is_object() || observations.empty()) continue;
    // Only the first observation is read, which matches the request's lastNObservations=1.
    const auto first = observations.items().begin();
    const Json& observed = first_element(first.value());
    if (!observed.is_string()) continue;
    auto value = Decimal::parse(observed.get<std::string>());
    if (!value) continue;

    uint32_t n = 0;
    if (multiplier_position) {
      const Json& series_attributes = member(one, {"attributes"});
      // A series attribute holds an index into UNIT_MULT's values, and that value's id gives the
      // power of ten; any link that cannot be read leaves n at 0.
      if (series_attributes.is_array() && *multiplier_position < series_attributes.size()) {
        const Json& index = series_attributes[*multiplier_position];
        if (index.is_number_unsigned() && index.get<uint64_t>() < multipliers.size())
          n = read_unsigned<uint32_t>(multipliers[index.get<uint64_t>()]).value_or(0);
      }
    }
    // 10^28 is the largest power of ten the decimal type holds.
    if (n > 28) continue;
    // For example, "7.0931" with a multiplier of 2 is divided by 100, giving 0.070931 kroner per
    // unit.
    unsigned __int128 power = 1;
    for (uint32_t k = 0; k < n; ++k) power *= 10;
    auto rate = value->checked_div(*Decimal::from_parts(power, 0, false));
    // A failed division is dropped, and so is a zero or negative result.
    if (!rate || rate->is_negative() || rate->is_zero()) continue;

    std::string date;
    // The observation's key is an index into the observation dates; a key that cannot be read or
    // is out of range leaves the date empty, which the date check below refuses.
    if (auto at = read_unsigned<uint64_t>(first.key()); at && *at < dates.size()) date = dates[*at];

    // Only usable rates are ever stored: a known foreign currency and a real date.
    if (!is_foreign_currency(code) || !is_calendar_date(date)) continue;
    // normalized drops trailing zeros, so "11.50" is stored as "11.5".
    rates.push_back({code, rate->normalized().to_string(), date});
  }
  return rates;
}

}  // namespace tavlin::rates
