// OpenSSL's libcrypto, opened by the first digest or signature check rather than at start
// (see base/shared_library.h): the Hash tool and an update's checks are its only users,
// and a start would otherwise map and relocate the whole library for them.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace tavlin_tools {

// The functions this program calls, typed as openssl/evp.h declares them.
struct CryptoLibrary {
  decltype(EVP_Digest)* digest = nullptr;
  decltype(EVP_md5)* md5 = nullptr;
  decltype(EVP_sha1)* sha1 = nullptr;
  decltype(EVP_sha256)* sha256 = nullptr;
  decltype(EVP_sha512)* sha512 = nullptr;
  decltype(EVP_MD_CTX_new)* md_ctx_new = nullptr;
  decltype(EVP_MD_CTX_free)* md_ctx_free = nullptr;
  decltype(EVP_DigestInit_ex)* digest_init = nullptr;
  decltype(EVP_DigestUpdate)* digest_update = nullptr;
  decltype(EVP_DigestFinal_ex)* digest_final = nullptr;
  decltype(EVP_PKEY_new_raw_public_key)* pkey_new_raw_public_key = nullptr;
  decltype(EVP_PKEY_free)* pkey_free = nullptr;
  decltype(EVP_DigestVerifyInit)* digest_verify_init = nullptr;
  decltype(EVP_DigestVerify)* digest_verify = nullptr;
  decltype(EVP_DecodeBlock)* decode_block = nullptr;
};

// libcrypto, opened by the first call from any thread; null when it cannot be opened,
// with the dynamic linker's reason in `*why`.
const CryptoLibrary* crypto_library(std::string* why = nullptr);

}  // namespace tavlin_tools
