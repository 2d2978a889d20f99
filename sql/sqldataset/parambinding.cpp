// Binding parameter values, in and out.
//
// Each parameter gets a buffer and an indicator of its own, sized for the value it holds now
// and, when the driver writes into it (output, input/output, return value), also for the
// largest value of its described type; they stay put until the next Reset, so the driver
// never reads or writes past a buffer of an older value's size. A parameter's C form follows
// its field type alone, so the value read back after execution is decoded from the form it
// was bound in.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/kxtables/errors.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "sql/kxsqlconst.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

// Into the buffer's own storage: a buffer that already has the room keeps its address.
template <class T>
void StoreBytes(std::vector<std::uint8_t>& Buffer, const T& Value) {
  Buffer.resize(sizeof Value);
  std::memcpy(Buffer.data(), &Value, sizeof Value);
}

template <class T>
T Load(const std::vector<std::uint8_t>& Buffer) {
  T v{};
  std::memcpy(&v, Buffer.data(), std::min(sizeof v, Buffer.size()));
  return v;
}

// How a value of a field type travels: its C type, the SQL type it is sent as when the driver
// has not described the parameter, and the bytes of a fixed-size C form (0: text or bytes).
struct TCForm {
  SQLSMALLINT CType;
  SQLSMALLINT SqlType;
  std::size_t FixedSize;
  SQLULEN ColumnSize;
  SQLSMALLINT Digits;
};

TCForm FormOf(TFieldType Type) {
  switch (Type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      return {SQL_C_SLONG, SQL_INTEGER, sizeof(SQLINTEGER), 10, 0};
    case ftLargeint: return {SQL_C_SBIGINT, SQL_BIGINT, sizeof(SQLBIGINT), 19, 0};
    case ftFloat: case ftCurrency: return {SQL_C_DOUBLE, SQL_DOUBLE, sizeof(double), 15, 0};
    case ftBoolean: return {SQL_C_BIT, SQL_BIT, 1, 1, 0};
    case ftBCD: return {SQL_C_CHAR, SQL_NUMERIC, 0, 0, 0};
    case ftDate: return {SQL_C_TYPE_DATE, SQL_TYPE_DATE, sizeof(SQL_DATE_STRUCT), 10, 0};
    case ftTime: return {SQL_C_TYPE_TIME, SQL_TYPE_TIME, sizeof(SQL_TIME_STRUCT), 8, 0};
    case ftDateTime: return {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), 23, 3};
    case ftBytes: case ftVarBytes: return {SQL_C_BINARY, SQL_VARBINARY, 0, 0, 0};
    case ftBlob: case ftGraphic: case ftTypedBinary: return {SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, 0};
    case ftMemo: case ftFmtMemo: return {SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, 0};
    default: return {SQL_C_CHAR, SQL_VARCHAR, 0, 0, 0};
  }
}

bool IsTextForm(const TCForm& Form) { return Form.CType == SQL_C_CHAR; }

// Long values written back by a driver are taken up to this size; a larger one is reported
// as not fitting rather than allocated from a size the driver may give as "unlimited".
constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 20;

// Bytes the driver may write for a value of the described parameter in Form, the NUL of text
// included. Text sizes count characters, which take up to four bytes in UTF-8; numbers as
// text get room for the sign, the point and the NUL, and for every digit a TBcd can hold.
std::size_t OutputCapacity(const TCForm& Form, const TKxParamDesc* Desc) {
  if (Form.FixedSize != 0) return Form.FixedSize;
  const std::size_t size = Desc != nullptr ? Desc->ColumnSize : 0;
  const std::size_t octets = Desc != nullptr ? Desc->BufferLength : 0;
  std::size_t n;
  if (Form.SqlType == SQL_NUMERIC) {
    n = std::max<std::size_t>(size, MaxFMTBcdDigits) + 3;
  } else if (IsTextForm(Form)) {
    n = std::max(size * 4, octets) + 1;
    if (n < 256) n = 256;
  } else {
    n = std::max(size, octets);
    if (n == 0) n = 256;
  }
  return std::min(n, kMaxOutputBytes);
}

