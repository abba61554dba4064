/*
 * Builds material for the update tests: Ed25519 keys through OpenSSL, install folders with a
 * manifest and its signature, archives written in memory with libarchive, folder snapshots, and an
 * HTTP handler that serves fixed bytes. write_app lays out the files and then writes the manifest
 * from manifest_for, signing exactly those manifest bytes. entries_of turns such a folder into
 * Entry values for make_archive to pack, and snapshot lets tests compare folders byte for byte.
 */
#include "platform/update/tests/update_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/files.h"
#include "platform/update/manifest.h"

namespace tavlin_update_testing {

namespace fs = std::filesystem;

// If generation fails, the test fails through EXPECT_TRUE and key_ stays null.
SigningKey::SigningKey() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1);
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
}

SigningKey::SigningKey(std::string_view private_base64) {
  unsigned char raw[48] = {};
  // EVP_DecodeBlock counts padding as zero bytes: a 32-byte key is 44 characters, which decode to
  // 33 bytes, and only the first 32 are used. The 48-byte buffer holds the output of up to 64
  // characters.
  const int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(private_base64.data()),
                                int(private_base64.size()));
  EXPECT_GE(n, 32) << private_base64;  // with the padding's zeros
  key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw, 32);
  EXPECT_NE(key_, nullptr);
}

// EVP_PKEY_free accepts null, so a key that failed to load is freed without harm.
SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::public_base64() const {
  unsigned char raw[32];
  size_t length = sizeof raw;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &length), 1);
  unsigned char text[64] = {};
  // 32 raw bytes encode to 44 characters including one '='. EVP_EncodeBlock also writes a NUL,
  // which n does not count.
  const int n = EVP_EncodeBlock(text, raw, int(length));
  return std::string(reinterpret_cast<char*>(text), size_t(n));
}

// Ed25519 signs the whole message in one step with no separate digest, hence the null digest at
// init and a single EVP_DigestSign. The result is the raw 64-byte signature, not base64.
std::string SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t length = sizeof signature;
  EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)), 1);
  EXPECT_EQ(EVP_DigestSign(ctx, signature, &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(signature), length);
}

std::vector<File> app_files(std::string_view version) {
  // The version appears in both the program's output and the README, so folders of two versions
  // differ in content.
  return {
      {"bin/Tavlin", "#!/bin/sh\necho Tavlin " + std::string(version) + "\n", 0755},
      {"bin/tavlin-ai", "#!/bin/sh\nexit 0\n", 0755},
      {"share/tavlin/README", "Tavlin " + std::string(version) + "\n", 0644},
  };
}

// Writes the JSON by hand with no escaping, so paths and versions must not contain quotes or
// backslashes. For example, mode 0755 is printed as the string "755", and size is the file's byte
// count.
std::string manifest_for(std::string_view version, const std::vector<File>& files) {
  std::ostringstream out;
  out << "{\"version\": \"" << version << "\", \"files\": [";
  for (size_t i = 0; i < files.size(); ++i) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", files[i].mode);
    out << (i ? ", " : "") << "{\"path\": \"" << files[i].path
        << "\", \"size\": " << files[i].bytes.size() << ", \"mode\": \"" << mode
        << "\", \"sha256\": \"" << tavlin_platform::update::sha256_hex(files[i].bytes) << "\"}";
  }
  out << "]}\n";
  return out.str();
}

// Sets the mode explicitly after writing, so the result does not depend on the process's umask.
static void put(const fs::path& path, std::string_view bytes, unsigned mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms(mode));
}

void write_app(const fs::path& folder, std::string_view version, const std::vector<File>& files,
               const SigningKey* key) {
  for (const File& file : files) put(folder / file.path, file.bytes, file.mode);
  const std::string manifest = manifest_for(version, files);
  put(folder / tavlin_platform::update::kManifestPath, manifest, 0644);
  // Without a key, no signature file is written, which leaves a folder for unsigned-update tests.
  if (key) put(folder / tavlin_platform::update::kSignaturePath, key->sign(manifest), 0644);
  // As a packer makes them, whatever this process's umask.
  fs::permissions(folder, fs::perms(0755));
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755));
}

