// Password hashes are stored in every secured database: the same salt and password must give
// the same hash in every release, whatever computes the digest.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engines/store/password.h"

namespace {

TEST(PasswordHash, KeepsTheStoredFormat) {
  struct Case {
    const char* salt;
    const char* password;
    const char* hash;
  };
  // Computed independently: SHA-256(salt + password), then 4096 times SHA-256(digest + password).
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", "secret", "70990e4c0136587b580e2391c8f8362a96c432cbcea43f2d037a01e1456c3aa9"},
      {"", "", "3c3de48dc6ad1292b2e935f0b4e04aba16a1c4e81596afa3bc80eef7a4c7653f"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kxstore::passwordHash(c.salt, c.password), c.hash) << "salt '" << c.salt << "', password '" << c.password << "'";
}

TEST(PasswordHash, SaltsAreFreshHexAndComparisonIsExact) {
  std::set<std::string> salts;
  for (int i = 0; i < 32; ++i) {
    std::string s = kxstore::newSalt();
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    salts.insert(s);
  }
  EXPECT_EQ(salts.size(), 32u);
  EXPECT_TRUE(kxstore::constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(kxstore::constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(kxstore::constantTimeEqual("abc", "abcd"));
}

}  // namespace
