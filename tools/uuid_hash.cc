/*
 * Reads, formats and makes UUIDs, and computes the four digests, for the UUID and Hash tools.
 * parse_uuid accepts four written forms and reads each through read_hex. uuid_time decodes the
 * time stamp of version 1, 6 and 7 UUIDs. uuid_tool combines these with two new UUIDs that the
 * caller made earlier and passes in ToolContext. Digests go through crypto_library(), which can be
 * null. New UUIDs take their random bytes from getrandom.
 */
#include "tools/uuid_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "tools/crypto_library.h"
#include "tools/text.h"

namespace tavlin_tools {

namespace {

// -1 marks a non-hex character; both cases are accepted.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, with hyphens exactly at 8-4-4-4-12 when `hyphens`.
std::optional<Uuid> read_hex(std::string_view text, bool hyphens) {
  // The exact length is checked first, so the hyphen positions 8, 13, 18 and 23 always line up.
  if (text.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  Uuid uuid{};
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return std::nullopt;
    // Two digits fill each byte, high nibble first: the digits "a7" give the byte 0xA7. The Uuid
    // starts zeroed, so the first shift starts from 0.
    uuid[digit / 2] = static_cast<uint8_t>(uuid[digit / 2] << 4 | value);
    ++digit;
  }
  return uuid;
}

using Algorithm = decltype(CryptoLibrary::sha256);

// The digest in lower-case hex; empty when libcrypto cannot be opened.
std::string digest_hex(Algorithm CryptoLibrary::*algorithm, std::string_view bytes) {
  const CryptoLibrary* crypto = crypto_library();
  // Returns an empty string when the library cannot be opened; hash_tool checks earlier and shows
  // a problem row instead.
  if (!crypto) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // `algorithm` is a member pointer, so one function serves all four digests; EVP_MAX_MD_SIZE fits
  // the largest, SHA-512's 64 bytes.
  const EVP_MD* md = (crypto->*algorithm)();
  if (crypto->digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) {
    // Only a broken crypto library gets here; the digests are all built in.
    std::abort();
  }
  return lower_hex(std::span<const uint8_t>(out, length));
}

// The kernel's own generator: the code tools make their two UUIDs at start, and the
// crypto library's generator would set up its whole provider machinery to make them.
void random_bytes(uint8_t* out, size_t size) {
  // getrandom can return fewer bytes than asked or be interrupted, so the loop retries on EINTR
  // and advances by each partial count.
  while (size > 0) {
    const ssize_t n = ::getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no secure source at all
    out += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  // Dispatches on length: 32 is plain, 36 is hyphenated, 38 must be braced. The urn form must
  // leave exactly 36 characters for read_hex.
  if (text.size() == 32) return read_hex(text, false);
  if (text.size() == 36) return read_hex(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return read_hex(text.substr(1, 36), true);
  if (text.starts_with("urn:uuid:")) return read_hex(text.substr(9), true);
  return std::nullopt;
}

std::string uuid_text(const Uuid& uuid) {
  std::string hex = lower_hex(std::span<const uint8_t>(uuid.data(), uuid.size()));
  // Slices the 32 hex digits into 8-4-4-4-12 groups.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// The version is the high nibble of byte 6.
int uuid_version(const Uuid& uuid) { return uuid[6] >> 4; }

std::optional<Instant> uuid_time(const Uuid& uuid) {
  const auto b = [&](int i) { return static_cast<uint64_t>(uuid[i]); };
  const int version = uuid_version(uuid);
  if (version == 7) {
    // Version 7 keeps milliseconds since 1970 big-endian in bytes 0 to 5. For example,
    // 1700000000123 ms gives seconds 1700000000 and nanos 123000000.
    uint64_t millis = 0;
    for (int i = 0; i < 6; ++i) millis = millis << 8 | b(i);
    return Instant{static_cast<int64_t>(millis / 1000),
                   static_cast<uint32_t>(millis % 1000 * 1'000'000)};
  }
  uint64_t ticks;  // 100 ns since 1582-10-15
  if (version == 1) {
    // Version 1 stores time_low in bytes 0 to 3, time_mid in bytes 4 and 5, and the top 12 bits in
    // bytes 6 and 7 under the version nibble. They are reassembled into one 60-bit count.
    ticks = (b(6) & 0x0F) << 56 | b(7) << 48 | b(4) << 40 | b(5) << 32 | b(0) << 24 | b(1) << 16 |
            b(2) << 8 | b(3);
  } else if (version == 6) {
    // Version 6 holds the same 60 bits most significant first: 48 bits in bytes 0 to 5, then the
    // low nibble of byte 6 and all of byte 7.
    ticks = b(0) << 52 | b(1) << 44 | b(2) << 36 | b(3) << 28 | b(4) << 20 | b(5) << 12 |
            (b(6) & 0x0F) << 8 | b(7);
  } else {
    return std::nullopt;
  }
  constexpr int64_t kGregorianToUnix = 12'219'292'800;  // seconds from 1582-10-15 to 1970
  // A count of 122192928000000000 ticks gives second 0, the Unix epoch; earlier UUIDs give
  // negative seconds.
  const int64_t seconds = static_cast<int64_t>(ticks / 10'000'000) - kGregorianToUnix;
  return Instant{seconds, static_cast<uint32_t>(ticks % 10'000'000 * 100)};
}

Uuid new_uuid_v4() {
  Uuid uuid;
  random_bytes(uuid.data(), uuid.size());
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the standard variant; every
  // other bit stays random.
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

Uuid new_uuid_v7(const Instant& now) {
  Uuid uuid;
  random_bytes(uuid.data(), uuid.size());
  // Milliseconds since 1970 fill bytes 0 to 5 big-endian, so later UUIDs sort after earlier ones;
  // the rest stays random apart from version and variant bits.
  const uint64_t millis = static_cast<uint64_t>(now.seconds) * 1000 + now.nanos / 1'000'000;
  for (int i = 0; i < 6; ++i) uuid[i] = static_cast<uint8_t>(millis >> (8 * (5 - i)));
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x70);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(&CryptoLibrary::sha256, bytes); }
std::string sha1_hex(std::string_view bytes) { return digest_hex(&CryptoLibrary::sha1, bytes); }
std::string md5_hex(std::string_view bytes) { return digest_hex(&CryptoLibrary::md5, bytes); }
std::string sha512_hex(std::string_view bytes) { return digest_hex(&CryptoLibrary::sha512, bytes); }

std::vector<OutputRow> uuid_tool(std::string_view trimmed, const ToolContext& context) {
  std::vector<OutputRow> rows;
  if (!trimmed.empty()) {
    if (auto uuid = parse_uuid(trimmed)) {
      std::string about = "Version " + decimal(uuid_version(*uuid));
      // "Made" appears only when the version carries a time and seconds_in_range accepts it, so
      // version 4 shows just its number.
      if (auto made = uuid_time(*uuid); made && seconds_in_range(made->seconds))
        about += "\nMade " + local_time_text(*made, context.now.offset);
      std::string lower = uuid_text(*uuid);
      std::string upper = lower;
      for (char& c : upper)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      rows.push_back({"This UUID", std::move(about), RowStyle::Plain});
      rows.push_back({"Lowercase", std::move(lower), RowStyle::Plain});
      rows.push_back({"Uppercase", std::move(upper), RowStyle::Plain});
    } else {
      rows.push_back(
          {"Not a UUID", "Expected 32 hex digits, with or without hyphens", RowStyle::Problem});
    }
  }
  // The two new UUIDs come from the context, not from here, so every call shows the same pair
  // until the caller replaces them. They are added even for empty input.
  rows.push_back({"New v4 (random)", uuid_text(context.new_v4), RowStyle::Plain});
  rows.push_back({"New v7 (time-ordered)", uuid_text(context.new_v7), RowStyle::Plain});
  return rows;
}

std::vector<OutputRow> hash_tool(std::string_view raw) {
  // The raw input is hashed, so surrounding spaces change the digests; only an empty input gives
  // no rows.
  if (raw.empty()) return {};
  // The library is checked once so a failure shows its reason in one row instead of four empty
  // digests.
  if (std::string missing; !crypto_library(&missing))
    return {{"No digests", "libcrypto could not be opened: " + missing, RowStyle::Problem}};
  return {{"SHA-256", sha256_hex(raw), RowStyle::Plain},
          {"SHA-1", sha1_hex(raw), RowStyle::Plain},
          {"MD5", md5_hex(raw), RowStyle::Plain},
          {"SHA-512", sha512_hex(raw), RowStyle::Plain}};
}

}  // namespace tavlin_tools
