// Linked into the panel program that the tests install and update: it trusts the tests'
// signing key in place of the build's.
#include "app/updates/tests/test_signing_key.h"
#include "app/updates/updates.h"

namespace tavlin::updates {

std::string_view trusted_update_key() { return testing::kTestPublicKey; }

}  // namespace tavlin::updates
