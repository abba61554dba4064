// Test material for updates: a signing key made at run time, signed install folders,
// archives with any entries, and snapshots that compare folders byte for byte.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin_update_testing {

// An Ed25519 key pair: a fresh one, or the one whose raw 32-byte private key is given in
// base64.
class SigningKey {
 public:
  SigningKey();
  explicit SigningKey(std::string_view private_base64);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string public_base64() const;                 // the raw 32-byte public key, base64
  std::string sign(std::string_view message) const;  // the raw 64-byte signature

 private:
  void* key_;  // EVP_PKEY
};

struct File {
  std::string path;  // relative, "/" between names
  std::string bytes;
  unsigned mode = 0644;
};

// The files of a small install folder of this version.
std::vector<File> app_files(std::string_view version);

// The manifest text listing `files`.
std::string manifest_for(std::string_view version, const std::vector<File>& files);

// Writes `files` under `folder`, then the manifest of `version` and, with a key, its
// signature.
void write_app(const std::filesystem::path& folder, std::string_view version,
               const std::vector<File>& files, const SigningKey* key);

struct Entry {
  enum class Type { File, Folder, Symlink, Hardlink, Fifo };
  Entry(std::string path, Type type = Type::File, std::string bytes = "", std::string link = "",
        unsigned mode = 0644)
      : path(std::move(path)),
        type(type),
        bytes(std::move(bytes)),
        link(std::move(link)),
        mode(mode) {}
  std::string path;
  Type type = Type::File;
  std::string bytes;  // a file's contents
  std::string link;   // a link's target
  unsigned mode = 0644;
};

// Every folder and file under `folder`, as entries named below `top`.
std::vector<Entry> entries_of(const std::filesystem::path& folder, const std::string& top);

enum class Format { TarGz, Zip };
// An archive of `entries`, in order.
std::string make_archive(const std::vector<Entry>& entries, Format format = Format::TarGz);

// Every entry under `folder`: its type, permission bits and contents (or link target).
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& folder);

}  // namespace tavlin_update_testing

#include "testing/http_server.h"

namespace tavlin_update_testing {

// Answers each request for a path in `files` with its bytes, anything else with 404.
tavlin_testing::HttpServer::Handler serve_files(std::map<std::string, std::string> files);

}  // namespace tavlin_update_testing
