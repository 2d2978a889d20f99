// TKxQuery: SQL text with named parameters, preparation, parameter binding, execution.
//
// The prepared statement is the dataset's FHandle. Preparing holds it across opens and
// executions; an open prepares on demand and the statement is freed when the last database
// flag is cleared. Parameters are bound again before every execution from the values they
// have then, into buffers sized for those values.
#include <cctype>
#include <cmath>
#include <cstring>

#include "common/kxtables/errors.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/strings.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

bool IsNameChar(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c >= 0x80; }

// Text of SQL with each ":name" (or ":"any name"") replaced by "?"; the names in order.
// Literals, quoted identifiers and comments are copied unchanged, and "::" (a cast) stays.
std::string ReplaceParameters(const std::string& SQL, std::vector<std::string>& Names) {
  std::string out;
  out.reserve(SQL.size());
  const std::size_t n = SQL.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = SQL[i];
    if (c == '\'' || c == '"' || c == '`') {
      std::size_t j = i + 1;
      while (j < n) {
        if (SQL[j] == c) {
          if (j + 1 < n && SQL[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const std::size_t end = j < n ? j + 1 : n;
      out.append(SQL, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && SQL[i + 1] == '-') {
      const std::size_t nl = SQL.find('\n', i);
      const std::size_t end = nl == std::string::npos ? n : nl + 1;
      out.append(SQL, i, end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && SQL[i + 1] == '*') {
      const std::size_t close = SQL.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? n : close + 2;
      out.append(SQL, i, end - i);
      i = end;
    } else if (c == ':' && i + 1 < n && SQL[i + 1] == ':') {
      out += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && SQL[i + 1] == '"') {
      const std::size_t close = SQL.find('"', i + 2);
      if (close == std::string::npos) {
        out.append(SQL, i, n - i);
        break;
      }
      Names.push_back(SQL.substr(i + 2, close - i - 2));
      out += '?';
      i = close + 1;
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(SQL[i + 1]))) {
      std::size_t j = i + 1;
      while (j < n && IsNameChar(static_cast<unsigned char>(SQL[j]))) ++j;
      Names.push_back(SQL.substr(i + 1, j - i - 1));
      out += '?';
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

template <class T>
std::vector<std::uint8_t> BytesOf(const T& Value) {
  std::vector<std::uint8_t> b(sizeof Value);
  std::memcpy(b.data(), &Value, sizeof Value);
  return b;
}

}  // namespace

TKxQuery::TKxQuery(TComponent* AOwner)
    : TKxSQLDataSet(AOwner), FSQL(std::make_unique<TStringList>()), FParams(std::make_unique<TParams>(this)) {
  FSQL->SetOnChange([this](TObject*) { QueryChanged(); });
}

TKxQuery::~TKxQuery() {
  FDestroying = true;
  try {
    Disconnect();
  } catch (const Exception&) {
    // Destruction cannot fail; the statement is freed with the dataset's handle below.
  }
  DestroyHandle();
}

void TKxQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TKxQuery::SetSQL(const TStrings* Value) {
  if (Value->Text() == FSQL->Text()) return;
  Disconnect();
  FSQL->BeginUpdate();
  FSQL->Assign(Value);
  FSQL->EndUpdate();
}

void TKxQuery::SetSQLText(const std::string& Value) {
  if (Value == FSQL->Text()) return;
  Disconnect();
  FSQL->SetText(Value);
}

void TKxQuery::SetRequestLive(bool Value) {
  // Results cannot be edited yet; a live request is refused rather than silently ignored.
  if (Value) throw EKxDatabaseError(this, "Live results are not supported");
  FRequestLive = Value;
}

void TKxQuery::SetPassThrough(bool Value) {
  if (Value == FPassThrough) return;
  FPassThrough = Value;
  QueryChanged();
}

std::string TKxQuery::KxParseSQL(TParams* Params, const std::string& Text, bool DoCreate) {
  const std::string head = UpperCase(std::string(TrimLeft(Text)).substr(0, 5));
  if (FPassThrough || head == "GRANT") return Text;
  std::vector<std::string> names;
  std::string result = ReplaceParameters(Text, names);
  if (DoCreate) {
    for (const std::string& name : names) Params->CreateParam(ftUnknown, name, ptUnknown);
  }
  return result;
}

void TKxQuery::QueryChanged() {
  const std::string text = FSQL->Text();
  if (ComponentState().Contains(csReading)) {
    FText = KxParseSQL(FParams.get(), text, false);
    return;
  }
  Disconnect();
  if (FParamCheck) {
    TParams list(this);
    FText = KxParseSQL(&list, text, true);
    list.AssignValues(FParams.get());
    FParams->Clear();
    FParams->Assign(&list);
  } else {
    FText = text;
  }
  DataEvent(dePropertyChange, 0);
}

// ---- preparing -----------------------------------------------------------------------------

void TKxQuery::Prepare() {
  SetDBFlag(1, true);
  try {
    SetPrepared(true);
  } catch (...) {
    SetDBFlag(1, false);
    throw;
  }
}

void TKxQuery::UnPrepare() {
  SetPrepared(false);
  if (FDBFlags.Contains(1)) SetDBFlag(1, false);
}

void TKxQuery::SetPrepared(bool Value) {
  if (Value == FPrepared) return;
  if (!Value) {
    if (FCheckRowsAffected) FRowsAffected = RowsAffected();
    DestroyHandle();
    return;
  }
  if (Trim(FText).size() < 2) KxDatabaseError(this, SEmptySQLStatement);
  TKxSqlDatabase* db = GetSqlDatabase();
  if (db == nullptr || db->IsHandleNull()) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  TOdbcStmt stmt;
  if (!SQL_SUCCEEDED(stmt.Allocate(db->GetHandle()))) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  FRowsAffected = -1;
  FCheckRowsAffected = true;
  FExecuted = false;
  std::vector<SQLCHAR> text(FText.begin(), FText.end());
  text.push_back(0);
  Check(stmt.Get(), SQLPrepare(stmt.Get(), text.data(), SQL_NTS));
  FHandle = std::move(stmt);
  FPrepared = true;
}

void TKxQuery::PrepareHandle() { Prepare(); }

void TKxQuery::ReleaseHandle() {
  // The result set goes; the prepared statement stays while a flag holds it.
  // Clearing the last database flag afterwards frees it.
  if (FHandle) SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
}

void TKxQuery::UnprepareHandle() { UnPrepare(); }

void TKxQuery::DestroyHandle() {
  TKxSQLDataSet::DestroyHandle();
  FreeParamBuffers();
  FExecuted = false;
}

bool TKxQuery::SetDBFlag(int Flag, bool Value) {
  if (!Value) {
    TKxDBFlags rest = FDBFlags;
    rest.Exclude(Flag);
    if (rest.Empty()) SetPrepared(false);
  }
  return TKxSQLDataSet::SetDBFlag(Flag, Value);
}

// ---- executing -----------------------------------------------------------------------------

SQLRETURN TKxQuery::ExecuteStatement() {
  // A result set of an earlier execution must be closed before the statement runs again.
  if (FExecuted) Check(SQLFreeStmt(FHandle.Get(), SQL_CLOSE));
  BindParams();
  FExecuted = true;
  return SQLExecute(FHandle.Get());
}

SQLHSTMT TKxQuery::CreateHandle() {
  if (FSQL->Count() == 0) KxDatabaseError(this, SEmptySQLStatement);
  SetPrepared(true);
  CheckExecuteCursor(ExecuteStatement());
  FCheckRowsAffected = false;
  SQLSMALLINT columns = 0;
  Check(SQLNumResultCols(FHandle.Get(), &columns));
  return columns > 0 ? FHandle.Get() : nullptr;
}

void TKxQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(2, true);
  try {
    if (FSQL->Count() == 0) KxDatabaseError(this, SEmptySQLStatement);
    SetPrepared(true);
    const SQLRETURN rc = ExecuteStatement();
    if (rc == SQL_NO_DATA) {
      // A searched UPDATE or DELETE that matched nothing.
      FRowsAffected = 0;
      FCheckRowsAffected = false;
    } else {
      CheckExecuteCursor(rc);
      FCheckRowsAffected = true;
    }
  } catch (...) {
    SetDBFlag(2, false);
    throw;
  }
  SetDBFlag(2, false);
}

std::int32_t TKxQuery::RowsAffected() {
  if (!FPrepared || !FExecuted || !FCheckRowsAffected) return FRowsAffected;
  SQLLEN rows = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(FHandle.Get(), &rows))) return -1;
  return static_cast<std::int32_t>(rows);
}

void TKxQuery::FreeParamBuffers() noexcept {
  if (FHandle && !FParamBuffers.empty()) SQLFreeStmt(FHandle.Get(), SQL_RESET_PARAMS);
  FParamBuffers.clear();
  FParamIndicators.reset();
}

void TKxQuery::BindParams() {
  FreeParamBuffers();
  const int count = FParams->Count();
  if (count == 0) return;
  FParamBuffers.resize(static_cast<std::size_t>(count));
  FParamIndicators = std::make_unique<SQLLEN[]>(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TParam* p = FParams->Items(i);
    std::vector<std::uint8_t>& buf = FParamBuffers[static_cast<std::size_t>(i)];
    SQLLEN& ind = FParamIndicators[static_cast<std::size_t>(i)];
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
    Check(SQLBindParameter(FHandle.Get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, cType, sqlType,
                           columnSize, digits, buf.data(), static_cast<SQLLEN>(buf.size()), &ind));
  }
}

}  // namespace kx
