// Update objects: TKxUpdateSQL, the dataset's end of the link (SetUpdateObject) and cached
// changes applied through it.
//
// Each kind's statement runs on a query owned by the object, prepared once and executed for
// every row. A statement that changed no row or several raises "Update failed" and leaves the
// data as it was: one whose text proves it changes at most one row (a one-row INSERT, or a
// condition on the whole primary key) changed nothing when it missed; any other runs inside a
// save point that is rolled back before the error is raised.
#include <cctype>
#include <cstring>
#include <optional>

#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/errors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

void KxSetParamsFromFields(TParams* Params, TDataSet* DataSet) {
  // Runs for every row an update object applies: the name is looked at in place, not copied.
  for (int i = 0; i < Params->Count(); ++i) {
    TParam* param = Params->Items(i);
    std::string_view name = param->GetName();
    const bool old = name.size() >= 4 && std::toupper(static_cast<unsigned char>(name[0])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(name[1])) == 'L' &&
                     std::toupper(static_cast<unsigned char>(name[2])) == 'D' && name[3] == '_';
    if (old) name.remove_prefix(4);
    TField* field = DataSet->FindField(name);
    if (field == nullptr) continue;
    Variant value;
    if (old) {
      value = field->GetOldValue();
    } else {
      value = field->GetNewValue();
      if (VarIsEmpty(value)) value = field->GetOldValue();
    }
    param->AssignFieldValue(field, value);
  }
}

// ---- TKxUpdateSQL -----------------------------------------------------------------------------

TKxUpdateSQL::TKxUpdateSQL(TComponent* AOwner) : TKxDataSetUpdateObject(AOwner) {
  for (auto& text : FSQLText) {
    text = std::make_unique<TStringList>();
    TStringList* list = text.get();
    list->SetOnChange([this, list](TObject*) { SQLChanged(list); });
  }
}

TKxUpdateSQL::~TKxUpdateSQL() {
  if (FDataSet != nullptr && FDataSet->GetUpdateObject() == this) FDataSet->SetUpdateObject(nullptr);
  // The owned queries go with the component; their texts no longer follow ours.
  for (auto& text : FSQLText) text->SetOnChange(nullptr);
}

TStrings* TKxUpdateSQL::GetSQL(TUpdateKind UpdateKind) { return FSQLText[UpdateKind].get(); }

void TKxUpdateSQL::SetSQL(TUpdateKind UpdateKind, const TStrings* Value) { FSQLText[UpdateKind]->Assign(Value); }

TKxQuery* TKxUpdateSQL::GetQuery(TUpdateKind UpdateKind) {
  if (FQueries[UpdateKind] == nullptr) {
    TKxQuery* query = TComponent::Create<TKxQuery>(this);
    FQueries[UpdateKind] = query;
    query->SetSQL(FSQLText[UpdateKind].get());
    if (FDataSet != nullptr) {
      query->SetSessionName(FDataSet->GetSessionName());
      query->SetDatabaseName(FDataSet->GetDatabaseName());
    }
  }
  return FQueries[UpdateKind];
}

void TKxUpdateSQL::SQLChanged(TStrings* Sender) {
  for (int kind = ukModify; kind <= ukDelete; ++kind) {
    if (FSQLText[kind].get() == Sender) FAtMostOneRow[kind].reset();
    if (FSQLText[kind].get() != Sender || FQueries[kind] == nullptr) continue;
    FQueries[kind]->GetParams()->Clear();
    FQueries[kind]->SetSQL(Sender);
  }
}

void TKxUpdateSQL::SetParams(TUpdateKind UpdateKind) {
  if (FDataSet == nullptr) return;
  KxSetParamsFromFields(GetQuery(UpdateKind)->GetParams(), FDataSet);
}

void TKxUpdateSQL::ExecSQL(TUpdateKind UpdateKind) {
  TKxQuery* query = GetQuery(UpdateKind);
  // Prepared once and kept: a cached apply runs the same statement for every row.
  if (!query->GetPrepared()) query->Prepare();
  const SQLHDBC connection = query->GetDBHandle();
  std::optional<bool>& atMostOne = FAtMostOneRow[UpdateKind];
  if (!atMostOne) {
    atMostOne = KxChangesAtMostOneRow(FSQLText[UpdateKind]->Text(), [connection](const std::string& Schema, const std::string& Table) {
      return KxPrimaryKeyColumns(connection, Schema, Table);
    });
  }
  // A statement that may change several rows runs inside a save point, undone when it did;
  // one that changes at most one row needs none (a miss changed nothing), which saves two
  // round trips a row. While the dataset applies its changes, the save-point statements stay
  // prepared in it.
  std::optional<TKxSavePoint> savePoint;
  if (!*atMostOne) {
    savePoint.emplace(this, connection, FDataSet != nullptr ? FDataSet->SavePointStatements(connection) : nullptr);
  }
  query->ExecSQL();
  if (query->RowsAffected() != 1) {
    if (savePoint) savePoint->Rollback();
    KxDatabaseError(this, SUpdateFailed);
  }
  if (savePoint) savePoint->Release();
}

void TKxUpdateSQL::Apply(TUpdateKind UpdateKind) {
  SetParams(UpdateKind);
  ExecSQL(UpdateKind);
}

// ---- the dataset's side -------------------------------------------------------------------------

void TKxSQLDataSet::SetUpdateObject(TKxDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr && FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
  if (Value != nullptr) {
    TKxSQLDataSet* previous = Value->GetDataSet();
    if (previous != nullptr && previous != this && previous->GetUpdateObject() == Value) {
      previous->SetUpdateObject(nullptr);
    }
    Value->SetDataSet(this);
  }
  FUpdateObject = Value;
}

bool TKxSQLDataSet::GetCanModify() {
  return TKxDataSet::GetCanModify() || (GetCachedUpdates() && FUpdateObject != nullptr);
}

void TKxSQLDataSet::ApplyThroughUpdateObject(TRecCacheUpdateInfo* Info, TUpdateKind Kind) {
  {
    // The fields show the entry being applied: its new values, OldValue its old ones.
    TValueRestorer<TRecCacheUpdateInfo*> shown(FApplyingEntry, Info);
    FUpdateObject->Apply(Kind);
  }
  const TUpdateType type = Kind == ukModify ? utModify : (Kind == ukInsert ? utInsert : utDelete);
  WrittenBack(type, Info->pNewRecBuf, false);
}

}  // namespace kx
