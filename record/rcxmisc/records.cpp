// Whole records and single values between the record manager's column formats and the record
// buffer's layout (see rcxmisc.h): reading a record, writing one, converting one column slot
// to the engine's format, and field access by number.
//
// Values the engine cannot take exactly (an integer beyond the column's width, a number beyond
// a single's range, an exact numeric beyond the engine's mantissa) are refused with an
// EDatabaseError naming the column instead of being cut down silently.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/trace.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/datetime.h"
#include "record/mdxconst.h"
#include "record/rcxmisc.h"

namespace kx {
namespace {

// Reads a T from any byte position; memcpy lets values in the packed record layout be read
// whatever their alignment.
template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(std::uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

// An all-zero date or time stamp from the engine is taken as NULL; the date and time stamp cases
// use this test.
bool IsAllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// The day number of the time stamp of a date; false when the date cannot be encoded.
bool DayNumber(int year, int month, int day, std::int32_t& number) {
  host::TDateTime date;
  if (!host::TryEncodeDate(year, month, day, date)) return false;
  number = host::DateTimeToTimeStamp(date).Date;
  return true;
}

// Only upper limits are checked, so an hour of 24 or a second of 60 makes the value read as NULL.
bool ValidClock(int hour, int minute, int second) { return hour < 24 && minute < 60 && second < 60; }

// The engine's bytes of a column to the framework format, in place. False: the value reads as
// NULL (all-zero dates and time stamps, values that cannot be encoded).
bool ConvertFromRcx(std::uint8_t* area, std::uint32_t actual, const TRCXColumnInfo* c) {
  // BufferMax counts the flag byte in front of the area, so the area itself holds BufferMax - 1
  // bytes.
  const std::uint32_t room = c->BufferMax - 1;
  switch (c->ColumnClass()) {
    case RCX_CLASS_BIT:
    case RCX_CLASS_SMALLINT:
    case RCX_CLASS_INTEGER:
      // When the engine wrote fewer bytes than the framework keeps, the rest are zeroed so that no
      // bytes are left over from an earlier record.
      if (actual < c->RealDataSize) std::memset(area + actual, 0, c->RealDataSize - actual);
      return true;
    case RCX_CLASS_TINYINT: {
      if (actual < c->RealDataSize) std::memset(area + actual, 0, c->RealDataSize - actual);
      // A signed tinyint is widened to 16 bits with its sign: the byte 0xFF becomes -1, stored as
      // 0xFFFF.
      if (c->NativeType() != RCX_NATIVE_UNSIGNED) {
        const std::int16_t v = static_cast<std::int8_t>(area[0]);
        Store(area, v);
      }
      return true;
    }
    case RCX_CLASS_SINGLE:
      // The single is widened in place to a double, so the area must have room for 8 bytes.
      Store(area, static_cast<double>(Load<float>(area)));
      return true;
    case RCX_CLASS_TIMESTAMP: {
      if (IsAllZero(area, sizeof(RCX_TIMESTAMP))) return false;
      const RCX_TIMESTAMP ts = Load<RCX_TIMESTAMP>(area);
      std::int32_t day = 0;
      // Ten thousand fraction units make a millisecond and the remainder is dropped: a fraction of
      // 1234567 gives 123 ms.
      const std::uint32_t msec = ts.fraction / 10000;
      if (!DayNumber(ts.year, ts.month, ts.day, day) || !ValidClock(ts.hour, ts.minute, ts.second) || msec > 999) {
        return false;
      }
      host::TTimeStamp stamp;
      stamp.Date = day;
      // Milliseconds since midnight: 13:05:07 with 250 ms gives ((13*60+5)*60+7)*1000+250 =
      // 47107250.
      stamp.Time = static_cast<std::int32_t>(((ts.hour * 60 + ts.minute) * 60 + ts.second) * 1000 + msec);
      Store(area, host::TimeStampToMSecs(stamp));
      return true;
    }
    case RCX_CLASS_FIXEDTEXT: {
      // Fixed text comes padded with blanks; the framework sees it right-trimmed.
      std::size_t n = std::min<std::size_t>(actual, room);
      // The text ends at the first NUL within what the engine returned, and the rest of the area
      // is zero-filled so that the value stays terminated after trimming.
      n = strnlen(reinterpret_cast<const char*>(area), n);
      std::memset(area + n, 0, room - n);
      while (n > 0 && area[n - 1] == ' ') area[--n] = 0;
      return true;
    }
    case RCX_CLASS_DATE: {
      if (IsAllZero(area, sizeof(RCX_DATE))) return false;
      const RCX_DATE d = Load<RCX_DATE>(area);
      std::int32_t day = 0;
      if (!DayNumber(d.year, d.month, d.day, day)) return false;
      // The framework keeps a date as the day number of its time stamp.
      Store(area, day);
      return true;
    }
    case RCX_CLASS_TIME: {
      // Midnight is a value, not NULL.
      const RCX_TIME t = Load<RCX_TIME>(area);
      if (!ValidClock(t.hour, t.minute, t.second)) return false;
      // Whole seconds become milliseconds of the day: 01:00:30 gives 3630000.
      Store(area, static_cast<std::int32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000));
      return true;
    }
    case RCX_CLASS_EXACT: {
      const RCX_EXACTNUMERIC exact = Load<RCX_EXACTNUMERIC>(area);
      host::TBcd value{};
      // DatabaseErrorFmt raises, as the [[noreturn]] OutOfRange relies on, so an exact value that
      // cannot be converted never reaches the Store.
      if (!RcxExactToBcd(exact, value)) {
        host::DatabaseErrorFmt(SRcxBcdNotRepresentable, {host::FormatArg(c->ColumnName)});
      }
      Store(area, value);
      return true;
    }
    // Any other class keeps the engine's bytes unchanged and reads as set.
    default:
      return true;
  }
}

[[noreturn]] void OutOfRange(const std::string& value, const TRCXColumnInfo* c) {
  host::DatabaseErrorFmt(SRcxValueOutOfRange, {host::FormatArg(value), host::FormatArg(c->ColumnName)});
}

// An integer slot written into fewer bytes than the framework keeps must fit them.
void CheckIntegerWidth(const std::uint8_t* value, const TRCXColumnInfo* c, std::uint32_t width) {
  // Only 2- and 4-byte framework integers are checked; callers pass a width below RealDataSize,
  // which keeps every shift below 32 bits.
  const bool isUnsigned = c->NativeType() == RCX_NATIVE_UNSIGNED;
  std::int64_t v = 0;
  if (c->RealDataSize == 2) {
    v = isUnsigned ? std::int64_t(Load<std::uint16_t>(value)) : std::int64_t(Load<std::int16_t>(value));
  } else if (c->RealDataSize == 4) {
    v = Load<std::int32_t>(value);
  } else {
    return;
  }
  const int bits = static_cast<int>(width) * 8;
  const std::int64_t lo = isUnsigned ? 0 : -(std::int64_t(1) << (bits - 1));
  // For width 1 the limits are -128..127 when signed and 0..255 when unsigned, so 200 in a signed
  // column is refused.
  const std::int64_t hi = isUnsigned ? (std::int64_t(1) << bits) - 1 : (std::int64_t(1) << (bits - 1)) - 1;
  if (v < lo || v > hi) OutOfRange(std::to_string(v), c);
}

const TRCXColumnInfo* ColumnOf(host::TComponent* Owner, const TRCXColumnInfoCollection* Columns,
                               std::uint16_t FieldNo) {
  // Field numbers start at 1; 0 or a number past the last column raises SFieldIndexError.
  if (FieldNo == 0 || FieldNo > Columns->Count()) KxDatabaseError(Owner, host::SFieldIndexError);
  return Columns->Items(FieldNo - 1);
}

}  // namespace

std::int32_t RcxMiscGetRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                              std::uint8_t* RecBuf) {
  TKxDiagScope diag(diagnoseGetRecord, "getRecord", "RcxMiscGetRecord");
  for (int i = 0; i < Columns->Count(); ++i) {
    const TRCXColumnInfo* c = Columns->Items(i);
    // Each slot of the record buffer is one flag byte at Offset, followed by the value area.
    std::uint8_t* flag = RecBuf + c->Offset;
    std::uint8_t* area = flag + 1;
    const bool blob = IsBlobColumn(c);
    std::uint32_t actual = 0;
    const std::int32_t status =
        VoskRetrieveColumn(SesID, TableId, c->ColumnId, area, blob ? 0 : c->BufferMax - 1, &actual, nullptr);
    // A NULL column is not an error: its flag is cleared and reading goes on with the next column.
    if (status == RCX_STATUS_NULL_COLUMN) {
      *flag = 0;
      continue;
    }
    // Any other failure stops the read: the columns before it are already filled and the ones
    // after it keep their earlier contents.
    if (status != 0) return status;
    if (blob) {
      *flag = actual == 0 ? 0 : 1;
      continue;
    }
    *flag = ConvertFromRcx(area, actual, c) ? 1 : 0;
  }
  return 0;
}

