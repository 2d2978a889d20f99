// Values between the driver's C forms and the native forms of record buffers, the type
// mappings, field copies and SQL literals.
//
// Every write stays inside the column's slot (BufferMax bytes) or the size the caller gives.
// Long values are read in pieces of bounded size whatever length the driver announces.
#include <algorithm>
#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables/trace.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
#include "sql/kxsqlconst.h"
#include "sql/kxsqltables.h"
#include "sql/sqlmisc.h"

namespace kx {

// ---- type mappings ---------------------------------------------------------------------------

host::TFieldType SetDataType(std::int16_t SqlType, bool IsSigned) {
  // Maps an ODBC SQL type to a host field type. Exact numerics, SQL_BIGINT included, become BCD
  // fields. A small or tiny integer becomes ftWord when unsigned, so SQL_TINYINT gives ftSmallint
  // when signed and ftWord when not. Types not listed give ftUnknown.
  switch (SqlType) {
    case SQL_CHAR: case SQL_VARCHAR: return host::ftString;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_BIGINT: return host::ftBCD;
    case SQL_INTEGER: return host::ftInteger;
    case SQL_SMALLINT: case SQL_TINYINT: return IsSigned ? host::ftSmallint : host::ftWord;
    case SQL_FLOAT: case SQL_DOUBLE: case SQL_REAL: return host::ftFloat;
    case SQL_DATE: case SQL_TYPE_DATE: return host::ftDate;
    case SQL_TIME: case SQL_TYPE_TIME: return host::ftTime;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return host::ftDateTime;
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return host::ftWideString;
    case SQL_BIT: return host::ftBoolean;
    case SQL_BINARY: return host::ftBytes;
    case SQL_VARBINARY: case SQL_LONGVARBINARY: return host::ftBlob;
    case SQL_LONGVARCHAR: return host::ftMemo;
    default: return host::ftUnknown;
  }
}

std::int16_t SetCDataType(std::int16_t SqlType, bool IsSigned) {
  // Chooses the C form the driver writes into the slot, which ToNative later rewrites in place.
  // Numerics, SQL_BIGINT and long text arrive as characters, so ToNative parses NUMERIC and
  // DECIMAL from text with a "." separator. Integer types follow the column's signedness.
  switch (SqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_BIGINT: case SQL_LONGVARCHAR:
      return SQL_C_CHAR;
    case SQL_INTEGER: return IsSigned ? SQL_C_SLONG : SQL_C_ULONG;
    case SQL_SMALLINT: return IsSigned ? SQL_C_SSHORT : SQL_C_USHORT;
    case SQL_TINYINT: return IsSigned ? SQL_C_STINYINT : SQL_C_UTINYINT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_DATE: case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TIME: case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_DEFAULT;  // SQL_REAL (a float), SQL_BIT (a byte) and the rest
  }
}

// Maps a host field type back to an SQL type. ftCurrency goes to SQL_FLOAT and ftLargeint to
// SQL_BIGINT; each type not listed gives the default value below.
std::int16_t SetSQLDataType(host::TFieldType FieldType) {
  switch (FieldType) {
    case host::ftString: case host::ftFixedChar: return SQL_CHAR;
    case host::ftSmallint: case host::ftWord: return SQL_SMALLINT;
    case host::ftInteger: case host::ftAutoInc: return SQL_INTEGER;
    case host::ftBoolean: return SQL_BIT;
    case host::ftFloat: case host::ftCurrency: return SQL_FLOAT;
    case host::ftBCD: return SQL_NUMERIC;
    case host::ftDate: return SQL_TYPE_DATE;
    case host::ftTime: return SQL_TYPE_TIME;
    case host::ftDateTime: return SQL_TYPE_TIMESTAMP;
    case host::ftBytes: return SQL_BINARY;
    case host::ftVarBytes: return SQL_VARBINARY;
    case host::ftBlob: case host::ftGraphic: return SQL_LONGVARBINARY;
    case host::ftMemo: case host::ftFmtMemo: return SQL_LONGVARCHAR;
    case host::ftWideString: return SQL_WCHAR;
    case host::ftLargeint: return SQL_BIGINT;
    default: return 99;
  }
}

// Long columns are read piece by piece and kept apart from the fixed record slots. SQL_BINARY is
// not among them and is fetched into its slot like a scalar.
bool IsBlobColumn(const TSQLColumnInfo* Column) {
  return Column->ColTyp == SQL_LONGVARCHAR || Column->ColTyp == SQL_VARBINARY || Column->ColTyp == SQL_LONGVARBINARY;
}

const host::TFormatSettings& PointSettings() {
  // Built once, on the first call, from the format settings current at that moment, with "." and
  // "," forced. Numeric text exchanged with the driver therefore does not follow later locale
  // changes.
  static const host::TFormatSettings fs = [] {
    host::TFormatSettings s = host::FormatSettings();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
  }();
  return fs;
}

namespace {

// Load and Store copy through memcpy because slots sit at arbitrary offsets in a byte buffer,
// where a direct typed read or write could be misaligned.
template <class T>
T Load(const std::uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <class T>
void Store(std::uint8_t* at, const T& v) {
  std::memcpy(at, &v, sizeof v);
}

// Largest piece of a long value read at once.
constexpr SQLLEN kPiece = 1 << 20;

// An all-zero date or time stamp structure is taken as no value rather than passed to date
// encoding.
bool IsZero(const std::uint8_t* at, std::size_t n) {
  return std::all_of(at, at + n, [](std::uint8_t b) { return b == 0; });
}

// The text in a slot, at most Max bytes, cut before an incomplete UTF-8 sequence when it fills
// the slot.
std::size_t TextLength(const std::uint8_t* slot, std::size_t max) {
  const char* s = reinterpret_cast<const char*>(slot);
  const std::size_t n = ::strnlen(s, max);
  // strnlen gives max when no NUL lies within max bytes. Only text that reaches max, or stops one
  // byte short of it, can have been cut mid-character by the driver, so only then is the length
  // trimmed; shorter text keeps its length n.
  return n == max || n + 1 == max ? Utf8CompleteLength(std::string_view(s, n)) : n;
}

// Turns the C value in a slot into its native form; false makes the value null.
bool ToNative(const TSQLColumnInfo& c, std::uint8_t* slot) {
  // Callers set the not-null byte from the result, and the slot is rewritten in place from the C
  // form chosen by SetCDataType.
  switch (c.ColTyp) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      // The slot's last byte is kept for the NUL, so at most BufferMax - 1 bytes of text count.
      // Zero-filling from n onward also terminates the text.
      std::size_t n = TextLength(slot, c.BufferMax - 1);
      if (c.ColTyp == SQL_CHAR)
        while (n > 0 && slot[n - 1] == ' ') --n;  // padding of fixed-length text only
      std::memset(slot + n, 0, c.BufferMax - n);
      return true;
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
      // The driver's text is copied out before the slot is cleared, because the BCD value is
      // written over the same bytes.
      const std::string text(reinterpret_cast<const char*>(slot), ::strnlen(reinterpret_cast<const char*>(slot), c.BufferMax));
      host::TBcd bcd{};
      std::memset(slot, 0, c.BufferMax);
      if (host::TryStrToBcd(text, bcd, PointSettings())) {
        Store(slot, bcd);
      } else {
        slot[0] = 64;
        slot[1] = 0;
        std::memset(slot + 2, 0x99, 32);
      }
      return true;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT:
      // Bytes past the integer's own size are cleared, so a slot wider than RealDataSize holds no
      // leftover data.
      if (c.BufferMax > c.RealDataSize) std::memset(slot + c.RealDataSize, 0, c.BufferMax - c.RealDataSize);
      return true;
    case SQL_REAL:
      // The driver wrote a 4-byte float, which is widened in place to an 8-byte double, so the
      // slot must hold at least eight bytes.
      Store(slot, static_cast<double>(Load<float>(slot)));
      return true;
    case SQL_TYPE_DATE: {
      const auto d = Load<SQL_DATE_STRUCT>(slot);
      host::TDateTime dt;
      // An invalid date, such as month 13 or 30 February, or an all-zero structure makes the value
      // null.
      if (IsZero(slot, sizeof d) || !host::TryEncodeDate(d.year, d.month, d.day, dt)) return false;
      // The rest of the structure is cleared: the slot holds only the day number.
      std::memset(slot, 0, sizeof d);
      Store<std::int32_t>(slot, host::DateTimeToTimeStamp(dt).Date);
      return true;
    }
    case SQL_TYPE_TIME: {
      const auto t = Load<SQL_TIME_STRUCT>(slot);
      if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
      std::memset(slot, 0, sizeof t);
      // Stored as milliseconds since midnight. For example, 12:34:56 gives (12*60+34)*60+56 =
      // 45296 seconds, stored as 45296000.
      Store<std::int32_t>(slot, ((t.hour * 60 + t.minute) * 60 + t.second) * 1000);
      return true;
    }
    case SQL_TYPE_TIMESTAMP: {
      const auto ts = Load<SQL_TIMESTAMP_STRUCT>(slot);
      host::TDateTime dt;
      if (IsZero(slot, sizeof ts) || !host::TryEncodeDate(ts.year, ts.month, ts.day, dt) || ts.hour > 23 ||
          ts.minute > 59 || ts.second > 59 || ts.fraction >= 1000000000u)
        return false;
      host::TTimeStamp stamp;
      stamp.Date = host::DateTimeToTimeStamp(dt).Date;
      // The fraction is in nanoseconds and is cut to whole milliseconds, so 250000000 adds 250.
      // The time stamp is then stored as a double count of milliseconds.
      stamp.Time = ((ts.hour * 60 + ts.minute) * 60 + ts.second) * 1000 + static_cast<std::int32_t>(ts.fraction / 1000000);
      Store(slot, host::TimeStampToMSecs(stamp));
      return true;
    }
    case SQL_BIT: {
      const bool on = slot[0] != 0;
      std::memset(slot, 0, c.BufferMax);
      // True is stored as -1 in a 16-bit field and false as 0.
      Store<std::int16_t>(slot, on ? -1 : 0);
      return true;
    }
    case SQL_TINYINT: {
      const std::uint8_t b = slot[0];
      std::memset(slot, 0, c.BufferMax);
      // A signed tiny integer is sign-extended: byte 0xFF gives -1 when signed and 255 when not.
      Store<std::int16_t>(slot, c.IsSigned ? static_cast<std::int8_t>(b) : static_cast<std::int16_t>(b));
      return true;
    }
    default:
      // Other types, such as SQL_FLOAT, SQL_DOUBLE and SQL_BINARY, are left as the driver wrote
      // them.
      return true;
  }
}

// Reads what is left of a long value after `data` holds the first part: pieces of at most
// kPiece bytes until the driver reports the last one (SQL_SUCCESS) or no more (SQL_NO_DATA).
// The announced total only sizes the pieces: a driver that announced too little loses
// nothing. Text comes with a NUL per piece, which is dropped; the bytes of a text piece are
// counted up to that NUL, so a driver that leaves a multibyte character for the next piece
// is followed exactly.
SQLRETURN ReadRest(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT cType, std::vector<std::uint8_t>& data, SQLLEN total) {
  const bool text = cType == SQL_C_CHAR;
  // Reserves at most 64 pieces (64 MiB) plus one byte up front, however large the announced total.
  if (total > 0) data.reserve(static_cast<std::size_t>(std::min<SQLLEN>(total, 64 * kPiece)) + 1);
  for (;;) {
    SQLLEN want = kPiece;
    // With a known total larger than what is held, the piece is the remainder capped at kPiece;
    // otherwise a full kPiece is offered. Example: total 2500000 with 1 byte held asks for
    // 1048576, then 1048576, then 402847.
    if (total >= 0 && total > static_cast<SQLLEN>(data.size())) {
      want = std::min<SQLLEN>(total - static_cast<SQLLEN>(data.size()), kPiece);
    }
    // Text gets one extra byte for the NUL the driver appends to each piece.
    const SQLLEN offered = want + (text ? 1 : 0);
    const std::size_t at = data.size();
    data.resize(at + static_cast<std::size_t>(offered));
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(h, n, cType, data.data() + at, offered, &ind);
    // SQL_NO_DATA means nothing was left. The unused space is dropped and the read counts as
    // complete.
    if (rc == SQL_NO_DATA) {
      data.resize(at);
      return SQL_SUCCESS;
    }
    if (!SQL_SUCCEEDED(rc)) {
      data.resize(at);
      return rc;
    }
    // SQL_NO_TOTAL, or an indicator above the piece, means the piece was filled to want bytes.
    // Otherwise the indicator is the exact count, with negatives counting as zero.
    SQLLEN got = (ind == SQL_NO_TOTAL || ind > want) ? want : std::max<SQLLEN>(ind, 0);
    if (text) got = static_cast<SQLLEN>(::strnlen(reinterpret_cast<const char*>(data.data() + at), static_cast<std::size_t>(got)));
    data.resize(at + static_cast<std::size_t>(got));
    // SQL_SUCCESS_WITH_INFO means the value was truncated and more follows, so the loop asks
    // again.
    if (rc == SQL_SUCCESS) return rc;
  }
}

void RecordBlobSize(TSQLColumnInfoCollection* columns, TSQLColumnInfo& c, std::int32_t length) {
  c.BlobSize.push_back(length);
  // MaxBlobSize is kept one above the longest length that exceeded it. Recording 500 when it is
  // 300 sets it to 501.
  if (length > columns->MaxBlobSize) columns->MaxBlobSize = length + 1;
}

// Lengths above 2147483647 are clamped so they fit the 32-bit size lists.
std::int32_t ClampLength(std::size_t n) { return static_cast<std::int32_t>(std::min<std::size_t>(n, 0x7FFFFFFF)); }

// Fetches one column of a cached cursor with SQLGetData. Scalars land in their slot and are
// converted by ToNative; long values go to BlobList, with their length in BlobSize. On success
// with loadBlobs set, a blob column adds one BlobList entry, which is nullptr when its value was
// not read.
SQLRETURN GetCachedColumn(SQLHSTMT h, SQLUSMALLINT n, TSQLColumnInfoCollection* columns, TSQLColumnInfo& c,
                          std::uint8_t* buffer, bool loadBlobs, bool loadAll) {
  std::uint8_t* notNull = buffer + c.IsNotNullOffset;
  std::uint8_t* slot = buffer + c.DataOffset;
  const bool blob = IsBlobColumn(&c);
  const SQLSMALLINT cType = SetCDataType(c.ColTyp, c.IsSigned);
  std::vector<std::uint8_t> scratch;
  SQLLEN ind = 0;
  SQLRETURN rc;
  if (c.ColTyp == SQL_LONGVARCHAR) {
    // Long text does not fit the record slot, so it is first read into scratch: at most kPiece
    // bytes plus the NUL. Only its first byte is copied to the slot.
    scratch.resize(static_cast<std::size_t>(std::min<SQLLEN>(c.cbMax, kPiece)) + 1);
    rc = SQLGetData(h, n, SQL_C_CHAR, scratch.data(), static_cast<SQLLEN>(scratch.size()), &ind);
    slot[0] = scratch[0];
  } else {
    rc = SQLGetData(h, n, cType, slot, static_cast<SQLLEN>(c.BufferMax), &ind);
  }
  if (!SQL_SUCCEEDED(rc)) return rc;
  const bool isNull = ind == SQL_NULL_DATA;
  if (isNull) {
    *notNull = 0;
    // A null blob carries on, so that it still gets an empty BlobList entry and a size of 0.
    if (!blob) return rc;
  } else {
    *notNull = 1;
    // Empty binary values, and long text whose first byte is NUL, are marked null like a real
    // null.
    if ((c.ColTyp == SQL_VARBINARY || c.ColTyp == SQL_LONGVARBINARY) && ind == 0) *notNull = 0;
    if (c.ColTyp == SQL_LONGVARCHAR && scratch[0] == 0) *notNull = 0;
    // A scalar that fails conversion, such as an invalid date, is marked null.
    if (!blob && !ToNative(c, slot)) *notNull = 0;
  }
  if (!blob || !loadBlobs) return rc;
  // total is the indicator from the first read. It may be SQL_NO_TOTAL, which is negative, so it
  // never takes the large-value branch below.
  const SQLLEN total = isNull ? 0 : ind;
  // Unless loadAll is set, values over 1024 bytes are left unread. A nullptr entry keeps BlobList
  // in step with BlobSize, and the announced size is recorded.
  if (total > 1024 && !loadAll) {
    c.BlobList.push_back(nullptr);
    RecordBlobSize(columns, c, ClampLength(static_cast<std::size_t>(total)));
    return rc;
  }
  auto value = std::make_unique<std::vector<std::uint8_t>>();
  if (!isNull) {
    if (c.ColTyp == SQL_LONGVARCHAR) {
      // Only the bytes before the first piece's NUL are kept.
      value->assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(::strnlen(
                                                           reinterpret_cast<const char*>(scratch.data()), scratch.size())));
      if (rc == SQL_SUCCESS_WITH_INFO) rc = ReadRest(h, n, SQL_C_CHAR, *value, total);
    } else if (total != 0) {
      value->push_back(slot[0]);
      if (rc == SQL_SUCCESS_WITH_INFO) rc = ReadRest(h, n, SQL_C_BINARY, *value, total);
    }
    // On a failed read nothing is added to BlobList or BlobSize.
    if (!SQL_SUCCEEDED(rc)) return rc;
  }
  const std::int32_t length = ClampLength(value->size());
  // The NUL is appended after the length is taken, so a memo's recorded size excludes it.
  if (c.ColTyp == SQL_LONGVARCHAR) value->push_back(0);
  c.BlobList.push_back(std::move(value));
  RecordBlobSize(columns, c, length);
  return rc;
}

// Reads the whole long value of a bound-cursor column and stores it in the long-value slot, first
// releasing what the slot held; an empty or null value leaves the slot released. A failed read
// leaves both the slot and the not-null byte untouched.
SQLRETURN GetBoundLongColumn(SQLHSTMT h, SQLUSMALLINT n, TSQLColumnInfoCollection* columns, TSQLColumnInfo& c,
                             std::uint8_t* buffer, std::uint8_t* longSlot) {
  std::vector<std::uint8_t> value;
  bool isNull = false;
  const SQLRETURN rc = SQLMiscReadLongValue(h, n, SetCDataType(c.ColTyp, c.IsSigned), value, isNull);
  if (!SQL_SUCCEEDED(rc)) return rc;
  host::TByteArray::Release(longSlot);
  if (!value.empty()) host::TByteArray::Store(longSlot, host::TByteArray(value.data(), value.size()));
  buffer[c.IsNotNullOffset] = isNull ? 0 : 1;
  RecordBlobSize(columns, c, ClampLength(value.size()));
  return rc;
}

}  // namespace

