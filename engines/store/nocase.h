// KX_NOCASE, the collation of case-insensitive index segments: UTF-8 code points compared after
// simple case folding for Latin, Greek and Cyrillic. Both engines register it on every
// connection (kxstore::installExtensions), so both order and compare text alike.
#pragma once

#include <string_view>

namespace kxstore {

// Compares two texts as KX_NOCASE does; bytes that are not valid UTF-8 compare by value after
// every code point. Negative, zero or positive.
int compareNoCase(std::string_view a, std::string_view b);

// The collation callback sqlite3_create_collation_v2 takes, over compareNoCase.
int noCaseCollation(void* unused, int lengthA, const void* a, int lengthB, const void* b);

}  // namespace kxstore
