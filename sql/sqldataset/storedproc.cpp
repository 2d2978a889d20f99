// TKxStoredProc: parameters from the procedure-column catalogue, the call escape, binding in
// every direction, execution, output values, and the result set as a dataset.
//
// Invariants: the prepared call is the dataset's FHandle, held while a database flag holds it
// (6 Prepare, 7 ExecProc, 0 open; 8 only while the catalogue is read). FServerDescs is the
// parameter list the call text was made for; before each execution the list is compared with
// it and the call is prepared again when they differ, so the markers always match the bound
// parameters. FParamsDesc follows FParams by position; a parameter beyond it is undescribed.
#include <algorithm>
#include <exception>

#include "common/kxtables/errors.h"
#include "platform/rtl/scope.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

// Holds a database flag of a stored procedure for a scope. The flag is cleared when the scope
// ends (or, after Keep, left set). On an exception path a failing clear is dropped, so the
// first error is the one reported.
template <class TOwner>
class TDBFlagHold {
 public:
  TDBFlagHold(TOwner& Owner, int Flag, bool (TOwner::*SetFlag)(int, bool))
      : FOwner(Owner), FFlag(Flag), FSetFlag(SetFlag), FExceptions(std::uncaught_exceptions()) {
    (FOwner.*FSetFlag)(FFlag, true);
  }
  ~TDBFlagHold() noexcept(false) {
    if (FKeep) return;
    if (std::uncaught_exceptions() == FExceptions) {
      (FOwner.*FSetFlag)(FFlag, false);
      return;
    }
    try {
      (FOwner.*FSetFlag)(FFlag, false);
    } catch (...) {
      // dropped: the exception in flight is the one to report
    }
  }
  void Keep() { FKeep = true; }
  TDBFlagHold(const TDBFlagHold&) = delete;
  TDBFlagHold& operator=(const TDBFlagHold&) = delete;

 private:
  TOwner& FOwner;
  int FFlag;
  bool (TOwner::*FSetFlag)(int, bool);
  int FExceptions;
  bool FKeep = false;
};

// A catalogue statement: its cursor is closed before the handle is freed (psqlodbc keeps the
// result of a handle freed with an open cursor).
struct TCatalogStmt {
  TOdbcStmt Stmt;
  ~TCatalogStmt() {
    if (Stmt) SQLFreeStmt(Stmt.Get(), SQL_CLOSE);
  }
};

std::vector<SQLCHAR> CText(const std::string& s) {
  std::vector<SQLCHAR> text(s.begin(), s.end());
  text.push_back(0);
  return text;
}

// Asks the procedure-column catalogue about a procedure; "schema.name" names the schema too.
// The column pattern is left out (all columns): psqlodbc answers the pattern "%" with no rows.
SQLRETURN ProcedureColumns(SQLHSTMT Handle, const std::string& ProcName) {
  std::string schema;
  std::string name = ProcName;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && name.find('"') == std::string::npos) {
    schema = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  std::vector<SQLCHAR> schemaText = CText(schema);
  std::vector<SQLCHAR> nameText = CText(name);
  return SQLProcedureColumns(Handle, nullptr, 0, schema.empty() ? nullptr : schemaText.data(),
                             schema.empty() ? 0 : SQL_NTS, nameText.data(), SQL_NTS, nullptr, 0);
}

}  // namespace

TKxStoredProc::TKxStoredProc(TComponent* AOwner)
    : TKxSQLDataSet(AOwner), FParams(std::make_unique<TParams>(this)) {}

TKxStoredProc::~TKxStoredProc() {
  try {
    Disconnect();
  } catch (const Exception&) {
    // Destruction cannot fail; the statement goes with the dataset's handle below.
  }
  DestroyHandle();
}

void TKxStoredProc::Disconnect() {
  Close();
  UnPrepare();
}

void TKxStoredProc::SetStoredProcName(const std::string& Value) {
  if (ComponentState().Contains(csReading)) {
    FProcName = Value;
    return;
  }
  CheckInactive();
  if (Value == FProcName) return;
  // The old call and its parameters go first: a failing catalogue leaves the new name with
  // no parameters, which the next preparation learns again.
  UnPrepare();
  FProcName = Value;
  FParams->Clear();
  FreeParamDescs();
  if (!FProcName.empty() && !GetDatabaseName().empty()) CreateParamDesc(true);
}

