/*
 * Holds the fixed unit and currency tables, a sorted alias index for looking units up by word, and
 * conversion between units of one kind. Lookups go through alias_index, which is built once.
 * Conversion takes one of three paths: factors through the base unit of a dimension, offsets
 * through kelvin for temperatures, and kroner rates from a RateLookup for currencies. Failures
 * come back as CalcError values whose messages are built with fill.
 */
#include "calc/value.h"

#include <algorithm>
#include <vector>

namespace tavlin_calc {

std::string fill(std::string_view pattern, std::string_view arg) {
  std::string out(pattern);
  const size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

std::string fill(std::string_view pattern, std::string_view arg1, std::string_view arg2) {
  std::string out = fill(pattern, arg1);
  const size_t first = pattern.find("{}");
  // The second "{}" is searched for only past the end of arg1 in the output, so a "{}" inside arg1
  // is never filled. For "can't convert {} to {}" with "m" and "kg", the first hole is at 14 and
  // the search starts at 15.
  const size_t at = out.find("{}", first == std::string_view::npos ? 0 : first + arg1.size());
  if (at != std::string::npos) out.replace(at, 2, arg2);
  return out;
}

namespace value {
namespace {

using D = Dimension;

// Aliases match byte for byte, so case matters. The factor to the base unit is mantissa ×
// 10^-scale: "in" is 254 × 10^-4 = 0.0254 m and "m/s" is 36 × 10^-1 = 3.6 km/h. Temperature rows
// keep factor 1 because convert_temperature uses offsets instead. Row order decides which row a
// shared alias names.
constexpr std::array<UnitDef, 61> kUnits = {{
    {{"mm", "millimeter", "millimeters", "millimetre", "millimetres"}, "mm", 1, 3, D::Length},
    {{"cm", "centimeter", "centimeters", "centimetre", "centimetres"}, "cm", 1, 2, D::Length},
    {{"dm", "desimeter"}, "dm", 1, 1, D::Length},
    {{"m", "meter", "meters", "metre", "metres"}, "m", 1, 0, D::Length},
    {{"km", "kilometer", "kilometers", "kilometre", "kilometres"}, "km", 1000, 0, D::Length},
    {{"in", "inch", "inches", "tommer", "tomme"}, "in", 254, 4, D::Length},
    {{"ft", "foot", "feet", "fot"}, "ft", 3048, 4, D::Length},
    {{"yd", "yard", "yards"}, "yd", 9144, 4, D::Length},
    {{"mi", "mile", "miles"}, "mi", 1609344, 3, D::Length},
    {{"nmi", "nautical_mile", "nautical_miles"}, "nmi", 1852, 0, D::Length},
    {{"mil"}, "mil", 10000, 0, D::Length},
    {{"cm2", "cm²"}, "cm²", 1, 4, D::Area},
    {{"m2", "m²", "sqm"}, "m²", 1, 0, D::Area},
    {{"km2", "km²"}, "km²", 1000000, 0, D::Area},
    {{"ha", "hectare", "hectares", "hektar"}, "ha", 10000, 0, D::Area},
    {{"daa", "dekar", "mål"}, "daa", 1000, 0, D::Area},
    {{"acre", "acres"}, "acre", 40468564224, 7, D::Area},
    {{"ft2", "ft²", "sqft"}, "ft²", 9290304, 8, D::Area},
    {{"ml", "milliliter", "milliliters", "millilitre", "millilitres"}, "ml", 1, 3, D::Volume},
    {{"cl", "centiliter"}, "cl", 1, 2, D::Volume},
    {{"dl", "desiliter", "deciliter"}, "dl", 1, 1, D::Volume},
    {{"l", "L", "liter", "liters", "litre", "litres"}, "l", 1, 0, D::Volume},
    {{"m3", "m³"}, "m³", 1000, 0, D::Volume},
    {{"tsp", "teaspoon", "teaspoons", "ts"}, "tsp", 492892159375, 14, D::Volume},
    {{"tbsp", "tablespoon", "tablespoons", "ss"}, "tbsp", 1478676478125, 14, D::Volume},
    {{"cup", "cups"}, "cup", 2365882365, 10, D::Volume},
    {{"floz"}, "fl oz", 295735295625, 13, D::Volume},
    {{"pt", "pint", "pints"}, "pt", 473176473, 9, D::Volume},
    {{"qt", "quart", "quarts"}, "qt", 946352946, 9, D::Volume},
    {{"gal", "gallon", "gallons"}, "gal", 3785411784, 9, D::Volume},
    {{"mg", "milligram", "milligrams"}, "mg", 1, 3, D::Mass},
    {{"g", "gram", "grams", "gramm"}, "g", 1, 0, D::Mass},
    {{"kg", "kilogram", "kilograms", "kilo", "kilos"}, "kg", 1000, 0, D::Mass},
    {{"t", "tonne", "tonnes", "tonn", "ton"}, "t", 1000000, 0, D::Mass},
    {{"oz", "ounce", "ounces"}, "oz", 28349523125, 9, D::Mass},
    {{"lb", "lbs", "pound", "pounds"}, "lb", 45359237, 5, D::Mass},
    {{"st", "stone", "stones"}, "st", 635029318, 5, D::Mass},
    {{"ms", "millisecond", "milliseconds", "millisekund", "millisekunder"}, "ms", 1, 3, D::Time},
    {{"s", "sec", "second", "seconds", "sekund", "sekunder"}, "s", 1, 0, D::Time},
    {{"min", "minute", "minutes", "minutt", "minutter"}, "min", 60, 0, D::Time},
    {{"h", "hr", "hour", "hours", "time", "timer"}, "h", 3600, 0, D::Time},
    {{"day", "days", "d", "dag", "dager", "døgn"}, "days", 86400, 0, D::Time},
    {{"week", "weeks", "wk", "uke", "uker"}, "weeks", 604800, 0, D::Time},
    {{"year", "years", "yr", "år"}, "years", 31557600, 0, D::Time},
    {{"°C", "C", "celsius"}, "°C", 1, 0, D::Temperature},
    {{"°F", "F", "fahrenheit"}, "°F", 1, 0, D::Temperature},
    {{"K", "kelvin"}, "K", 1, 0, D::Temperature},
    {{"bit", "bits"}, "bit", 125, 3, D::Data},
    {{"B", "byte", "bytes"}, "B", 1, 0, D::Data},
    {{"kB", "KB", "kb"}, "kB", 1000, 0, D::Data},
    {{"MB", "mb"}, "MB", 1000000, 0, D::Data},
    {{"GB", "gb"}, "GB", 1000000000, 0, D::Data},
    {{"TB", "tb"}, "TB", 1000000000000, 0, D::Data},
    {{"KiB", "kib"}, "KiB", 1024, 0, D::Data},
    {{"MiB", "mib"}, "MiB", 1048576, 0, D::Data},
    {{"GiB", "gib"}, "GiB", 1073741824, 0, D::Data},
    {{"TiB", "tib"}, "TiB", 1099511627776, 0, D::Data},
    {{"km/h", "kmh", "kph"}, "km/h", 1, 0, D::Speed},
    {{"m/s"}, "m/s", 36, 1, D::Speed},
    {{"mph"}, "mph", 1609344, 6, D::Speed},
    {{"knot", "knots", "kn", "knop"}, "kn", 1852, 3, D::Speed},
}};

// Units built from these codes keep a view of the entry, so the table must outlive them, which
// static storage gives.
constexpr std::array<std::string_view, 36> kCurrencies = {
    "NOK", "EUR", "USD", "GBP", "SEK", "DKK", "ISK", "CHF", "JPY", "CNY", "CAD", "AUD",
    "NZD", "PLN", "CZK", "HUF", "TRY", "INR", "KRW", "HKD", "SGD", "THB", "MXN", "BRL",
    "ZAR", "IDR", "ILS", "MYR", "PHP", "RON", "TWD", "BGN", "PKR", "VND", "BDT", "XDR"};

struct AliasEntry {
  std::string_view alias;
  const UnitDef* row;
};

// Aliases sorted for binary search; for a word that names several rows the
// first row in table order wins.
const std::vector<AliasEntry>& alias_index() {
  // Every non-empty alias is collected in table order. stable_sort keeps that order among equal
  // aliases, and unique keeps the first of each run. The bytewise string_view order is what
  // lower_bound in the lookups below relies on.
  static const std::vector<AliasEntry> index = [] {
    std::vector<AliasEntry> v;
    for (const UnitDef& row : kUnits)
      for (std::string_view a : row.aliases)
        if (!a.empty()) v.push_back({a, &row});
    std::stable_sort(v.begin(), v.end(),
                     [](const AliasEntry& a, const AliasEntry& b) { return a.alias < b.alias; });
    v.erase(
        std::unique(v.begin(), v.end(),
                    [](const AliasEntry& a, const AliasEntry& b) { return a.alias == b.alias; }),
        v.end());
    return v;
  }();
  return index;
}

Unit currency_unit(std::string_view code) { return Unit{code, 1, 0, kCurrencyKind}; }

std::optional<Decimal> factor_of(const Unit& u) {
  return Decimal::from_parts(u.factor_mantissa, static_cast<int>(u.factor_scale), false);
}

const CalcError kTooLarge{"number too large", ErrorLevel::Shown};

Outcome<Decimal> checked(std::optional<Decimal> d) {
  if (!d) return kTooLarge;
  return *d;
}

// Goes through kelvin. °C adds its offset; °F adds its offset and then takes 5/9; any other name
// is taken as kelvin. On the way out, °C subtracts the offset, °F takes 9/5 and subtracts its
// offset, and anything else stays kelvin. Each step stops at the first overflow.
Outcome<Decimal> convert_temperature(const Decimal& n, std::string_view from, std::string_view to) {
  const Decimal c_offset = *Decimal::from_parts(27315, 2, false);
  const Decimal f_offset = *Decimal::from_parts(45967, 2, false);
  const Decimal five = Decimal::from_int(5), nine = Decimal::from_int(9);
  std::optional<Decimal> k;
  if (from == "°C") {
    k = n.checked_add(c_offset);
  } else if (from == "°F") {
    k = n.checked_add(f_offset);
    if (k) k = k->checked_mul(five);
    if (k) k = k->checked_div(nine);
  } else {
    k = n;
  }
  if (!k) return kTooLarge;
  std::optional<Decimal> out;
  if (to == "°C") {
    out = k->checked_sub(c_offset);
  } else if (to == "°F") {
    out = k->checked_mul(nine);
    if (out) out = out->checked_div(five);
    if (out) out = out->checked_sub(f_offset);
  } else {
    out = k;
  }
  return checked(out);
}

}  // namespace

const std::array<UnitDef, 61>& unit_table() { return kUnits; }
const std::array<std::string_view, 36>& currency_codes() { return kCurrencies; }

// lower_bound finds the first alias not less than word. Only an exact match counts, so "KM" does
// not find "km".
const UnitDef* unit_by_alias(std::string_view word) {
  const auto& index = alias_index();
  auto it = std::lower_bound(index.begin(), index.end(), word,
                             [](const AliasEntry& e, std::string_view w) { return e.alias < w; });
  if (it != index.end() && it->alias == word) return it->row;
  return nullptr;
}

// All aliases that start with prefix form one run beginning exactly at lower_bound, so testing
// that single entry is enough. An empty prefix is true because the index is not empty.
bool unit_alias_has_prefix(std::string_view prefix) {
  const auto& index = alias_index();
  auto it = std::lower_bound(index.begin(), index.end(), prefix,
                             [](const AliasEntry& e, std::string_view w) { return e.alias < w; });
  return it != index.end() && it->alias.substr(0, prefix.size()) == prefix;
}

// Symbols are tested before the length check. After it, only three-byte words are upper-cased
// (ASCII a–z only) and searched, so "usd" gives USD and "dollar" gives nullopt. The returned name
// views the table entry, not word, so it stays valid after word is gone.
std::optional<Unit> currency_code(std::string_view word) {
  if (word == "kr" || word == "kroner") return currency_unit("NOK");
  if (word == "$") return currency_unit("USD");
  if (word == "€") return currency_unit("EUR");
  if (word == "£") return currency_unit("GBP");
  if (word == "¥") return currency_unit("JPY");
  if (word.size() != 3) return std::nullopt;
  char upper[3];
  for (int i = 0; i < 3; ++i) {
    const char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view key(upper, 3);
  for (std::string_view code : kCurrencies)
    if (code == key) return currency_unit(code);
  return std::nullopt;
}

// The cases are tried in order. A value with no unit just takes the target unit with its number
// unchanged; differing kinds are an error; temperatures use offsets; currencies go through kroner;
// the rest multiply by the source factor and divide by the target's. For example, 10 m/s is 10 ×
// 3.6 / 1 = 36 km/h.
Outcome<CalcValue> convert_to_unit(const CalcValue& v, const Unit& target,
                                   const RateLookup& rates) {
  if (!v.unit) return CalcValue{v.number, target, DisplayBase::Decimal};
  const Unit& from = *v.unit;
  if (from.kind != target.kind) {
    return shown(fill("can't convert {} to {}", from.name, target.name));
  }
  if (from.kind == static_cast<uint8_t>(Dimension::Temperature)) {
    auto n = convert_temperature(v.number, from.name, target.name);
    if (!n) return n.error();
    return CalcValue{*n, target, DisplayBase::Decimal};
  }
  if (from.is_currency()) {
    if (from.name == target.name) return CalcValue{v.number, target, DisplayBase::Decimal};
    // An empty RateLookup is never called and counts as a missing rate. Same-currency conversion
    // above needs no rates at all.
    const auto from_rate = rates ? rates(from.name) : std::nullopt;
    if (!from_rate) {
      return CalcError{fill("no exchange rate for {}", from.name), ErrorLevel::MissingRate};
    }
    // Rates are kroner per unit. With USD at 10 and EUR at 12.5, 25 USD becomes 250 kroner and
    // then 250 / 12.5 = 20 EUR.
    const auto nok = v.number.checked_mul(*from_rate);
    if (!nok) return kTooLarge;
    const auto to_rate = rates ? rates(target.name) : std::nullopt;
    if (!to_rate) {
      return CalcError{fill("no exchange rate for {}", target.name), ErrorLevel::MissingRate};
    }
    if (to_rate->is_zero()) return shown("division by zero");
    auto n = checked(nok->checked_div(*to_rate));
    if (!n) return n.error();
    return CalcValue{*n, target, DisplayBase::Decimal};
  }
  std::optional<Decimal> n = v.number.checked_mul(*factor_of(from));
  if (n) n = n->checked_div(*factor_of(target));
  if (!n) return kTooLarge;
  return CalcValue{*n, target, DisplayBase::Decimal};
}

}  // namespace value
}  // namespace tavlin_calc
