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
#include "platform/db/dbcommon.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/strings.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

TKxQuery::TKxQuery(TComponent* AOwner)
    : TKxSQLDataSet(AOwner),
      FSQL(std::make_unique<TStringList>()),
      FParams(std::make_unique<TParams>(this)),
      FDataLink(std::make_unique<TKxQueryDataLink>(this)) {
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
  if (Value == FRequestLive) return;
  CheckInactive();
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
  std::string result = ReplaceSQLParameters(Text, names, true);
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
  FSQLBinary.clear();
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
  SetCursorAttributes(stmt.Get());
  std::vector<SQLCHAR> text(FText.begin(), FText.end());
  text.push_back(0);
  Check(stmt.Get(), SQLPrepare(stmt.Get(), text.data(), SQL_NTS));
  FBinder.Reset(SQL_NULL_HANDLE);  // its bindings belong to the statement being replaced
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

void TKxQuery::ConnectionLost() noexcept {
  // The bound buffers go with the statement; the next execution prepares and binds afresh
  // on whatever connection the database has by then.
  FBinder.Reset(SQL_NULL_HANDLE);
  FExecuted = false;
  FCheckRowsAffected = false;
  TKxSQLDataSet::ConnectionLost();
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
  if (GetDataSource() != nullptr) SetParamsFromCursor();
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
    if (GetDataSource() != nullptr) SetParamsFromCursor();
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

// ---- master-detail -------------------------------------------------------------------------

TDataSet* TKxQueryDataLink::GetDetailDataSet() const { return FQuery; }

void TKxQueryDataLink::ActiveChanged() {
  if (FQuery->GetActive()) FQuery->RefreshParams();
}

void TKxQueryDataLink::RecordChanged(TField* Field) {
  if (Field == nullptr && FQuery->GetActive()) FQuery->RefreshParams();
}

void TKxQueryDataLink::CheckBrowseMode() {
  if (FQuery->GetActive()) FQuery->CheckBrowseMode();
}

void TKxQuery::SetDataSource(TDataSource* Value) {
  if (Value != nullptr && Value->IsLinkedTo(this)) KxDatabaseError(this, SCircularDataLink);
  FDataLink->SetDataSource(Value);
}

void TKxQuery::SetParamsFromCursor() {
  TDataSet* master = FDataLink->GetDataSet();
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    TParam* p = FParams->Items(i);
    if (p->GetBound()) continue;
    TField* field = master->FieldByName(p->GetName());
    p->AssignFieldValue(field, field->GetValue());
    p->SetBound(false);
  }
}

void TKxQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = FDataLink->GetDataSet();
    if (master != nullptr && master->GetActive() && master->GetState() != dsSetKey && FHandle) {
      CheckBrowseMode();
      SetParamsFromCursor();
      CheckExecuteCursor(ExecuteStatement());
      // The new rows replace the old ones only once all of them are read.
      auto rows = std::make_unique<TKxSQLInternalCursorManager>(this, FRecordStruct, FHandle.Get());
      FCursorManager = std::move(rows);
      First();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKxQuery::FreeParamBuffers() noexcept { FBinder.Reset(FHandle.Get()); }

void TKxQuery::BindParams() {
  // Executed again with new values (an update object's statement, row after row): bindings
  // that still fit are kept.
  FBinder.BindAgain(this, FHandle.Get(), FParams.get());
}

}  // namespace kx

// ---- provider support ------------------------------------------------------------------------

namespace kx {

std::unique_ptr<host::TIndexDef> TKxQuery::PSGetDefaultOrder() {
  std::unique_ptr<host::TIndexDef> order = TKxSQLDataSet::PSGetDefaultOrder();
  if (!order) order = host::GetIndexForOrderBy(FSQL->Text(), this);
  return order;
}

std::string TKxQuery::PSGetTableName() { return host::GetTableNameFromSQL(FSQL->Text()); }

void TKxQuery::PSSetParams(host::TParams* Params) {
  if (Params != nullptr && Params->Count() > 0) FParams->Assign(Params);
  Close();
}

void TKxQuery::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetSQLText(CommandText);
}

}  // namespace kx