void TKxStoredProc::SetParams(const TParams* Value) {
  CheckInactive();
  if (FPrepared) {
    UnPrepare();
    FParams->Assign(Value);
    Prepare();
  } else {
    FParams->Assign(Value);
  }
}

void TKxStoredProc::PSSetParams(TParams* Value) {
  if (Value != nullptr && Value->Count() > 0) FParams->Assign(Value);
  Close();
}

void TKxStoredProc::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetStoredProcName(CommandText);
}

// ---- the catalogue -------------------------------------------------------------------------

void TKxStoredProc::CreateParamDesc(bool CreateParams) {
  TDBFlagHold<TKxStoredProc> hold(*this, 8, &TKxStoredProc::SetDBFlag);
  TCatalogStmt catalog;
  if (!SQL_SUCCEEDED(catalog.Stmt.Allocate(GetDBHandle()))) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  const SQLHSTMT h = catalog.Stmt.Get();
  Check(h, ProcedureColumns(h, FProcName));

  SQLCHAR columnName[256] = {};
  SQLSMALLINT columnType = 0, dataType = 0, digits = 0;
  SQLINTEGER columnSize = 0, bufferLength = 0;
  SQLLEN nameInd = 0, typeInd = 0, dataTypeInd = 0, sizeInd = 0, lengthInd = 0, digitsInd = 0;
  Check(h, SQLBindCol(h, 4, SQL_C_CHAR, columnName, sizeof columnName, &nameInd));
  Check(h, SQLBindCol(h, 5, SQL_C_SSHORT, &columnType, 0, &typeInd));
  Check(h, SQLBindCol(h, 6, SQL_C_SSHORT, &dataType, 0, &dataTypeInd));
  Check(h, SQLBindCol(h, 8, SQL_C_SLONG, &columnSize, 0, &sizeInd));
  Check(h, SQLBindCol(h, 9, SQL_C_SLONG, &bufferLength, 0, &lengthInd));
  Check(h, SQLBindCol(h, 10, SQL_C_SSHORT, &digits, 0, &digitsInd));

  std::vector<TKxParamDesc> descs;
  std::vector<std::pair<std::string, TParamType>> names;
  for (;;) {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    Check(h, rc);
    TParamType type;
    switch (typeInd == SQL_NULL_DATA ? SQL_PARAM_TYPE_UNKNOWN : columnType) {
      case SQL_PARAM_INPUT: type = ptInput; break;
      case SQL_PARAM_INPUT_OUTPUT: type = ptInputOutput; break;
      case SQL_PARAM_OUTPUT: type = ptOutput; break;
      case SQL_RETURN_VALUE: type = ptResult; break;
      default: continue;  // result columns and parameters of unknown kind
    }
    // Cells the driver left null keep nothing of an earlier row.
    TKxParamDesc d;
    d.SqlType = dataTypeInd == SQL_NULL_DATA ? 0 : dataType;
    d.ColumnSize = sizeInd == SQL_NULL_DATA || columnSize < 0 ? 0 : static_cast<std::uint32_t>(columnSize);
    if (d.SqlType == SQL_DECIMAL && d.ColumnSize == 0) d.ColumnSize = 32;
    d.DecimalDigits = digitsInd == SQL_NULL_DATA ? 0 : digits;
    d.BufferLength = lengthInd == SQL_NULL_DATA || bufferLength < 0 ? 0 : static_cast<std::uint32_t>(bufferLength);
    std::string paramName;
    if (nameInd > 0) {
      paramName.assign(reinterpret_cast<const char*>(columnName),
                       Utf8CompleteLength(std::string_view(reinterpret_cast<const char*>(columnName),
                                                           std::min<std::size_t>(static_cast<std::size_t>(nameInd),
                                                                                 sizeof columnName - 1))));
    }
    if (paramName.empty() && type == ptResult) paramName = std::string(SResultName);
    descs.push_back(d);
    names.emplace_back(std::move(paramName), type);
  }
  if (CreateParams) {
    for (std::size_t i = 0; i < descs.size(); ++i) {
      TParam* p = FParams->CreateParam(SetDataType(descs[i].SqlType, true), names[i].first, names[i].second);
      if (p->GetDataType() == ftBCD) {
        p->SetPrecision(static_cast<int>(descs[i].ColumnSize));
        p->SetNumericScale(descs[i].DecimalDigits);
      }
    }
  }
  FParamsDesc = std::move(descs);
}

