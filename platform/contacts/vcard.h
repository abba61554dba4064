// A reader for vCard 2.1, 3.0 and 4.0 files: line unfolding (and the soft
// line breaks of quoted-printable), property groups, parameters (quoted
// values, bare 2.1 types, ^-escapes), quoted-printable with its CHARSET, and
// the text escapes of structured values. Values come out as valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace tavlin_platform::contacts {

struct VCardParameter {
  std::string name;                 // upper case; a bare 2.1 type is named "TYPE"
  std::vector<std::string> values;  // unquoted, split at commas
};

struct VCardProperty {
  std::string group;  // "item1" of "item1.TEL"; empty without one
  std::string name;   // upper case: "TEL", "X-ABLABEL"
  std::vector<VCardParameter> parameters;
  std::string value;  // transfer encoding and charset undone; text escapes kept

  // Whether a parameter `name` has `value` among its values (ASCII case
  // folded), e.g. has("TYPE", "cell").
  bool has(std::string_view name, std::string_view value) const;
  // The first value of parameter `name`, if any.
  std::optional<std::string_view> parameter(std::string_view name) const;
};

struct VCard {
  std::vector<VCardProperty> properties;  // in file order

  // The first property called `name`, or null.
  const VCardProperty* find(std::string_view name) const;
};

// Every card of a file, in file order. Never fails: lines that are not
// properties are skipped, a card left open at the end still counts.
std::vector<VCard> parse_vcards(std::string_view text);

// A text value with its escapes undone: \n and \N are a line break, \\ \, \;
// and \: the character itself.
std::string unescape_text(std::string_view value);

// A structured value (N, ORG) split at unescaped `separator`s, each part
// unescaped.
std::vector<std::string> split_value(std::string_view value, char separator);

using tavlin_base::to_valid_utf8;

}  // namespace tavlin_platform::contacts
