/*
 * Checks that a downloaded app folder holds exactly what its signed manifest lists.
 * verify_signature reads the signature and the manifest bytes, and verifies the Ed25519 signature
 * over those raw bytes with the given base64 public key before parsing anything. It then parses
 * them with read_manifest and walks the folder with folder_matches, which compares each regular
 * file's size, mode and SHA-256 digest with its entry. Every context and key comes from the
 * CryptoLibrary that crypto_library returns and is freed through that same library. bundle_version
 * and sha256_hex reuse the parser and the digest.
 */
#include "platform/update/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "base/files.h"
#include "platform/update/update.h"
#include "tools/crypto_library.h"

namespace tavlin_platform::update {

namespace {

namespace fs = std::filesystem;
using tavlin_base::unexpected;

constexpr const char* kNotSigned = "The download isn't signed";
constexpr const char* kOtherSigner = "The download is signed, but not by Tavlin's developer";
constexpr const char* kMismatch = "The download's signature doesn't check out";
// The manifest is read with a 4 MiB cap, and a list of more than 100000 entries is refused before
// any entry is copied.
constexpr size_t kMaxManifest = 4 * 1024 * 1024;
constexpr size_t kMaxFiles = 100000;

using tavlin_tools::crypto_library;
using tavlin_tools::CryptoLibrary;

// A digest context that frees itself through the library that made it.
auto digest_context(const CryptoLibrary& crypto) {
  // The deleter holds the library by reference, so that library must outlive the context; a null
  // context from md_ctx_new is returned as is and checked by callers.
  auto free = [&crypto](EVP_MD_CTX* ctx) { crypto.md_ctx_free(ctx); };
  return std::unique_ptr<EVP_MD_CTX, decltype(free)>(crypto.md_ctx_new(), free);
}

// Two lowercase digits per byte, high half first: byte 0x3f gives "3f", so a 32-byte SHA-256
// digest becomes the 64 characters that lower_hex accepts.
std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Splits on '/' and refuses any empty, "." or ".." name and any zero byte: "bin//x", "bin/" and
// "a/../b" fail while "bin/Tavlin" passes. Without a leading slash either, the text of a listed
// path cannot reach outside the folder.
bool valid_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != name.npos) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// At most four octal digits and no more than 0777: "755" gives 493 (7·64 + 5·8 + 5) and "0644"
// passes, while "4755" (2541) is refused, so setuid, setgid and sticky bits are never listed.
std::optional<unsigned> octal_mode(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + unsigned(c - '0');
  }
  if (mode > 0777) return std::nullopt;
  return mode;
}

bool lower_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The raw 32-byte key from its base64 text.
std::optional<std::array<unsigned char, 32>> decode_key(const CryptoLibrary& crypto,
                                                        std::string_view base64) {
  // 44 base64 characters are 11 groups of four, which a block decode turns into 33 bytes; with a
  // single '=' at the end, the last byte is padding and the first 32 are the key.
  if (base64.size() != 44) return std::nullopt;
  unsigned char out[48];
  const int n = crypto.decode_block(out, reinterpret_cast<const unsigned char*>(base64.data()),
                                    int(base64.size()));
  if (n != 33 || base64.substr(43) != "=") return std::nullopt;  // 32 bytes and one pad
  std::array<unsigned char, 32> key;
  std::copy(out, out + 32, key.begin());
  return key;
}

bool signature_verifies(const CryptoLibrary& crypto, std::string_view message,
                        std::string_view signature, std::string_view public_key) {
  const auto key = decode_key(crypto, public_key);
  if (!key || signature.size() != 64) return false;
  auto free_key = [&crypto](EVP_PKEY* key) { crypto.pkey_free(key); };
  std::unique_ptr<EVP_PKEY, decltype(free_key)> pkey(
      crypto.pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()),
      free_key);
  auto ctx = digest_context(crypto);
  if (!pkey || !ctx) return false;
  // The digest type is left null, as one-shot Ed25519 verification takes it: the whole message
  // goes to digest_verify in one call.
  if (crypto.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return crypto.digest_verify(
             ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Whether the regular file at `path` (never a link) has this size and digest.
bool file_matches(const CryptoLibrary& crypto, const fs::path& path, const ManifestFile& listed) {
  // O_NOFOLLOW fails on a link and O_NONBLOCK keeps a FIFO from stalling the open; fstat then
  // checks the file actually opened, so one swapped in after the walk's check is judged by its
  // descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  auto ctx = digest_context(crypto);
  // The mode compares all of 07777 bits, so a file with setuid or setgid set never matches a
  // listed mode, which is at most 0777.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == listed.size &&
            (st.st_mode & 07777) == listed.mode && ctx &&
            crypto.digest_init(ctx.get(), crypto.sha256(), nullptr) == 1;
  uint64_t total = 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += uint64_t(n);
    // Hashing stops as soon as more bytes than listed arrive, so a growing file fails without
    // being read to its end; the final total must equal the size too, which catches a file that
    // shrank.
    ok = total <= listed.size && crypto.digest_update(ctx.get(), buffer, size_t(n)) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  return ok && total == listed.size && crypto.digest_final(ctx.get(), digest, &length) == 1 &&
         hex(digest, length) == listed.sha256;
}

// Folders are not listed, so their modes are not signed: one that others may write to
// would let them change the program later.
bool private_enough(const fs::file_status& folder) {
  using fs::perms;
  // Owner write is allowed; any group or others write bit fails the folder.
  return (folder.permissions() & (perms::group_write | perms::others_write)) == perms::none;
}

// Whether the folder holds exactly the listed files, and nothing but files and folders.
bool folder_matches(const CryptoLibrary& crypto, const fs::path& app, const Manifest& manifest) {
  std::map<std::string, const ManifestFile*> listed;
  // read_manifest has already refused duplicate paths, so each path maps to one entry; equal
  // counts of seen and listed paths at the end mean no listed file is missing.
  for (const ManifestFile& file : manifest.files) listed[file.path] = &file;
  std::set<std::string> seen;
  std::error_code ec;
  if (!private_enough(fs::symlink_status(app, ec)) || ec) return false;
  fs::recursive_directory_iterator it(app, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(status)) {
      if (!private_enough(status)) return false;
      continue;
    }
    if (!fs::is_regular_file(status)) return false;
    const std::string relative = it->path().lexically_relative(app).generic_string();
    // read_manifest refuses these two paths as entries, so they are skipped here rather than
    // looked up or counted.
    if (relative == kManifestPath || relative == kSignaturePath) continue;
    auto found = listed.find(relative);
    if (found == listed.end() || !file_matches(crypto, it->path(), *found->second)) return false;
    seen.insert(relative);
  }
  // An error that ends the walk fails it even when every listed file was already seen.
  return !ec && seen.size() == listed.size();
}

}  // namespace