std::int32_t RcxMiscGetNextRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                                  std::uint8_t* RecBuf) {
  // If the move fails the buffer is left untouched and the move's status is returned.
  const std::int32_t status = VoskMove(SesID, TableId, RCX_MoveNext);
  return status != 0 ? status : RcxMiscGetRecord(SesID, TableId, Columns, RecBuf);
}

std::int32_t RcxMiscGetPriorRecord(std::uint32_t SesID, std::uint32_t TableId,
                                   const TRCXColumnInfoCollection* Columns, std::uint8_t* RecBuf) {
  const std::int32_t status = VoskMove(SesID, TableId, RCX_MovePrev);
  return status != 0 ? status : RcxMiscGetRecord(SesID, TableId, Columns, RecBuf);
}

std::int32_t RcxMiscPutRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                              const std::uint8_t* RecBuf) {
  // An exact numeric needs its 38 bytes whatever the layout says.
  std::vector<std::uint8_t> scratch(std::max<std::size_t>(Columns->GetMaxColumnSize(), sizeof(RCX_EXACTNUMERIC)));
  for (int i = 0; i < Columns->Count(); ++i) {
    const TRCXColumnInfo* c = Columns->Items(i);
    // This loop writes no blob column.
    if (IsBlobColumn(c)) continue;
    bool isNull = false;
    // One scratch area serves every column; a value that is refused raises after the earlier
    // columns have already been set.
    ConvertToRcx(RecBuf + c->Offset, scratch.data(), c, isNull);
    // A NULL is sent with length 0 and the NULL argument set to 1.
    const std::uint32_t length = isNull ? 0 : std::min(c->cbMax, c->BufferMax - 1);
    const std::int32_t status =
        VoskSetColumn(SesID, TableId, c->ColumnId, scratch.data(), length, 0, isNull ? 1 : 0, nullptr);
    if (status != 0) return status;
  }
  return 0;
}