// SQL_NO_DATA gives an empty, non-null value with SQL_SUCCESS. A null indicator, or any negative
// one other than SQL_NO_TOTAL, sets IsNull and leaves Value empty.
SQLRETURN SQLMiscReadLongValue(SQLHSTMT Handle, SQLUSMALLINT Column, SQLSMALLINT CType, std::vector<std::uint8_t>& Value,
                               bool& IsNull) {
  Value.clear();
  IsNull = false;
  // A read of no bytes tells the length; the value then comes in pieces of bounded size, so
  // no buffer is ever sized from a length the driver merely announced.
  std::uint8_t probe = 0;
  SQLLEN total = 0;
  const SQLRETURN rc = SQLGetData(Handle, Column, CType, &probe, 0, &total);
  if (rc == SQL_NO_DATA) return SQL_SUCCESS;
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (total == SQL_NULL_DATA || (total < 0 && total != SQL_NO_TOTAL)) {
    IsNull = true;
    return rc;
  }
  return ReadRest(Handle, Column, CType, Value, total);
}

// Fills one record buffer for the current row. A cached cursor fetches each column through
// GetCachedColumn. Otherwise scalars are already bound into the buffer and only converted, while
// blob columns are read into consecutive long-value slots. The first failing column's code is
// returned, and later columns are left as they were.
SQLRETURN SQLMiscGetRecord(SQLHSTMT Handle, TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer, bool LoadBlobs,
                           std::uint32_t BlobArrayOffset, bool LoadAllBlobs, TKxCursorType CursorType) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "SQLMiscGetRecord");
  SQLRETURN rc = SQL_SUCCESS;
  int longIndex = 0;
  for (int i = 0; i < Columns->Count(); ++i) {
    TSQLColumnInfo& c = *Columns->Items(i);
    // ODBC column numbers start at 1.
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    if (CursorType == ctCached) {
      rc = GetCachedColumn(Handle, n, Columns, c, Buffer, LoadBlobs, LoadAllBlobs);
      if (!SQL_SUCCEEDED(rc)) return rc;
      continue;
    }
    if (IsBlobColumn(&c)) {
      // longIndex counts blob columns only, so the third blob column uses the slot at
      // BlobArrayOffset + 2 * LongValueSlotSize, whatever its column position.
      std::uint8_t* slot = Buffer + BlobArrayOffset + TSqlRecordLayout::LongValueSlotSize * static_cast<std::uint32_t>(longIndex++);
      rc = GetBoundLongColumn(Handle, n, Columns, c, Buffer, slot);
      if (!SQL_SUCCEEDED(rc)) return rc;
      continue;
    }
    // This is the indicator the driver wrote for the bound column. A null skips conversion, so the
    // slot keeps the driver's bytes.
    const SQLLEN ind = TSqlRecordLayout::ReadIndicator(Buffer + TSqlRecordLayout::IndicatorOffset(c));
    if (ind == SQL_NULL_DATA) {
      Buffer[c.IsNotNullOffset] = 0;
      continue;
    }
    Buffer[c.IsNotNullOffset] = ToNative(c, Buffer + c.DataOffset) ? 1 : 0;
  }
  return rc;
}

