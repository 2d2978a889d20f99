// Provider support of the SQL dataset: statements run for a provider, and records a provider
// applies through the dataset's update object.
//
// A provider update must change exactly one row: it runs inside a save point that is rolled
// back when it changed none ("record changed by another user") or several.
#include "common/kxtables/errors.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/strings.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

// Holds database flag 10 for the scope and puts it back to what it was.
class TProviderFlag {
 public:
  TProviderFlag(TKxSQLDataSet* DataSet, bool (TKxSQLDataSet::*Set)(int, bool))
      : FDataSet(DataSet), FSet(Set), FWasSet((DataSet->*Set)(10, true)) {}
  ~TProviderFlag() {
    if (FWasSet) return;
    try {
      (FDataSet->*FSet)(10, false);
    } catch (const std::exception&) {
      // Closing the database again failed; the caller's result or error stands.
    }
  }
  TProviderFlag(const TProviderFlag&) = delete;
  TProviderFlag& operator=(const TProviderFlag&) = delete;

 private:
  TKxSQLDataSet* FDataSet;
  bool (TKxSQLDataSet::*FSet)(int, bool);
  bool FWasSet;
};

}  // namespace

int TKxSQLDataSet::PSExecuteStatement(const std::string& SQL, TParams* Params, std::unique_ptr<TDataSet>* ResultSet) {
  TProviderFlag flag(this, &TKxSQLDataSet::SetDBFlag);
  TKxSqlDatabase* db = GetSqlDatabase();
  if (db == nullptr) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  std::unique_ptr<TKxQuery> query(TComponent::Create<TKxQuery>(nullptr));
  query->SetSessionName(GetSessionName());
  query->SetDatabaseName(db->GetDatabaseName());
  query->SetLoadBlobOnOpen(false);
  query->SetSQLText(SQL);
  if (Params != nullptr && Params->Count() > 0) {
    TParams* own = query->GetParams();
    if (own->Count() == 0) {
      // "?" markers: the values are taken in order.
      own->Assign(Params);
    } else if (own->Count() == Params->Count()) {
      for (int i = 0; i < own->Count(); ++i) own->Items(i)->Assign(Params->Items(i));
    } else {
      own->AssignValues(Params);
    }
  }
  const std::string head = UpperCase(std::string(TrimLeft(SQL)).substr(0, 6));
  if (ResultSet != nullptr && head == "SELECT") {
    query->Open();
    const int rows = query->GetRecordCount();
    *ResultSet = std::unique_ptr<TDataSet>(query.release());
    return rows;
  }
  query->ExecSQL();
  return query->RowsAffected();
}

bool TKxSQLDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
  if (TKxDataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
  if (FUpdateObject == nullptr) return false;
  const TStrings* lines = FUpdateObject->GetSQL(UpdateKind);
  if (lines == nullptr) return false;
  const std::string text = lines->Text();
  if (Trim(text).empty()) return false;
  TParams params;
  std::vector<std::string> names;
  ReplaceSQLParameters(text, names, true);
  for (const std::string& name : names) params.CreateParam(ftUnknown, name, ptUnknown);
  KxSetParamsFromFields(&params, Delta);
  TProviderFlag flag(this, &TKxSQLDataSet::SetDBFlag);
  TKxSavePoint savePoint(this, GetDBHandle());
  const int rows = PSExecuteStatement(text, &params, nullptr);
  if (rows == 0) {
    savePoint.Rollback();
    DatabaseError(SRecordChanged, this);
  }
  if (rows > 1) {
    savePoint.Rollback();
    KxDatabaseError(this, SMultipleRecordsFound);
  }
  savePoint.Release();
  return true;
}

}  // namespace kx
