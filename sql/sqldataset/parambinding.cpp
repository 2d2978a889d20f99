// Binding parameter values: each value gets a buffer and an indicator of its own, sized for
// the value it holds now; they stay put until the next Reset, so the driver never reads a
// buffer of an older value's size.
#include <algorithm>
#include <cstring>

#include "platform/rtl/datetime.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

template <class T>
std::vector<std::uint8_t> BytesOf(const T& Value) {
  std::vector<std::uint8_t> b(sizeof Value);
  std::memcpy(b.data(), &Value, sizeof Value);
  return b;
}

}  // namespace

void TKxParamBinder::Reset(SQLHSTMT Handle) noexcept {
  if (Handle != SQL_NULL_HANDLE && !FBuffers.empty()) SQLFreeStmt(Handle, SQL_RESET_PARAMS);
  FBuffers.clear();
  FIndicators.reset();
}

void TKxParamBinder::Bind(TKxSQLDataSet* Owner, SQLHSTMT Handle, const TParams* Params) {
  Reset(Handle);
  const int count = Params->Count();
  if (count == 0) return;
  FBuffers.resize(static_cast<std::size_t>(count));
  FIndicators = std::make_unique<SQLLEN[]>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TParam* p = Params->Items(i);
    std::vector<std::uint8_t>& buf = FBuffers[static_cast<std::size_t>(i)];
    SQLLEN& ind = FIndicators[static_cast<std::size_t>(i)];
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    const TFieldType type = p->GetDataType();
    auto asText = [&](const std::string& s, SQLSMALLINT SqlType) {
      buf.assign(s.begin(), s.end());
      buf.push_back(0);
      ind = static_cast<SQLLEN>(s.size());
      sqlType = SqlType;
      columnSize = std::max<SQLULEN>(s.size(), 1);
    };
    if (p->GetIsNull()) {
      buf.assign(1, 0);
      ind = SQL_NULL_DATA;
      sqlType = type == ftUnknown ? SQL_VARCHAR : SetSQLDataType(type);
      cType = SQL_C_DEFAULT;
      if (sqlType == 0) sqlType = SQL_VARCHAR;
      cType = SetCDataType(sqlType, true);
      columnSize = 1;
    } else {
      switch (type) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
          buf = BytesOf(static_cast<std::int32_t>(p->GetAsInteger()));
          cType = SQL_C_SLONG; sqlType = SQL_INTEGER; ind = 4;
          break;
        case ftLargeint:
          buf = BytesOf(static_cast<std::int64_t>(p->GetAsLargeInt()));
          cType = SQL_C_SBIGINT; sqlType = SQL_BIGINT; ind = 8;
          break;
        case ftFloat: case ftCurrency:
          buf = BytesOf(p->GetAsFloat());
          cType = SQL_C_DOUBLE; sqlType = SQL_DOUBLE; ind = 8; columnSize = 15;
          break;
        case ftBoolean:
          buf = BytesOf(static_cast<std::uint8_t>(p->GetAsBoolean() ? 1 : 0));
          cType = SQL_C_BIT; sqlType = SQL_BIT; ind = 1; columnSize = 1;
          break;
        case ftBCD: {
          asText(p->GetAsString(), SQL_NUMERIC);
          const std::string s = p->GetAsString();
          const auto dot = s.find_first_of(".,");
          digits = dot == std::string::npos ? 0 : static_cast<SQLSMALLINT>(s.size() - dot - 1);
          break;
        }
        case ftDate: {
          int y, m, d;
          DecodeDate(p->GetAsDateTime(), y, m, d);
          SQL_DATE_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
          buf = BytesOf(v);
          cType = SQL_C_TYPE_DATE; sqlType = SQL_TYPE_DATE; ind = sizeof v; columnSize = 10;
          break;
        }
        case ftTime: {
          int h, mi, s, ms;
          DecodeTime(p->GetAsDateTime(), h, mi, s, ms);
          SQL_TIME_STRUCT v{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s)};
          buf = BytesOf(v);
          cType = SQL_C_TYPE_TIME; sqlType = SQL_TYPE_TIME; ind = sizeof v; columnSize = 8;
          break;
        }
        case ftDateTime: {
          int y, m, d, h, mi, s, ms;
          DecodeDateTime(p->GetAsDateTime(), y, m, d, h, mi, s, ms);
          SQL_TIMESTAMP_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                                 static_cast<SQLUSMALLINT>(d), static_cast<SQLUSMALLINT>(h),
                                 static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s),
                                 static_cast<SQLUINTEGER>(ms) * 1000000u};
          buf = BytesOf(v);
          cType = SQL_C_TYPE_TIMESTAMP; sqlType = SQL_TYPE_TIMESTAMP; ind = sizeof v; columnSize = 23; digits = 3;
          break;
        }
        case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: {
          const TBytes bytes = p->GetAsBytes();
          buf.assign(bytes.begin(), bytes.end());
          if (buf.empty()) buf.push_back(0);
          ind = static_cast<SQLLEN>(bytes.size());
          cType = SQL_C_BINARY;
          sqlType = type == ftBlob || type == ftGraphic ? SQL_LONGVARBINARY : SQL_VARBINARY;
          columnSize = std::max<SQLULEN>(bytes.size(), 1);
          break;
        }
        case ftMemo: asText(p->GetAsString(), SQL_LONGVARCHAR); break;
        default: asText(p->GetAsString(), SQL_VARCHAR); break;
      }
    }
    Owner->Check(Handle, SQLBindParameter(Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                           columnSize, digits, buf.data(), static_cast<SQLLEN>(buf.size()), &ind));
  }
}

}  // namespace kx