// Indicators hold one entry per column, in column order. ToNative runs only for non-null values,
// because && stops at the null test.
void SQLMiscBoundToNative(TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer, const SQLLEN* Indicators) {
  for (int i = 0; i < Columns->Count(); ++i) {
    const TSQLColumnInfo& c = *Columns->Items(i);
    Buffer[c.IsNotNullOffset] = Indicators[i] != SQL_NULL_DATA && ToNative(c, Buffer + c.DataOffset) ? 1 : 0;
  }
}

namespace {

// The BCD value as text with ".", NUL-terminated and zero-filled to `size` bytes; the empty
// text when it does not fit or is not a valid value.
void BcdToText(std::uint8_t* at, std::uint32_t size, const host::TBcd& bcd) {
  // A rendering error from BcdToStr gives the empty text. Example: "12345.67" needs 9 bytes with
  // its NUL, so a size of 8 yields an empty text.
  std::string text;
  try {
    text = host::BcdToStr(bcd, PointSettings());
  } catch (const host::Exception&) {
    text.clear();
  }
  // With size 0 nothing is written.
  if (size == 0) return;
  if (text.size() + 1 > size) text.clear();
  std::memset(at, 0, size);
  std::memcpy(at, text.data(), text.size());
}

// A native date, time or time stamp as its ODBC structure, zero-filled to `size` bytes; an
// invalid value makes the first byte 0.
void TemporalToODBC(std::uint8_t* at, std::uint32_t size, std::int16_t sqlType) {
  // Each branch decodes from the slot before clearing it, since the structure overwrites the same
  // bytes. A size smaller than the structure, or any other type, only zeroes the first byte.
  try {
    if (sqlType == SQL_TYPE_DATE && size >= sizeof(SQL_DATE_STRUCT)) {
      int y, m, d;
      host::DecodeDate(host::TimeStampToDateTime({0, Load<std::int32_t>(at)}), y, m, d);
      SQL_DATE_STRUCT s{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
      std::memset(at, 0, size);
      Store(at, s);
    } else if (sqlType == SQL_TYPE_TIME && size >= sizeof(SQL_TIME_STRUCT)) {
      const std::int32_t ms = Load<std::int32_t>(at);
      // Milliseconds outside one day go to the catch, which zeroes the first byte.
      if (ms < 0 || ms >= host::MSecsPerDay) throw host::EConvertError("time");
      // Example: 45296000 ms gives hour 12, minute 754 % 60 = 34 and second 45296 % 60 = 56.
      SQL_TIME_STRUCT s{static_cast<SQLUSMALLINT>(ms / 3600000), static_cast<SQLUSMALLINT>(ms / 60000 % 60),
                        static_cast<SQLUSMALLINT>(ms / 1000 % 60)};
      std::memset(at, 0, size);
      Store(at, s);
    } else if (sqlType == SQL_TYPE_TIMESTAMP && size >= sizeof(SQL_TIMESTAMP_STRUCT)) {
      int y, mo, d, h, mi, s, ms;
      host::DecodeDateTime(host::TimeStampToDateTime(host::MSecsToTimeStamp(Load<double>(at))), y, mo, d, h, mi, s, ms);
      // Milliseconds become the nanosecond fraction, so 250 ms gives 250000000.
      SQL_TIMESTAMP_STRUCT t{static_cast<SQLSMALLINT>(y),  static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d),
                             static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s),
                             static_cast<SQLUINTEGER>(ms) * 1000000u};
      std::memset(at, 0, size);
      Store(at, t);
    } else if (size > 0) {
      at[0] = 0;
    }
  } catch (const host::Exception&) {
    if (size > 0) at[0] = 0;
  }
}

}  // namespace