bool IsTemporal(TFieldType Type) { return Type == ftDate || Type == ftTime || Type == ftDateTime; }

// A date, time or time stamp in the ODBC text form ("2024-02-29", "23:59:58", "2024-02-29
// 23:59:58.125").
std::string TemporalText(TFieldType Type, TDateTime Value) {
  const char* format = Type == ftDate ? "yyyy-mm-dd" : Type == ftTime ? "hh:nn:ss" : "yyyy-mm-dd hh:nn:ss.zzz";
  return FormatDateTime(format, Value);
}

// Reads that text form back (a time stamp's fraction to the millisecond). False for text that
// is no value of the type; Null for the all-zero date some engines keep for "no date".
bool ParseTemporal(TFieldType Type, const std::string& Text, TDateTime& Value, bool& Null) {
  int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
  char fraction[16] = {};
  Null = false;
  int n = 0;
  if (Type == ftTime) {
    if (std::sscanf(Text.c_str(), "%2d:%2d:%2d%n", &h, &mi, &sec, &n) != 3) return false;
    return TryEncodeTime(h, mi, sec, 0, Value);
  }
  const int fields = std::sscanf(Text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%9[0-9]", &y, &m, &d, &h, &mi, &sec, fraction);
  if (fields < 3 || (Type == ftDateTime && fields != 3 && fields < 6)) return false;
  if (y == 0 && m == 0 && d == 0) {
    Null = true;
    return true;
  }
  // Milliseconds: the first three digits of the fraction.
  int ms = 0;
  for (int i = 0; i < 3; ++i) ms = ms * 10 + (fraction[i] >= '0' && fraction[i] <= '9' ? fraction[i] - '0' : 0);
  return Type == ftDate ? TryEncodeDate(y, m, d, Value) : TryEncodeDateTime(y, m, d, h, mi, sec, ms, Value);
}

SQLSMALLINT DirectionOf(TParamType Type) {
  switch (Type) {
    case ptOutput: case ptResult: return SQL_PARAM_OUTPUT;
    case ptInputOutput: return SQL_PARAM_INPUT_OUTPUT;
    default: return SQL_PARAM_INPUT;
  }
}

}  // namespace

void TKxParamBinder::Reset(SQLHSTMT Handle) noexcept {
  if (Handle != SQL_NULL_HANDLE && !FBound.empty()) SQLFreeStmt(Handle, SQL_RESET_PARAMS);
  FBound.clear();
  FIndicators.reset();
  FHandle = SQL_NULL_HANDLE;
}

void TKxParamBinder::Bind(TKxSQLDataSet* Owner, SQLHSTMT Handle, const TParams* Params,
                          const std::vector<TKxParamDesc>* Descs, const std::vector<int>* Order) {
  BindValues(Owner, Handle, Params, Descs, Order, false);
}

void TKxParamBinder::BindAgain(TKxSQLDataSet* Owner, SQLHSTMT Handle, const TParams* Params) {
  BindValues(Owner, Handle, Params, nullptr, nullptr, true);
}