void ConvertToRcx(const std::uint8_t* Src, std::uint8_t* Dst, const TRCXColumnInfo* Column, bool& IsNull) {
  const TRCXColumnInfo* c = Column;
  // Only a flag of exactly 1 means set; any other flag value is taken as NULL.
  IsNull = Src[0] != 1;
  const std::uint32_t room = c->BufferMax - 1;
  if (IsNull) {
    if (!IsBlobColumn(c)) std::memset(Dst, 0, room);
    return;
  }
  const std::uint8_t* value = Src + 1;
  switch (c->ColumnClass()) {
    case RCX_CLASS_BIT: {
      // Any non-zero framework value is true, also one whose low byte is zero.
      std::memset(Dst, 0, room);
      Dst[0] = Load<std::int16_t>(value) != 0 ? 1 : 0;
      return;
    }
    case RCX_CLASS_SINGLE: {
      const double d = Load<double>(value);
      // Only finite values are checked, so infinities and NaN go on to the cast; 1e39, above
      // FLT_MAX, is refused.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) OutOfRange(host::FloatToStr(d), c);
      Store(Dst, static_cast<float>(d));
      return;
    }
    case RCX_CLASS_TIMESTAMP: {
      // Whole milliseconds, a half to the even neighbour (the default rounding mode).
      const double ms = std::nearbyint(Load<double>(value));
      const host::TTimeStamp stamp = host::MSecsToTimeStamp(ms);
      if (!host::IsValidTimeStamp(stamp)) OutOfRange(host::FloatToStr(ms), c);
      int year = 0, month = 0, day = 0;
      // Only the day is decoded, with the time part of the stamp given as 0.
      host::DecodeDate(host::TimeStampToDateTime(host::TTimeStamp{0, stamp.Date}), year, month, day);
      RCX_TIMESTAMP ts{};
      ts.year = static_cast<std::int16_t>(year);
      ts.month = static_cast<std::uint16_t>(month);
      ts.day = static_cast<std::uint16_t>(day);
      // 47107250 ms splits into hour 13, minute 785 % 60 = 5, second 47107 % 60 = 7, and fraction
      // 250 * 10000 = 2500000.
      ts.hour = static_cast<std::uint16_t>(stamp.Time / 3600000);
      ts.minute = static_cast<std::uint16_t>(stamp.Time / 60000 % 60);
      ts.second = static_cast<std::uint16_t>(stamp.Time / 1000 % 60);
      ts.fraction = static_cast<std::uint32_t>(stamp.Time % 1000) * 10000;
      Store(Dst, ts);
      return;
    }
    case RCX_CLASS_DATE: {
      const host::TTimeStamp stamp{0, Load<std::int32_t>(value)};
      if (!host::IsValidTimeStamp(stamp)) OutOfRange(std::to_string(stamp.Date), c);
      int year = 0, month = 0, day = 0;
      host::DecodeDate(host::TimeStampToDateTime(stamp), year, month, day);
      const RCX_DATE d{static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
                       static_cast<std::uint16_t>(day)};
      Store(Dst, d);
      return;
    }
    case RCX_CLASS_TIME: {
      // The record manager keeps whole seconds.
      const std::int32_t ms = Load<std::int32_t>(value);
      // A time must lie in [0, MSecsPerDay); a negative value or a full day is refused.
      if (ms < 0 || ms >= host::MSecsPerDay) OutOfRange(std::to_string(ms), c);
      // Milliseconds are truncated, not rounded: 3630999 becomes 01:00:30.
      const RCX_TIME t{static_cast<std::uint16_t>(ms / 3600000), static_cast<std::uint16_t>(ms / 60000 % 60),
                       static_cast<std::uint16_t>(ms / 1000 % 60)};
      Store(Dst, t);
      return;
    }
    case RCX_CLASS_EXACT: {
      const host::TBcd bcd = Load<host::TBcd>(value);
      // An invalid BCD and a value too large for the engine's mantissa raise different errors, and
      // the second one names the value as well.
      if (!host::IsValidBcd(bcd)) host::DatabaseErrorFmt(SRcxInvalidBcd, {host::FormatArg(c->ColumnName)});
      RCX_EXACTNUMERIC exact{};
      if (!RcxBcdToExact(bcd, exact)) {
        host::DatabaseErrorFmt(SRcxBcdOverflow, {host::FormatArg(host::BcdToStr(bcd)), host::FormatArg(c->ColumnName)});
      }
      Store(Dst, exact);
      return;
    }
    case RCX_CLASS_TINYINT:
    case RCX_CLASS_SMALLINT:
    case RCX_CLASS_INTEGER: {
      const std::uint32_t width = std::min(c->cbMax, room);
      // Checked only when the column is narrower than the framework's integer; for example cbMax 1
      // with RealDataSize 2 checks the value against -128..127.
      if (width < c->RealDataSize && width > 0) CheckIntegerWidth(value, c, width);
      std::memcpy(Dst, value, room);
      return;
    }
    default:
      std::memcpy(Dst, value, room);
      return;
  }
}