// Reverses ToNative so the record matches the C forms the columns are bound with. Only columns
// whose not-null byte is exactly 1 are touched, and the result is always 0.
SQLRETURN SQLMiscRecordToODBC(TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "SQLMiscRecordToODBC");
  for (int i = 0; i < Columns->Count(); ++i) {
    const TSQLColumnInfo& c = *Columns->Items(i);
    if (Buffer[c.IsNotNullOffset] != 1) continue;
    std::uint8_t* slot = Buffer + c.DataOffset;
    switch (c.ColTyp) {
      case SQL_CHAR:
      case SQL_VARCHAR:
        // For text the indicator is set to the text's length, at most BufferMax.
        TSqlRecordLayout::WriteIndicator(Buffer + TSqlRecordLayout::IndicatorOffset(c),
                                         static_cast<SQLLEN>(::strnlen(reinterpret_cast<const char*>(slot), c.BufferMax)));
        break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
      case SQL_BIGINT:
        // The whole slot: cbMax counts sign, point and digits but not the NUL.
        BcdToText(slot, c.BufferMax, Load<host::TBcd>(slot));
        break;
      case SQL_REAL:
        // The double narrows back to the 4-byte float the driver reads for SQL_REAL.
        Store(slot, static_cast<float>(Load<double>(slot)));
        break;
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME:
      case SQL_TYPE_TIMESTAMP:
        TemporalToODBC(slot, c.BufferMax, c.ColTyp);
        break;
      default:
        break;
    }
  }
  return 0;
}

