/*
 * Compares UTF-8 texts one code point at a time after simple case folding, giving the order the
 * KX_NOCASE collation hands SQLite. compareNoCase walks both texts together: it folds ASCII bytes
 * inline and sends anything else through nextCodePoint and then foldCase. noCaseCollation adapts
 * it to SQLite's length-and-pointer callback.
 */
#include "engines/store/nocase.h"

#include <cstdint>

namespace kxstore {

namespace {

// Decodes one code point; invalid bytes become 0x110000 + byte, ordered after every code point.
std::uint32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
  unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  // n is the count of continuation bytes the lead byte announces; a stray continuation byte
  // (10xxxxxx) or a lead of 0xF8 and above gives -1.
  int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  // When too few bytes are left for the sequence, only the lead byte is consumed, so the next byte
  // is decoded afresh.
  if (n < 0 || end - p <= n) {
    ++p;
    return 0x110000u + c;
  }
  std::uint32_t cp = c & (0x3F >> n);
  for (int i = 1; i <= n; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      ++p;
      return 0x110000u + c;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below kMin[1] = 0x80), values past U+10FFFF and
  // UTF-16 surrogates.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++p;
    return 0x110000u + c;
  }
  p += n + 1;
  return cp;
}

// Simple case folding for the scripts users of an 8-bit-era engine write in.
std::uint32_t foldCase(std::uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // Latin Extended-A alternates capital and small letters; the capital sits on even numbers in
    // one set of ranges and odd in the other, so Ā U+0100 folds to ā U+0101.
    bool pairEven = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool pairOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (pairEven && c % 2 == 0) return c + 1;
    if (pairOdd && c % 2 == 1) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

}  // namespace

int compareNoCase(std::string_view a, std::string_view b) {
  auto pa = reinterpret_cast<const unsigned char*>(a.data());
  auto ea = pa + a.size();
  auto pb = reinterpret_cast<const unsigned char*>(b.data());
  auto eb = pb + b.size();
  while (pa < ea && pb < eb) {
    // Fast path for ASCII.
    if (*pa < 0x80 && *pb < 0x80) {
      unsigned ca = *pa, cb = *pb;
      if (ca >= 'A' && ca <= 'Z') ca += 32;
      if (cb >= 'A' && cb <= 'Z') cb += 32;
      if (ca != cb) return ca < cb ? -1 : 1;
      ++pa;
      ++pb;
      continue;
    }
    // Example: "Émile" against "émile": É (C3 89) decodes to 0xC9 and folds to 0xE9, which is é,
    // so the two compare equal.
    std::uint32_t ca = foldCase(nextCodePoint(pa, ea));
    std::uint32_t cb = foldCase(nextCodePoint(pb, eb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is a prefix of the other, the longer sorts after: "abc" comes before "abcd".
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

int noCaseCollation(void*, int na, const void* a, int nb, const void* b) {
  // SQLite passes the texts with lengths and no terminating NUL, hence the sized views.
  return compareNoCase(std::string_view(static_cast<const char*>(a), size_t(na)),
                       std::string_view(static_cast<const char*>(b), size_t(nb)));
}

}  // namespace kxstore