void TKxParamBinder::BindValues(TKxSQLDataSet* Owner, SQLHSTMT Handle, const TParams* Params,
                                const std::vector<TKxParamDesc>* Descs, const std::vector<int>* Order, bool Keep) {
  const int count = Order != nullptr ? static_cast<int>(Order->size()) : Params->Count();
  // The driver reads bound buffers when the statement runs, so a binding whose buffer and
  // description stay the same only needs its bytes replaced.
  Keep = Keep && Handle != SQL_NULL_HANDLE && Handle == FHandle && FBound.size() == static_cast<std::size_t>(count);
  if (!Keep) {
    Reset(Handle);
    if (count == 0) return;
    FBound.resize(static_cast<std::size_t>(count));
    FIndicators = std::make_unique<SQLLEN[]>(static_cast<std::size_t>(count));
    FHandle = Handle;
  }
  for (int marker = 0; marker < count; ++marker) {
    TBoundParam& bound = FBound[static_cast<std::size_t>(marker)];
    const TBoundParam before = {bound.Index, bound.Direction, bound.CType, bound.Type, {}, bound.SqlType,
                                bound.ColumnSize, bound.Digits, bound.Bound};
    const std::uint8_t* beforeData = bound.Buffer.data();
    const std::size_t beforeSize = bound.Buffer.size();
    bound.Index = Order != nullptr ? (*Order)[static_cast<std::size_t>(marker)] : marker;
    const TParam* p = Params->Items(bound.Index);
    const TKxParamDesc* desc = nullptr;
    if (Descs != nullptr && static_cast<std::size_t>(bound.Index) < Descs->size() &&
        (*Descs)[static_cast<std::size_t>(bound.Index)].SqlType != 0) {
      desc = &(*Descs)[static_cast<std::size_t>(bound.Index)];
    }
    // Without descriptions (a query) every parameter is input, whatever its type says.
    bound.Direction = Descs != nullptr ? DirectionOf(p->GetParamType()) : SQL_PARAM_INPUT;
    bound.Type = p->GetDataType();
    if (bound.Type == ftUnknown && desc != nullptr) bound.Type = SetDataType(desc->SqlType, true);
    TCForm form = FormOf(bound.Type);
    // Dates and times the driver writes back travel as text: MariaDB's driver writes text even
    // into a date structure (past its six bytes).
    const bool temporalText = bound.Direction != SQL_PARAM_INPUT && IsTemporal(bound.Type);
    if (temporalText) form = {SQL_C_CHAR, form.SqlType, 0, form.ColumnSize, form.Digits};
    bound.CType = form.CType;
    std::vector<std::uint8_t>& buf = bound.Buffer;
    SQLLEN& ind = FIndicators[static_cast<std::size_t>(marker)];
    SQLSMALLINT sqlType = form.SqlType;
    SQLULEN columnSize = form.ColumnSize;
    SQLSMALLINT digits = form.Digits;
    auto asText = [&](const std::string& s) {
      buf.assign(s.begin(), s.end());
      buf.push_back(0);
      ind = static_cast<SQLLEN>(s.size());
      columnSize = std::max<SQLULEN>(s.size(), 1);
    };
    if (bound.Direction == SQL_PARAM_OUTPUT || p->GetIsNull()) {
      buf.assign(std::max<std::size_t>(form.FixedSize, 1), 0);
      ind = bound.Direction == SQL_PARAM_OUTPUT ? 0 : SQL_NULL_DATA;
      if (columnSize == 0) columnSize = 1;
    } else if (temporalText) {
      asText(TemporalText(bound.Type, p->GetAsDateTime()));
    } else {
      switch (bound.Type) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
          StoreBytes(buf, static_cast<SQLINTEGER>(p->GetAsInteger()));
          break;
        case ftLargeint: StoreBytes(buf, static_cast<SQLBIGINT>(p->GetAsLargeInt())); break;
        case ftFloat: case ftCurrency: StoreBytes(buf, p->GetAsFloat()); break;
        case ftBoolean: StoreBytes(buf, static_cast<std::uint8_t>(p->GetAsBoolean() ? 1 : 0)); break;
        case ftBCD: {
          // Every digit of the value goes as text: no detour through a float or Currency.
          const std::string s = BcdToStr(p->GetAsBCD(), PointSettings());
          asText(s);
          const auto dot = s.find('.');
          digits = dot == std::string::npos ? 0 : static_cast<SQLSMALLINT>(s.size() - dot - 1);
          break;
        }
        case ftDate: {
          int y, m, d;
          DecodeDate(p->GetAsDateTime(), y, m, d);
          StoreBytes(buf, SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                                        static_cast<SQLUSMALLINT>(d)});
          break;
        }
        case ftTime: {
          int h, mi, s, ms;
          DecodeTime(p->GetAsDateTime(), h, mi, s, ms);
          StoreBytes(buf, SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi),
                                        static_cast<SQLUSMALLINT>(s)});
          break;
        }
        case ftDateTime: {
          int y, m, d, h, mi, s, ms;
          DecodeDateTime(p->GetAsDateTime(), y, m, d, h, mi, s, ms);
          StoreBytes(buf, SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                                             static_cast<SQLUSMALLINT>(d), static_cast<SQLUSMALLINT>(h),
                                             static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s),
                                             static_cast<SQLUINTEGER>(ms) * 1000000u});
          break;
        }
        case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: {
          const TBytes bytes = p->GetAsBytes();
          buf.assign(bytes.begin(), bytes.end());
          if (buf.empty()) buf.push_back(0);
          ind = static_cast<SQLLEN>(bytes.size());
          columnSize = std::max<SQLULEN>(bytes.size(), 1);
          break;
        }
        default: asText(p->GetAsString()); break;
      }
      if (form.FixedSize != 0) ind = static_cast<SQLLEN>(form.FixedSize);
    }
    if (desc != nullptr) {
      sqlType = desc->SqlType;
      columnSize = desc->ColumnSize;
      digits = desc->DecimalDigits;
      // Text longer than the description still goes whole: the server judges it.
      if (IsTextForm(form) && form.SqlType != SQL_NUMERIC && ind > 0 && static_cast<SQLULEN>(ind) > columnSize) {
        columnSize = static_cast<SQLULEN>(ind);
      }
    }
    if (bound.Direction != SQL_PARAM_INPUT) buf.resize(std::max(buf.size(), OutputCapacity(form, desc)), 0);
    bound.SqlType = sqlType;
    bound.ColumnSize = columnSize;
    bound.Digits = digits;
    if (Keep && before.Bound && bound.Direction == SQL_PARAM_INPUT && before.Direction == SQL_PARAM_INPUT &&
        before.Index == bound.Index && before.CType == bound.CType && before.SqlType == sqlType &&
        before.ColumnSize == columnSize && before.Digits == digits && beforeData == buf.data() &&
        beforeSize == buf.size()) {
      continue;
    }
    bound.Bound = false;
    Owner->Check(Handle, SQLBindParameter(Handle, static_cast<SQLUSMALLINT>(marker + 1), bound.Direction, bound.CType,
                                          sqlType, columnSize, digits, buf.data(), static_cast<SQLLEN>(buf.size()),
                                          &ind));
    bound.Bound = true;
  }
}