// Converts one native value of Size bytes in place. A BCD value needs room for a whole TBcd;
// otherwise its first byte is zeroed so it reads as empty text.
void ConvertToODBC(void* Value, std::uint32_t Size, host::TFieldType FieldType) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "ConvertToODBC");
  auto* at = static_cast<std::uint8_t*>(Value);
  switch (FieldType) {
    case host::ftBCD:
      if (Size >= sizeof(host::TBcd)) BcdToText(at, Size, Load<host::TBcd>(at));
      else if (Size > 0) at[0] = 0;
      break;
    case host::ftDate: TemporalToODBC(at, Size, SQL_TYPE_DATE); break;
    case host::ftTime: TemporalToODBC(at, Size, SQL_TYPE_TIME); break;
    case host::ftDateTime: TemporalToODBC(at, Size, SQL_TYPE_TIMESTAMP); break;
    default: break;
  }
}

// ---- field copies -------------------------------------------------------------------------------

namespace {
TSQLColumnInfo& FieldColumn(host::TComponent* owner, TSQLColumnInfoCollection* columns, int fieldNo) {
  // FieldNo is 1-based. A value outside 1..Count goes to KxDatabaseError with the field-index
  // message.
  if (fieldNo < 1 || fieldNo > columns->Count())
    KxDatabaseError(owner, host::SFieldIndexError);
  return *columns->Items(fieldNo - 1);
}
}  // namespace

