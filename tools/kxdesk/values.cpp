/*
 * Turns command-line text into typed values and maps field type names both ways. ParseValue picks
 * a parser by field type: strtoll for the integer kinds, strtod for float and currency, and
 * TryStrToBcd with a '.' separator for BCD. Booleans come from fixed word lists, and dates, times
 * and time stamps are read with sscanf patterns that must consume the whole text before the
 * framework encodes them. Every rejection goes through NotA as a usage error naming the option,
 * and any other type keeps the text as given.
 */
#include "tools/kxdesk/values.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
#include "tools/kxdesk/desk.h"

namespace kxdesk {

namespace {

// Being noreturn lets each ParseValue case end on a call to it without returning a value.
[[noreturn]] void NotA(const std::string& What, const std::string& Text, const std::string& Option) {
  UsageError(Option, "\"" + Text + "\" is not " + What);
}

bool ParseDate(const std::string& Text, host::TDateTime& Value, std::size_t& Used) {
  int y = 0, m = 0, d = 0, n = 0;
  // %n stores how many characters the date used, so callers can reject trailing text: an
  // 11-character text with one extra character gives Used 10.
  if (std::sscanf(Text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) != 3) return false;
  Used = static_cast<std::size_t>(n);
  return host::TryEncodeDate(y, m, d, Value);
}

// HH:MM or HH:MM:SS.
bool ParseTimeParts(const std::string& Text, int& h, int& mi, int& s) {
  int n = 0;
  h = mi = s = 0;
  // The second %n is reached only when seconds match, so n marks the end of the last part read.
  // "12:30" gives got 2 and n 5, "12:30:45" gives n 8, and "12:30x" fails because n 5 differs from
  // size 6.
  const int got = std::sscanf(Text.c_str(), "%2d:%2d%n:%2d%n", &h, &mi, &n, &s, &n);
  return got >= 2 && static_cast<std::size_t>(n) == Text.size();
}

bool ParseTime(const std::string& Text, host::TDateTime& Value) {
  int h = 0, mi = 0, s = 0;
  return ParseTimeParts(Text, h, mi, s) && host::TryEncodeTime(h, mi, s, 0, Value);
}

}  // namespace

std::string FieldTypeText(host::TFieldType Type) {
  std::string name(host::FieldTypeName(Type));
  // rfind at position 0 tests only for the prefix; names without it stay whole.
  if (name.rfind("ft", 0) == 0) name.erase(0, 2);
  return host::LowerCase(name);
}

host::TFieldType ParseFieldType(const std::string& Text, const std::string& Option) {
  // Types below ftString are never matched, and the first name that matches wins.
  for (int i = host::ftString; i < host::FieldTypeCount; ++i) {
    const auto type = static_cast<host::TFieldType>(i);
    if (host::SameText(FieldTypeText(type), Text)) return type;
  }
  UsageError(Option, "unknown field type \"" + Text + "\" (string, integer, smallint, largeint, float, currency, "
                     "bcd, boolean, date, time, datetime, memo, blob, bytes, ...)");
}

host::Variant ParseValue(host::TFieldType Type, const std::string& Text, const std::string& Option) {
  switch (Type) {
    case host::ftSmallint:
    case host::ftInteger:
    case host::ftWord:
    case host::ftAutoInc:
    case host::ftLargeint: {
      char* end = nullptr;
      errno = 0;
      const long long value = std::strtoll(Text.c_str(), &end, 10);
      // Text.empty() is needed because strtoll on "" leaves end at the terminator and yields 0;
      // errno is reset first so that only this call's ERANGE counts.
      if (Text.empty() || *end != '\0' || errno != 0) NotA("a whole number", Text, Option);
      // A value such as 3000000000 is outside the 32-bit range and stays a 64-bit variant.
      if (value >= INT32_MIN && value <= INT32_MAX) return host::Variant(static_cast<int>(value));
      return host::Variant(value);
    }
    case host::ftFloat:
    case host::ftCurrency: {
      char* end = nullptr;
      errno = 0;
      const double value = std::strtod(Text.c_str(), &end);
      if (Text.empty() || *end != '\0' || errno != 0) NotA("a number", Text, Option);
      return host::Variant(value);
    }
    case host::ftBCD: {
      host::TBcd value;
      host::TFormatSettings dot;
      dot.DecimalSeparator = '.';
      if (!host::TryStrToBcd(Text, value, dot)) NotA("a decimal number", Text, Option);
      return host::Variant(value);
    }
    case host::ftBoolean: {
      for (const char* yes : {"true", "1", "yes"}) {
        if (host::SameText(Text, yes)) return host::Variant(true);
      }
      for (const char* no : {"false", "0", "no"}) {
        if (host::SameText(Text, no)) return host::Variant(false);
      }
      NotA("true or false", Text, Option);
    }
    case host::ftDate: {
      host::TDateTime value;
      std::size_t used = 0;
      if (!ParseDate(Text, value, used) || used != Text.size()) NotA("a date (YYYY-MM-DD)", Text, Option);
      return host::Variant(value);
    }
    case host::ftTime: {
      host::TDateTime value;
      if (!ParseTime(Text, value)) NotA("a time (HH:MM:SS)", Text, Option);
      return host::Variant(value);
    }
    case host::ftDateTime: {
      int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0, n = 0;
      host::TDateTime value;
      const bool dateOk = std::sscanf(Text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) == 3;
      const auto used = static_cast<std::size_t>(n);
      // A date alone keeps h, mi and sec at 0, which is midnight. Text[used] is read only when
      // used is below the size, and the time after ' ' or 'T' must fill the rest.
      const bool timeOk = dateOk && (used == Text.size() || ((Text[used] == ' ' || Text[used] == 'T') &&
                                                               ParseTimeParts(Text.substr(used + 1), h, mi, sec)));
      if (!timeOk || !host::TryEncodeDateTime(y, m, d, h, mi, sec, 0, value)) {
        NotA("a time stamp (YYYY-MM-DD HH:MM:SS)", Text, Option);
      }
      return host::Variant(value);
    }
    default:
      // The variant is built from a view of Text.
      return host::Variant(std::string_view(Text));
  }
}

}  // namespace kxdesk
