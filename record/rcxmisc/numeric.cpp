// Exact numerics: RCX_EXACTNUMERIC (a two's-complement mantissa of up to 16 words and a
// power of ten) to and from the framework's TBcd, digit for digit, and the Currency forms.
//
// The exact path goes through the canonical decimal text of the value, which both sides
// represent without loss; nothing passes through a binary floating-point or four-decimal
// form. A value that one side cannot hold is refused (false), never rounded.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "record/rcxmisc.h"

namespace kx {
namespace {

constexpr int kMaxWords = 16;
using Words = std::array<std::uint16_t, kMaxWords>;

// The settings of the decimal texts exchanged here: "." whatever the application's locale.
const host::TFormatSettings& PlainSettings() {
  static const host::TFormatSettings settings;
  return settings;
}

void Negate(Words& w, int n) {
  std::uint32_t carry = 1;
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = static_cast<std::uint16_t>(~w[i]) + carry;
    w[i] = static_cast<std::uint16_t>(v);
    carry = v >> 16;
  }
}

// The decimal digits of the magnitude held in the first n words ("0" for zero).
std::string MagnitudeDigits(Words w, int n) {
  std::string reversed;
  for (;;) {
    bool zero = true;
    std::uint32_t rem = 0;
    for (int i = n - 1; i >= 0; --i) {
      std::uint32_t cur = (rem << 16) | w[i];
      w[i] = static_cast<std::uint16_t>(cur / 10);
      rem = cur % 10;
      if (w[i] != 0) zero = false;
    }
    reversed.push_back(static_cast<char>('0' + rem));
    if (zero) break;
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Digits (no sign) to words; false when they need more than 16 words.
bool DigitsToWords(const std::string& digits, Words& w, int& used) {
  w.fill(0);
  used = 0;
  for (char c : digits) {
    std::uint32_t carry = static_cast<std::uint32_t>(c - '0');
    for (int i = 0; i < kMaxWords; ++i) {
      std::uint32_t v = w[i] * 10u + carry;
      w[i] = static_cast<std::uint16_t>(v);
      carry = v >> 16;
    }
    if (carry != 0) return false;
  }
  for (int i = kMaxWords - 1; i >= 0; --i) {
    if (w[i] != 0) {
      used = i + 1;
      break;
    }
  }
  return true;
}

std::string StripLeadingZeros(std::string digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

}  // namespace

bool RcxExactToBcd(const RCX_EXACTNUMERIC& Source, host::TBcd& Value) {
  if (Source.Overflow != 0 || Source.Size > kMaxWords) return false;
  const int n = Source.Size;
  Words w{};
  for (int i = 0; i < n; ++i) w[i] = Source.Word[i];
  const bool negative = n > 0 && (w[n - 1] & 0x8000) != 0;
  if (negative) Negate(w, n);
  std::string digits = n == 0 ? std::string("0") : MagnitudeDigits(w, n);
  const bool isZero = digits == "0";

  int scale = Source.Scale;
  std::string intPart;
  std::string fracPart;
  if (scale >= 0) {
    intPart = isZero ? digits : digits + std::string(static_cast<std::size_t>(scale), '0');
  } else {
    std::size_t places = static_cast<std::size_t>(-scale);
    // More places than a TBcd holds are fine when they are trailing zeros.
    while (places > 63 && digits.size() > 1 && digits.back() == '0') {
      digits.pop_back();
      --places;
    }
    if (isZero) places = std::min<std::size_t>(places, 63);
    if (places > 63) return false;
    if (digits.size() <= places) {
      intPart = "0";
      fracPart = std::string(places - digits.size(), '0') + digits;
    } else {
      intPart = digits.substr(0, digits.size() - places);
      fracPart = digits.substr(digits.size() - places);
    }
  }
  const std::size_t significantInt = intPart == "0" ? 0 : intPart.size();
  if (significantInt + fracPart.size() > static_cast<std::size_t>(host::MaxFMTBcdDigits)) return false;

  std::string text = negative && !isZero ? "-" : "";
  text += intPart;
  if (!fracPart.empty()) text += "." + fracPart;
  return host::TryStrToBcd(text, Value, PlainSettings());
}

bool RcxBcdToExact(const host::TBcd& Value, RCX_EXACTNUMERIC& Dest) {
  std::memset(&Dest, 0, sizeof Dest);
  if (!host::IsValidBcd(Value)) return false;
  const std::string text = host::BcdToStr(Value, PlainSettings());
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) pos = 1;
  const std::size_t dot = text.find('.', pos);
  std::string intPart = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
  std::string fracPart = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  std::string digits = StripLeadingZeros(intPart + fracPart);
  int scale = -static_cast<int>(fracPart.size());
  if (digits.empty()) scale = 0;

  Words w{};
  int used = 0;
  if (!DigitsToWords(digits, w, used)) return false;
  // Room for the sign bit, and at least the four words of a 64-bit mantissa.
  int size = used;
  if (size > 0 && (w[size - 1] & 0x8000) != 0) ++size;
  if (size < 4) size = 4;
  if (size > kMaxWords) return false;
  if (negative) Negate(w, size);
  Dest.Overflow = 0;
  Dest.Scale = static_cast<std::int16_t>(scale);
  Dest.Size = static_cast<std::uint16_t>(size);
  for (int i = 0; i < size; ++i) Dest.Word[i] = w[i];
  return true;
}

bool RcxMiscBCDToCurr(const RCX_EXACTNUMERIC& Source, host::Currency& Value) {
  if (Source.Overflow != 0 || Source.Size > 4) return false;
  for (int i = 4; i < kMaxWords; ++i) {
    if (Source.Word[i] != 0) return false;
  }
  if (Source.Size == 0) {
    Value = host::Currency();
    return true;
  }
  std::uint16_t w[4];
  const bool negative = (Source.Word[Source.Size - 1] & 0x8000) != 0;
  for (int i = 0; i < 4; ++i) w[i] = i < Source.Size ? Source.Word[i] : (negative ? 0xFFFF : 0);
  if (VoskIntPower10(&w[0], &w[1], &w[2], &w[3], Source.Scale + 4) == 0) return false;
  std::uint64_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 16) | w[i];
  Value = host::Currency::FromRaw(static_cast<std::int64_t>(bits));
  return true;
}

bool RcxMiscCurrToBCD(host::Currency Value, RCX_EXACTNUMERIC& Dest) {
  std::memset(&Dest, 0, sizeof Dest);
  Dest.Size = 4;
  const std::string text = host::CurrToStr(Value, PlainSettings());
  const std::size_t dot = text.find(PlainSettings().DecimalSeparator);
  const int scale = dot == std::string::npos ? 0 : -static_cast<int>(text.size() - dot - 1);
  Dest.Scale = static_cast<std::int16_t>(scale);
  const std::uint64_t bits = static_cast<std::uint64_t>(Value.Raw());
  std::uint16_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>(bits >> (16 * i));
  const bool ok = VoskIntPower10(&w[0], &w[1], &w[2], &w[3], -scale - 4) != 0;
  for (int i = 0; i < 4; ++i) Dest.Word[i] = w[i];
  return ok;
}

}  // namespace kx