void SQLMiscGetField(host::TComponent* Owner, TSQLColumnInfoCollection* Columns, int FieldNo,
                     const std::uint8_t* Buffer, void* Value, std::int32_t& IsNull, bool Direct) {
  const TSQLColumnInfo& c = FieldColumn(Owner, Columns, FieldNo);
  // With Direct, Buffer points at the value itself and IsNull is always 0. Otherwise the not-null
  // byte decides, giving -1 for null.
  const std::uint8_t* from = Direct ? Buffer : Buffer + c.DataOffset;
  IsNull = (!Direct && Buffer[c.IsNotNullOffset] == 0) ? -1 : 0;
  // Exactly RealDataSize bytes are copied. A null Value only reports nullness.
  if (Value != nullptr) std::memcpy(Value, from, c.RealDataSize);
}

void SQLMiscPutField(host::TComponent* Owner, TSQLColumnInfoCollection* Columns, int FieldNo, const void* Value,
                     std::uint8_t* Buffer) {
  const TSQLColumnInfo& c = FieldColumn(Owner, Columns, FieldNo);
  // A null Value marks the field null and leaves its bytes as they were.
  if (Value == nullptr) {
    Buffer[c.IsNotNullOffset] = 0;
    return;
  }
  // The copy is capped at BufferMax so it stays inside the slot.
  std::memcpy(Buffer + c.DataOffset, Value, std::min(c.RealDataSize, c.BufferMax));
  Buffer[c.IsNotNullOffset] = 1;
}

