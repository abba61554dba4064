// The key that signs the releases of the tests that update a real Tavlin. Only the panel
// program built for those tests trusts it (trusting_test_key.cc); no Tavlin of a user does.
#pragma once

namespace tavlin::updates::testing {

// The raw 32-byte Ed25519 private key and its public key, in base64.
inline constexpr const char* kTestSigningKey = "//cqgGr7WWrcky29CFeYw7Qp80DFqeQK/IkosSEgNwQ=";
inline constexpr const char* kTestPublicKey = "V5LNkXRMCB8tclyd8z5CAguHuYeiJ/Ox5PbNWTJ5PHo=";

}  // namespace tavlin::updates::testing
