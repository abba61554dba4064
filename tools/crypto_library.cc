/*
 * Fills a CryptoLibrary with libcrypto's functions, looked up by name in the shared library named
 * by kSoname, through tavlin_base::library_functions. The bind lambda sets one pointer per symbol,
 * each to the function of the same OpenSSL name.
 */
#include "tools/crypto_library.h"

#include <openssl/opensslv.h>

#include "base/shared_library.h"

namespace tavlin_tools {

namespace {

// The soname names OpenSSL 3's ABI, the header's.
static_assert(OPENSSL_VERSION_MAJOR == 3);
constexpr const char* kSoname = "libcrypto.so.3";

}  // namespace

const CryptoLibrary* crypto_library(std::string* why) {
  // The lambda returns library.error() once, after every bind has run, so library_functions
  // receives whatever text the library recorded across all the lookups.
  auto bind = [](tavlin_base::SharedLibrary& library, CryptoLibrary& f) -> std::string {
    library.bind(f.digest, "EVP_Digest");
    library.bind(f.md5, "EVP_md5");
    library.bind(f.sha1, "EVP_sha1");
    library.bind(f.sha256, "EVP_sha256");
    library.bind(f.sha512, "EVP_sha512");
    library.bind(f.md_ctx_new, "EVP_MD_CTX_new");
    library.bind(f.md_ctx_free, "EVP_MD_CTX_free");
    library.bind(f.digest_init, "EVP_DigestInit_ex");
    library.bind(f.digest_update, "EVP_DigestUpdate");
    library.bind(f.digest_final, "EVP_DigestFinal_ex");
    library.bind(f.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    library.bind(f.pkey_free, "EVP_PKEY_free");
    library.bind(f.digest_verify_init, "EVP_DigestVerifyInit");
    library.bind(f.digest_verify, "EVP_DigestVerify");
    library.bind(f.decode_block, "EVP_DecodeBlock");
    return library.error();
  };
  return tavlin_base::library_functions<CryptoLibrary>(kSoname, bind, why);
}

}  // namespace tavlin_tools
