// SHA-256 and random bytes come from OpenSSL's libcrypto, the platform's maintained
// implementation; only the iteration and the hex form are ours.
#include "engines/store/password.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <random>
#include <stdexcept>

namespace kxstore {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view a, std::string_view b) {
  // Owned for the length of the call: freed on every path.
  struct Ctx {
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(p); }
  } ctx;
  Digest d{};
  unsigned int n = 0;
  if (!ctx.p || EVP_DigestInit_ex(ctx.p, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.p, a.data(), a.size()) != 1 || EVP_DigestUpdate(ctx.p, b.data(), b.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.p, d.data(), &n) != 1 || n != d.size())
    throw std::runtime_error("SHA-256 is not available");
  return d;
}

std::string toHex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

}  // namespace

std::string passwordHash(std::string_view salt, std::string_view password) {
  Digest d = sha256(salt, password);
  // Iterated so that a stolen file does not give the passwords away cheaply.
  for (int i = 0; i < 4096; ++i)
    d = sha256(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), password);
  return toHex(d.data(), d.size());
}

std::string newSalt() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;  // libcrypto could not seed itself: the kernel's source directly
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  return toHex(b, sizeof b);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kxstore