// ---- literals ----------------------------------------------------------------------------------

std::string ColumnAsString(const TSQLColumnInfo* Column, const void* Value) {
  // Renders a native value as an SQL literal: numbers with "." as decimal separator, dates as
  // 'YYYY-MM-DD', times as 'HH:MM:SS', time stamps without fractions, and bits as 1 or 0.
  const auto* at = static_cast<const std::uint8_t*>(Value);
  const auto text = [&] {
    const char* s = reinterpret_cast<const char*>(at);
    return std::string(s, ::strnlen(s, Column->BufferMax));
  };
  std::string result;
  bool numeric = false;
  switch (Column->ColTyp) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY:
      return "'" + text() + "'";
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_BIGINT:
      result = host::BcdToStr(Load<host::TBcd>(at), PointSettings());
      numeric = true;
      break;
    case SQL_INTEGER:
      return Column->IsSigned ? std::to_string(Load<std::int32_t>(at)) : std::to_string(Load<std::uint32_t>(at));
    case SQL_SMALLINT: case SQL_TINYINT:
      // Tiny integers are read as signed 16-bit values whatever IsSigned says. ToNative stores
      // them as 16-bit values between -128 and 255, which a signed read covers.
      return (Column->IsSigned || Column->ColTyp == SQL_TINYINT) ? std::to_string(Load<std::int16_t>(at))
                                                                 : std::to_string(Load<std::uint16_t>(at));
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      result = host::FloatToStr(Load<double>(at), PointSettings());
      numeric = true;
      break;
    case SQL_TYPE_DATE: {
      int y, m, d;
      host::DecodeDate(host::TimeStampToDateTime({0, Load<std::int32_t>(at)}), y, m, d);
      return host::Format("'%.4d-%.2d-%.2d'", {y, m, d});
    }
    case SQL_TYPE_TIME: {
      const std::int32_t ms = Load<std::int32_t>(at);
      return host::Format("'%.2d:%.2d:%.2d'", {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60});
    }
    case SQL_TYPE_TIMESTAMP: {
      int y, mo, d, h, mi, s, ms;
      host::DecodeDateTime(host::TimeStampToDateTime(host::MSecsToTimeStamp(Load<double>(at))), y, mo, d, h, mi, s, ms);
      return host::Format("'%.4d-%.2d-%.2d %.2d:%.2d:%.2d'", {y, mo, d, h, mi, s});
    }
    case SQL_BIT:
      return at[0] != 0 ? "1" : "0";
    default: {
      // Text of a type without its own rendering is quoted, inner quotes doubled, so that it
      // can never be read as SQL.
      std::string quoted = "'";
      // Example: it's becomes 'it''s'.
      for (char ch : text()) {
        quoted += ch;
        if (ch == '\'') quoted += '\'';
      }
      return quoted + "'";
    }
  }
  // A numeric rendering that contains "," is emitted quoted, so the comma stays inside one
  // literal.
  if (numeric && result.find(',') != std::string::npos) result = "'" + result + "'";
  return result;
}

}  // namespace kx
