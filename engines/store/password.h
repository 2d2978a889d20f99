// Password hashes of a secured database's users (kx_users): a random salt and a salted SHA-256
// iterated 4096 times, both stored as lower-case hex. The format is part of every secured file,
// so it never changes.
#pragma once

#include <string>
#include <string_view>

namespace kxstore {

// 64 hex digits. Throws std::runtime_error when the digest cannot be computed.
std::string passwordHash(std::string_view salt, std::string_view password);
// 32 hex digits from the system's random source.
std::string newSalt();
// Equality of two hashes in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kxstore