bool TKxParamBinder::ReadOutputRow(TKxSQLDataSet* Owner, SQLHSTMT Handle, const TParams* Params) {
  std::vector<std::size_t> outputs;
  for (std::size_t k = 0; k < FBound.size(); ++k) {
    if (FBound[k].Direction != SQL_PARAM_INPUT) outputs.push_back(k);
  }
  SQLSMALLINT columns = 0;
  if (outputs.empty() || !SQL_SUCCEEDED(SQLNumResultCols(Handle, &columns)) ||
      columns != static_cast<SQLSMALLINT>(outputs.size())) {
    return false;
  }
  // The columns must be the output parameters by name, in order.
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLColAttribute(Handle, static_cast<SQLUSMALLINT>(c), SQL_DESC_NAME, name, sizeof name, &length,
                                       nullptr))) {
      return false;
    }
    const TParam* p = Params->Items(FBound[outputs[static_cast<std::size_t>(c - 1)]].Index);
    if (!SameText(reinterpret_cast<const char*>(name), p->GetName())) return false;
  }
  const SQLRETURN rc = SQLFetch(Handle);
  if (rc == SQL_NO_DATA) return false;
  Owner->Check(Handle, rc);
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    const std::size_t k = outputs[static_cast<std::size_t>(c - 1)];
    TBoundParam& bound = FBound[k];
    SQLLEN& ind = FIndicators[k];
    const SQLRETURN got = SQLGetData(Handle, static_cast<SQLUSMALLINT>(c), bound.CType, bound.Buffer.data(),
                                     static_cast<SQLLEN>(bound.Buffer.size()), &ind);
    // A value cut here is reported by GetResults from its length.
    if (got != SQL_SUCCESS_WITH_INFO) Owner->Check(Handle, got);
  }
  return true;
}

