// The HTML entities tool: decodes character references and escapes text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.h"

namespace tavlin_tools {

struct HtmlEntity {
  const char* name;   // without "&" and ";"
  const char* value;  // UTF-8
};

// The WHATWG named references, sorted by name (html_entity_table.cc, generated).
extern const HtmlEntity kHtmlEntities[];
extern const size_t kHtmlEntityCount;

// The text of the named reference `name` (without "&" and ";"), if it exists.
std::optional<std::string_view> html_entity(std::string_view name);

// One left-to-right pass replacing named, decimal and hexadecimal references.
std::string decode_html_references(std::string_view text);

std::string escape_html(std::string_view text);
std::string escape_html_ascii(std::string_view text);

std::vector<OutputRow> html_tool(std::string_view raw);

}  // namespace tavlin_tools