bool TKxStoredProc::DescriptionsAvailable() {
  TDBFlagHold<TKxStoredProc> hold(*this, 8, &TKxStoredProc::SetDBFlag);
  TCatalogStmt catalog;
  if (!SQL_SUCCEEDED(catalog.Stmt.Allocate(GetDBHandle()))) return false;
  return SQL_SUCCEEDED(ProcedureColumns(catalog.Stmt.Get(), FProcName));
}

void TKxStoredProc::CopyParams(TParams* Value) {
  if (FPrepared || FParams->Count() > 0) {
    Value->Assign(FParams.get());
    return;
  }
  TValueRestorer<bool> queryMode(FQueryMode, true);
  // Clearing the flag at the end unprepares again.
  TDBFlagHold<TKxStoredProc> hold(*this, 6, &TKxStoredProc::SetDBFlag);
  SetPrepared(true);
  Value->Assign(FParams.get());
}

// ---- preparing -----------------------------------------------------------------------------

bool TKxStoredProc::SetDBFlag(int Flag, bool Value) {
  if (!Value) {
    TKxDBFlags rest = FDBFlags;
    rest.Exclude(Flag);
    if (rest.Empty()) SetPrepared(false);
  }
  return TKxSQLDataSet::SetDBFlag(Flag, Value);
}

void TKxStoredProc::Prepare() {
  TDBFlagHold<TKxStoredProc> hold(*this, 6, &TKxStoredProc::SetDBFlag);
  SetPrepared(true);
  hold.Keep();
}

void TKxStoredProc::UnPrepare() {
  SetPrepared(false);
  if (FDBFlags.Contains(6)) SetDBFlag(6, false);
}

void TKxStoredProc::SetPrepared(bool Value) {
  if (!Value) {
    FreeStatement();
    return;
  }
  if (FPrepared) return;
  TKxSqlDatabase* db = GetSqlDatabase();
  if (db == nullptr || db->IsHandleNull()) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  // Owned by the local until the call is prepared: a failure frees it.
  TOdbcStmt stmt;
  if (!SQL_SUCCEEDED(stmt.Allocate(db->GetHandle()))) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  if (FParams->Count() == 0) CreateParamDesc(true);
  SetServerParams();
  // Only learning the parameters (CopyParams): no call is prepared.
  if (!FQueryMode) {
    PrepareProc(stmt.Get());
    FHandle = std::move(stmt);
  }
  FPrepared = true;
}

void TKxStoredProc::FreeStatement() noexcept {
  DestroyHandle();
  FHasServerDescs = false;
  FServerDescs.clear();
  FCallText.clear();
  FMarkerOrder.clear();
}

void TKxStoredProc::ReleaseHandle() {
  // The result set goes; the prepared call stays while a flag holds it.
  if (FHandle) SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
}

void TKxStoredProc::DestroyHandle() {
  // The statement goes before the buffers bound to it: a driver may still touch them while it
  // ends the call (MariaDB's does when the handle is freed).
  TKxSQLDataSet::DestroyHandle();
  FBinder.Reset(SQL_NULL_HANDLE);
}

void TKxStoredProc::SetServerParams() {
  FServerDescs.clear();
  for (int i = 0; i < FParams->Count(); ++i) {
    const TParam* p = FParams->Items(i);
    FServerDescs.push_back({p->GetName(), p->GetDataType(), p->GetParamType()});
  }
  FHasServerDescs = true;
  if (FParams->Count() > 0 && FParamsDesc.empty() && !FProcName.empty()) CreateParamDesc(false);
}

