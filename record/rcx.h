// Rcx: the record manager (librcx) as the record-level package sees it.
//
// The package links against librcx by name and calls it through the C interface of
// engines/rcx/rcx.h, which this header brings in with its move codes, transaction codes,
// byte layouts (RCX_DATE, RCX_TIME, RCX_TIMESTAMP, RCX_EXACTNUMERIC, RCX_FilterStruct and the
// list records) and flags. Added here: the statuses the package acts on and the record
// manager's message table with its lookup errDescript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/rcx/rcx.h"

namespace kx {

// ---- Statuses with a fixed meaning to the package --------------------------------------------
inline constexpr std::int32_t RCX_STATUS_NULL_COLUMN = 1004;    // reading: the column is NULL
inline constexpr std::int32_t RCX_STATUS_NO_CURRENT = -1603;    // end of data of every move
inline constexpr std::int32_t RCX_STATUS_SAVEPOINT_USED = -3054;
inline constexpr std::int32_t RCX_STATUS_DUPLICATE_KEY = -1605;
inline constexpr std::int32_t RCX_STATUS_INVALID_ACCOUNT = -1903;
inline constexpr std::int32_t RCX_STATUS_INVALID_PASSWORD = -1905;
inline constexpr std::int32_t RCX_STATUS_LOGIN_REQUIRED = -4828;
inline constexpr std::int32_t RCX_STATUS_LOGIN_REQUIRED2 = -4829;

// ---- The record manager's message table -------------------------------------------------------
//
// One message per status the record manager explains, named S_ and the absolute value of the
// code (the sign is part of the code: S_1004 explains 1004, and -1004 has no message). S_1 is
// exported for completeness and explains no code.
#define KX_RCX_MESSAGES(X) \
  X(S_1, 0) \
  X(S_1001, -1001) X(S_1002, -1002) X(S_1003, -1003) X(S_1010, -1010) X(S_1011, -1011) \
  X(S_1020, -1020) X(S_1021, -1021) X(S_1022, -1022) X(S_1023, -1023) X(S_1024, -1024) \
  X(S_1025, -1025) X(S_1026, -1026) X(S_1027, -1027) X(S_1028, -1028) X(S_1031, -1031) \
  X(S_1032, -1032) X(S_1038, -1038) X(S_1040, -1040) X(S_1044, -1044) X(S_1045, -1045) \
  X(S_1047, -1047) X(S_1051, -1051) X(S_1060, -1060) X(S_1064, -1064) X(S_1101, -1101) \
  X(S_1102, -1102) X(S_1104, -1104) X(S_1105, -1105) X(S_1113, -1113) X(S_1114, -1114) \
  X(S_1202, -1202) X(S_1203, -1203) X(S_1204, -1204) X(S_1206, -1206) X(S_1207, -1207) \
  X(S_1302, -1302) X(S_1303, -1303) X(S_1304, -1304) X(S_1305, -1305) X(S_1309, -1309) \
  X(S_1310, -1310) X(S_1311, -1311) X(S_1402, -1402) X(S_1403, -1403) X(S_1404, -1404) \
  X(S_1501, -1501) X(S_1504, -1504) X(S_1505, -1505) X(S_1506, -1506) X(S_1507, -1507) \
  X(S_1508, -1508) X(S_1511, -1511) X(S_1513, -1513) X(S_1515, -1515) X(S_1516, -1516) \
  X(S_1517, -1517) X(S_1601, -1601) X(S_1603, -1603) X(S_1605, -1605) X(S_1608, -1608) \
  X(S_1609, -1609) X(S_1612, -1612) X(S_1613, -1613) X(S_1804, -1804) X(S_1805, -1805) \
  X(S_1806, -1806) X(S_1807, -1807) X(S_1808, -1808) X(S_1809, -1809) X(S_1811, -1811) \
  X(S_1901, -1901) X(S_1902, -1902) X(S_1903, -1903) X(S_1905, -1905) X(S_1907, -1907) \
  X(S_2001, -2001) X(S_2002, -2002) X(S_2003, -2003) X(S_2004, -2004) X(S_5202, -5202) \
  X(S_5204, -5204) X(S_5208, -5208) X(S_5220, -5220) X(S_5221, -5221) X(S_5222, -5222) \
  X(S_1004, 1004) X(S_1006, 1006) X(S_1039, 1039) X(S_1041, 1041) X(S_1301, 1301) \
  X(S_1512, 1512) X(S_5203, 5203) X(S_5211, 5211)

enum class TRcxMessageId : std::uint16_t {
#define KX_RCX_MESSAGE_ENUM_ITEM(name, code) name,
  KX_RCX_MESSAGES(KX_RCX_MESSAGE_ENUM_ITEM)
#undef KX_RCX_MESSAGE_ENUM_ITEM
};

inline constexpr std::size_t RcxMessageCount = 0
#define KX_RCX_MESSAGE_COUNT_ITEM(name, code) +1
    KX_RCX_MESSAGES(KX_RCX_MESSAGE_COUNT_ITEM)
#undef KX_RCX_MESSAGE_COUNT_ITEM
    ;

// A named record-manager message; converting it to text gives the text in force (a
// translation when one is installed).
class TRcxMessage {
 public:
  constexpr explicit TRcxMessage(TRcxMessageId id) noexcept : FId(id) {}
  constexpr TRcxMessageId Id() const noexcept { return FId; }
  std::string_view Name() const noexcept;
  std::string_view DefaultText() const noexcept;
  // The status the message explains (0 for S_1).
  std::int32_t Code() const noexcept;
  std::string Text() const;
  operator std::string() const { return Text(); }

 private:
  TRcxMessageId FId;
};

#define KX_RCX_MESSAGE_DECLARE(name, code) inline constexpr TRcxMessage name{TRcxMessageId::name};
KX_RCX_MESSAGES(KX_RCX_MESSAGE_DECLARE)
#undef KX_RCX_MESSAGE_DECLARE

std::optional<TRcxMessage> RcxMessageAt(std::size_t index) noexcept;
std::optional<TRcxMessage> FindRcxMessage(std::string_view name) noexcept;
void SetRcxMessageText(TRcxMessage message, std::string text);
void ResetRcxMessageTexts();

// The record manager's description of a status, or "" for a code it does not explain.
std::string errDescript(std::int32_t code);

}  // namespace kx