// The long binary and long text classes count as blobs, which these routines skip or handle by
// length only.
bool IsBlobColumn(const TRCXColumnInfo* Column) {
  const std::uint8_t cls = Column->ColumnClass();
  return cls == RCX_CLASS_LONGBINARY || cls == RCX_CLASS_LONGTEXT;
}

void RcxMiscGetField(host::TComponent* Owner, const TRCXColumnInfoCollection* Columns, std::uint16_t FieldNo,
                     const std::uint8_t* RecBuf, std::span<std::uint8_t> Buffer, int& IsBlank, bool Direct) {
  const TRCXColumnInfo* c = ColumnOf(Owner, Columns, FieldNo);
  // With no buffer only the blank state is reported; otherwise the copy is the smaller of
  // RealDataSize and the buffer's size.
  if (Buffer.data() != nullptr) {
    const std::size_t n = std::min<std::size_t>(c->RealDataSize, Buffer.size());
    // In direct mode RecBuf points at the value itself, with no flag byte before it, and the field
    // never reads as blank.
    std::memcpy(Buffer.data(), Direct ? RecBuf : RecBuf + c->Offset + 1, n);
  }
  // -1 means blank, 0 means set.
  IsBlank = Direct ? 0 : (RecBuf[c->Offset] == 1 ? 0 : -1);
}

void RcxMiscPutField(host::TComponent* Owner, const TRCXColumnInfoCollection* Columns, std::uint16_t FieldNo,
                     std::span<const std::uint8_t> Buffer, std::uint8_t* RecBuf) {
  const TRCXColumnInfo* c = ColumnOf(Owner, Columns, FieldNo);
  // A null buffer makes the field NULL by clearing its flag and leaves its value bytes as they
  // were.
  if (Buffer.data() == nullptr) {
    RecBuf[c->Offset] = 0;
    return;
  }
  const std::size_t n = std::min<std::size_t>(c->RealDataSize, Buffer.size());
  std::memcpy(RecBuf + c->Offset + 1, Buffer.data(), n);
  RecBuf[c->Offset] = 1;
}

}  // namespace kx
