// The UUID and Hash tools, UUID reading and making, and the four digests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.h"

namespace tavlin_tools {

// Plain (32 hex digits), hyphenated, braced or "urn:uuid:" forms, either case.
std::optional<Uuid> parse_uuid(std::string_view text);

// The hyphenated lower-case form.
std::string uuid_text(const Uuid& uuid);

int uuid_version(const Uuid& uuid);

// The instant a version 1, 6 or 7 UUID records; nothing for other versions.
std::optional<Instant> uuid_time(const Uuid& uuid);

// New UUIDs from the system's secure random source; v7 stamped with `now`.
Uuid new_uuid_v4();
Uuid new_uuid_v7(const Instant& now);

// The digests in lower-case hex; empty when libcrypto cannot be opened.
std::string sha256_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

std::vector<OutputRow> uuid_tool(std::string_view trimmed, const ToolContext& context);
std::vector<OutputRow> hash_tool(std::string_view raw);

}  // namespace tavlin_tools