std::vector<Entry> entries_of(const fs::path& folder, const std::string& top) {
  std::vector<Entry> entries{{top + "/", Entry::Type::Folder, "", "", 0755}};
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(folder)) paths.push_back(e.path());
  // The sort makes every folder come before its contents and keeps the archive order the same on
  // every run, whatever order the iterator yields.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    // For example, folder/bin/Tavlin with top "tavlin" becomes "tavlin/bin/Tavlin".
    const std::string name = top + "/" + path.lexically_relative(folder).generic_string();
    // symlink_status does not follow links, so a link is packed as a link and not as its target.
    const auto status = fs::symlink_status(path);
    const unsigned mode = unsigned(status.permissions()) & 0777;
    if (fs::is_directory(status)) {
      entries.push_back({name + "/", Entry::Type::Folder, "", "", mode});
    } else if (fs::is_symlink(status)) {
      entries.push_back({name, Entry::Type::Symlink, "", fs::read_symlink(path).string(), 0777});
    } else {
      auto bytes = tavlin_base::read_file(path, tavlin_base::kNoSizeLimit);
      EXPECT_TRUE(bytes) << path << ": " << bytes.error().message();
      // A file that cannot be read is packed empty after the failed expectation has been recorded.
      entries.push_back({name, Entry::Type::File, bytes ? std::move(*bytes) : "", "", mode});
    }
  }
  return entries;
}

// The libarchive write callback appends each block to the std::string passed as client data.
// Returning n reports the whole block as written.
static la_ssize_t append_bytes(struct archive*, void* user, const void* data, size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
  return la_ssize_t(n);
}

std::string make_archive(const std::vector<Entry>& entries, Format format) {
  std::string bytes;
  struct archive* a = archive_write_new();
  if (format == Format::TarGz) {
    // pax_restricted writes plain ustar headers, adding pax extensions only where an entry needs
    // them.
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    // Quick rather than small: some archives carry whole programs.
    archive_write_set_filter_option(a, "gzip", "compression-level", "1");
  } else {
    archive_write_set_format_zip(a);
  }
  // One byte per last block means no padding, so the output ends where the compressed data ends.
  archive_write_set_bytes_in_last_block(a, 1);
  EXPECT_EQ(archive_write_open2(a, &bytes, nullptr, append_bytes, nullptr, nullptr), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case Entry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, la_int64_t(e.bytes.size()));
        break;
      case Entry::Type::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case Entry::Type::Hardlink:
        // A hard link is written with the regular type plus a link name, the way tar stores hard
        // links.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case Entry::Type::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.path;
    // Zero-length files and every other type are written with a header only.
    if (e.type == Entry::Type::File && !e.bytes.empty())
      archive_write_data(a, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip trailer and zip directory into bytes before they are returned.
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// Each value holds the type number, the permission bits in octal including set-id and sticky bits,
// then the contents or link target, keyed by path relative to folder. Links are not followed.
Snapshot snapshot(const fs::path& folder) {
  Snapshot out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const auto status = fs::symlink_status(e.path());
    std::ostringstream what;
    what << int(status.type()) << " " << std::oct << (unsigned(status.permissions()) & 07777)
         << " ";
    if (fs::is_symlink(status)) {
      what << fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(e.path(), std::ios::binary);
      what << in.rdbuf();
    }
    out[e.path().lexically_relative(folder).generic_string()] = what.str();
  }
  return out;
}

}  // namespace tavlin_update_testing

namespace tavlin_update_testing {

tavlin_testing::HttpServer::Handler serve_files(std::map<std::string, std::string> files) {
  // The map is moved into the handler. A path not in it gets 404 with an empty body, and
  // Content-Length always matches the body sent.
  return [files = std::move(files)](const tavlin_testing::HttpRequest& request,
                                    tavlin_testing::Connection& connection) {
    auto found = files.find(request.path);
    const std::string body = found == files.end() ? "" : found->second;
    connection.write(
        std::string(found == files.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
}

}  // namespace tavlin_update_testing