void TKxParamBinder::GetResults(TKxSQLDataSet* Owner, TParams* Params) const {
  for (std::size_t k = 0; k < FBound.size(); ++k) {
    const TBoundParam& bound = FBound[k];
    if (bound.Direction == SQL_PARAM_INPUT) continue;
    TParam* p = Params->Items(bound.Index);
    const SQLLEN ind = FIndicators[k];
    // The parameter keeps the type it was bound with; only its value changes.
    if (p->GetDataType() != bound.Type) p->SetDataType(bound.Type);
    if (ind == SQL_NULL_DATA) {
      p->Clear();
      continue;
    }
    const std::vector<std::uint8_t>& buf = bound.Buffer;
    auto length = [&](std::size_t Room) -> std::size_t {
      // An input/output indicator the driver left at SQL_NTS: the text ends at its NUL.
      if (ind == SQL_NTS && bound.CType == SQL_C_CHAR) {
        return static_cast<std::size_t>(std::find(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(Room), 0) -
                                        buf.begin());
      }
      // SQL_NO_TOTAL or a length beyond the buffer: the driver cut the value.
      if (ind < 0 || static_cast<std::size_t>(ind) > Room) {
        KxDatabaseErrorFmt(Owner, SKxParamOutputTruncated, {p->GetName()});
      }
      return static_cast<std::size_t>(ind);
    };
    switch (bound.CType) {
      case SQL_C_SLONG: p->SetValue(Variant(static_cast<int>(Load<SQLINTEGER>(buf)))); break;
      case SQL_C_SBIGINT: p->SetValue(Variant(static_cast<long long>(Load<SQLBIGINT>(buf)))); break;
      case SQL_C_DOUBLE: p->SetValue(Variant(Load<double>(buf))); break;
      case SQL_C_BIT: p->SetValue(Variant(buf[0] != 0)); break;
      case SQL_C_TYPE_DATE: {
        const auto v = Load<SQL_DATE_STRUCT>(buf);
        TDateTime t;
        if (v.year == 0 && v.month == 0 && v.day == 0) {
          p->Clear();  // the all-zero date some engines keep for "no date"
        } else if (TryEncodeDate(v.year, v.month, v.day, t)) {
          p->SetValue(Variant(t));
        } else {
          KxDatabaseErrorFmt(Owner, SKxParamValueNotConvertible, {p->GetName()});
        }
        break;
      }
      case SQL_C_TYPE_TIME: {
        const auto v = Load<SQL_TIME_STRUCT>(buf);
        TDateTime t;
        if (!TryEncodeTime(v.hour, v.minute, v.second, 0, t)) {
          KxDatabaseErrorFmt(Owner, SKxParamValueNotConvertible, {p->GetName()});
        }
        p->SetValue(Variant(t));
        break;
      }
      case SQL_C_TYPE_TIMESTAMP: {
        const auto v = Load<SQL_TIMESTAMP_STRUCT>(buf);
        TDateTime t;
        if (v.year == 0 && v.month == 0 && v.day == 0) {
          p->Clear();
        } else if (TryEncodeDateTime(v.year, v.month, v.day, v.hour, v.minute, v.second,
                                     static_cast<int>(v.fraction / 1000000u), t)) {
          p->SetValue(Variant(t));
        } else {
          KxDatabaseErrorFmt(Owner, SKxParamValueNotConvertible, {p->GetName()});
        }
        break;
      }
      case SQL_C_BINARY: {
        const std::size_t n = length(buf.size());
        p->SetValue(Variant(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n))));
        break;
      }
      default: {  // text, numbers as text included; room for the NUL
        const std::size_t n = length(buf.size() - 1);
        std::string text(reinterpret_cast<const char*>(buf.data()), n);
        if (bound.Type == ftBCD) {
          TBcd bcd{};
          if (!TryStrToBcd(text, bcd, PointSettings())) {
            KxDatabaseErrorFmt(Owner, SKxParamValueNotConvertible, {p->GetName()});
          }
          p->SetValue(Variant(bcd));
        } else if (IsTemporal(bound.Type)) {
          TDateTime t;
          bool null = false;
          if (!ParseTemporal(bound.Type, text, t, null)) {
            KxDatabaseErrorFmt(Owner, SKxParamValueNotConvertible, {p->GetName()});
          }
          if (null) p->Clear();
          else p->SetValue(Variant(t));
        } else {
          p->SetValue(Variant(std::move(text)));
        }
        break;
      }
    }
  }
}

}  // namespace kx