tavlin_base::Expected<Manifest, std::string> read_manifest(std::string_view bytes) {
  using nlohmann::json;
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
  const json doc = json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return unexpected(std::string("not a JSON object"));
  const auto version = doc.find("version");
  const auto files = doc.find("files");
  if (version == doc.end() || !version->is_string())
    return unexpected(std::string("no version text"));
  if (files == doc.end() || !files->is_array()) return unexpected(std::string("no file list"));
  if (files->size() > kMaxFiles) return unexpected(std::string("too many files"));
  Manifest manifest;
  manifest.version = version->get<std::string>();
  if (!parse_version(manifest.version)) return unexpected(std::string("not a version"));
  std::set<std::string> paths;
  for (const json& entry : *files) {
    if (!entry.is_object()) return unexpected(std::string("a file entry is not an object"));
    const auto path = entry.find("path");
    const auto size = entry.find("size");
    const auto mode = entry.find("mode");
    const auto sha256 = entry.find("sha256");
    if (path == entry.end() || !path->is_string() || size == entry.end() ||
        !size->is_number_unsigned() || mode == entry.end() || !mode->is_string() ||
        sha256 == entry.end() || !sha256->is_string())
      return unexpected(std::string("a file entry lacks a field"));
    ManifestFile file;
    file.path = path->get<std::string>();
    file.size = size->get<uint64_t>();
    file.sha256 = sha256->get<std::string>();
    const auto bits = octal_mode(mode->get<std::string>());
    if (!valid_path(file.path) || file.path == kManifestPath || file.path == kSignaturePath)
      return unexpected("a file has a path that is not allowed: " + file.path);
    if (!bits) return unexpected("a file has a mode that is not allowed: " + file.path);
    if (!lower_hex(file.sha256)) return unexpected("a file has no SHA-256 digest: " + file.path);
    if (!paths.insert(file.path).second) return unexpected("a file is listed twice: " + file.path);
    file.mode = *bits;
    manifest.files.push_back(std::move(file));
  }
  return manifest;
}

// The signature covers the exact manifest bytes and is checked before they are parsed, so
// read_manifest only sees signed text; an unreadable manifest counts as a mismatch, not as
// unsigned.
std::optional<std::string> verify_signature(const fs::path& app, std::string_view public_key) {
  const auto signature = tavlin_base::read_file(app / kSignaturePath, 4096);
  if (!signature) return kNotSigned;
  const auto bytes = tavlin_base::read_file(app / kManifestPath, kMaxManifest);
  if (!bytes) return kMismatch;
  std::string missing;
  const CryptoLibrary* crypto = crypto_library(&missing);
  if (!crypto) return "Can't check the download's signature: " + missing;
  if (!signature_verifies(*crypto, *bytes, *signature, public_key)) return kOtherSigner;
  const auto manifest = read_manifest(*bytes);
  if (!manifest || !folder_matches(*crypto, app, *manifest)) return kMismatch;
  return std::nullopt;
}

// Reads the version without checking the signature or the files.
std::optional<std::string> bundle_version(const fs::path& app) {
  const auto bytes = tavlin_base::read_file(app / kManifestPath, kMaxManifest);
  if (!bytes) return std::nullopt;
  auto manifest = read_manifest(*bytes);
  if (!manifest) return std::nullopt;
  return std::move(manifest->version);
}

std::string sha256_hex(std::string_view bytes) {
  const CryptoLibrary* crypto = crypto_library();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // An empty string stands for failure, both when no crypto library is found and when the digest
  // fails.
  if (!crypto ||
      crypto->digest(bytes.data(), bytes.size(), digest, &length, crypto->sha256(), nullptr) != 1)
    return "";
  return hex(digest, length);
}

}  // namespace tavlin_platform::update