bool TKxStoredProc::CheckServerParams() {
  if (!FHasServerDescs) {
    SetServerParams();
    return false;
  }
  // Name, data type and direction of every parameter, in order: each changes the call text
  // or the buffers the markers are bound to.
  if (static_cast<int>(FServerDescs.size()) != FParams->Count()) return false;
  for (int i = 0; i < FParams->Count(); ++i) {
    const TParam* p = FParams->Items(i);
    const TServerDesc& saved = FServerDescs[static_cast<std::size_t>(i)];
    if (saved.Name != p->GetName() || saved.DataType != p->GetDataType() || saved.ParamType != p->GetParamType()) {
      return false;
    }
  }
  return true;
}

void TKxStoredProc::PrepareProc(SQLHSTMT h) {
  int result = -1;
  std::vector<int> order;
  for (int i = 0; i < FParams->Count(); ++i) {
    const TParam* p = FParams->Items(i);
    if (p->GetDataType() == ftUnknown) KxDatabaseErrorFmt(this, SNoParameterValue, {p->GetName()});
    if (p->GetParamType() == ptUnknown) KxDatabaseErrorFmt(this, SNoParameterType, {p->GetName()});
    if (p->GetParamType() == ptResult) {
      if (result >= 0) KxDatabaseError(this, STooManyResultParameters);
      result = i;
    } else {
      order.push_back(i);
    }
  }
  // The return value takes a marker of its own before "call"; the others follow in list
  // order, so each marker is bound to its own parameter.
  std::string text = result >= 0 ? "{? = call " : "{call ";
  text += FProcName + "(";
  for (std::size_t k = 0; k < order.size(); ++k) text += k == 0 ? "?" : ", ?";
  text += ")}";
  if (result >= 0) order.insert(order.begin(), result);

  // The cursor type, concurrency and bookmarks of the CursorType, as a query asks for them.
  SetCursorAttributes(h);
  std::vector<SQLCHAR> callText = CText(text);
  Check(h, SQLPrepare(h, callText.data(), SQL_NTS));
  FCallText = std::move(text);
  FMarkerOrder = std::move(order);
}

// ---- executing -----------------------------------------------------------------------------

void TKxStoredProc::BindParams() {
  if (!FHandle) return;
  if (!CheckServerParams()) {
    SetPrepared(false);
    SetPrepared(true);
  }
  FBinder.Bind(this, FHandle.Get(), FParams.get(), &FParamsDesc, &FMarkerOrder);
}

SQLHSTMT TKxStoredProc::GetCursor(bool GenHandle) {
  // A result set of an earlier call must be closed before the call runs again, and before
  // its buffers are bound anew (a driver may still write into them while it ends the call).
  if (FHandle) SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
  BindParams();
  const SQLRETURN rc = SQLExecute(FHandle.Get());
  // SQL_NO_DATA: the call ran and touched no row; its output values are still there.
  if (rc != SQL_NO_DATA) Check(rc);
  SQLSMALLINT columns = 0;
  if (rc != SQL_NO_DATA && GenHandle) {
    // Opened: whatever result the call gave is the dataset's (a result of only the output
    // values included, as PostgreSQL's functions give one).
    Check(SQLNumResultCols(FHandle.Get(), &columns));
  } else if (rc != SQL_NO_DATA && FBinder.ReadOutputRow(this, FHandle.Get(), FParams.get())) {
    SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
  }
  FBinder.GetResults(this, FParams.get());
  return GenHandle && columns > 0 ? FHandle.Get() : nullptr;
}

SQLHSTMT TKxStoredProc::CreateCursor(bool GenHandle) {
  if (FProcName.empty()) return nullptr;
  SetPrepared(true);
  return GetCursor(GenHandle);
}

SQLHSTMT TKxStoredProc::CreateHandle() { return CreateCursor(true); }

void TKxStoredProc::ExecProc() {
  CheckInactive();
  TDBFlagHold<TKxStoredProc> hold(*this, 7, &TKxStoredProc::SetDBFlag);
  CreateCursor(false);
}

}  // namespace kx
