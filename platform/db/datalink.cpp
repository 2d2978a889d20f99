/*
 * Connects datasets to the objects that follow them: a TDataSource sits between one TDataSet and
 * any number of TDataLinks, passes the dataset's data events on to each link, and mirrors the
 * dataset's state, or dsInactive when it has no dataset or is disabled. Each link keeps
 * FFirstRecord, the buffer index of its first row, inside the dataset's buffer window. The link's
 * FBufferCount feeds the dataset's window size through UpdateBufferCount. TMasterDataLink resolves
 * its field names on the master when it becomes active and then calls OnMasterChange or
 * OnMasterDisable for its detail dataset. Circular chains are refused when a source's dataset or a
 * link's source is set.
 */
#include "platform/db/datalink.h"

#include <algorithm>

#include "platform/rtl/scope.h"

namespace host {

// ---- TDataSource --------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  // Links and the dataset keep plain pointers to the source: take them back first.
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  // Each SetDataSource(nullptr) above goes through RemoveDataLink, which erases the link, so the
  // loop ends once no link is left. Leaving the dataset last drops this source from the dataset's
  // list.
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Refuses a dataset whose master chain already leads back to this source, for example a dataset
  // whose own DataSource is this one, which would make events loop.
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  if (FDataSet != nullptr) {
    RemoveFreeNotification(FDataSet);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = Value;
  if (FDataSet != nullptr) {
    // The free notification lets Notification clear FDataSet if the dataset is destroyed before
    // this source.
    FreeNotification(FDataSet);
    FDataSet->AddDataSource(this);
  }
  // Every link learns the new dataset's state, or dsInactive when there is none, through SetState.
  NotifyState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  NotifyState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet != nullptr) FDataSet->Edit();
}

// Walks from the dataset to its DataSource, then to that source's dataset, and so on. It returns
// true if this source is met on the way. The 4096-step bound stops a cycle made some other way
// from hanging the walk.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  for (int guard = 0; DataSet != nullptr && guard < 4096; ++guard) {
    const TDataSource* source = DataSet->GetDataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    DataSet = source->GetDataSet();
  }
  return false;
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

// The link's back pointer is set here, so SetDataSource never writes it itself. The dataset then
// resizes its window to the largest link buffer count before the link reads its state and range.
void TDataSource::AddDataLink(TDataLink* DataLink) {
  FDataLinks.push_back(DataLink);
  DataLink->FDataSource = this;
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
  DataLink->UpdateState();
}

// The link is made inactive before the dataset shrinks its window, so the shrink no longer moves
// this link's FFirstRecord.
void TDataSource::RemoveDataLink(TDataLink* DataLink) {
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), DataLink);
  if (it != FDataLinks.end()) FDataLinks.erase(it);
  DataLink->FDataSource = nullptr;
  DataLink->UpdateState();
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
  // By index: a link may leave while it is being told.
  for (std::size_t i = 0; i < FDataLinks.size(); ++i) FDataLinks[i]->DataEvent(Event, Info);
}

// deUpdateState is handled even while inactive, so a source can leave dsInactive. Other events are
// dropped while inactive. Links hear an event before OnDataChange, which gets a field only for
// deFieldChange.
void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    NotifyState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (FOnDataChange) {
        FOnDataChange(this, Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
      }
      break;
    case deUpdateRecord:
      if (FOnUpdateData) FOnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyState() {
  SetState(FDataSet != nullptr && FEnabled ? FDataSet->GetState() : dsInactive);
}

// Links are told of the new state first. OnStateChange and the layout event are skipped during
// destruction. Leaving dsInactive also sends deLayoutChange, so links lay out their rows once the
// dataset opens.
void TDataSource::SetState(TDataSetState Value) {
  if (Value == FState) return;
  const TDataSetState prior = FState;
  FState = Value;
  NotifyDataLinks(deUpdateState, 0);
  if (!ComponentState().Contains(csDestroying)) {
    if (FOnStateChange) FOnStateChange(this);
    if (prior == dsInactive) NotifyDataLinks(deLayoutChange, 0);
  }
}

// ---- TDataLink ----------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
}

TDataSet* TDataLink::GetDataSet() const { return FDataSource != nullptr ? FDataSource->GetDataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (Value != nullptr) {
    const TDataSet* detail = GetDetailDataSet();
    // A link with a detail dataset refuses a source that shows that same dataset or that already
    // depends on it.
    if (detail != nullptr && (Value->GetDataSet() == detail || detail->IsLinkedTo(Value))) {
      DatabaseError(SCircularDataLink, detail);
    }
  }
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  if (Value != nullptr) Value->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
  // A link shows at least one row. The range is fitted before the dataset resizes its window and
  // again after, because resizing can move the active record.
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  FBufferCount = Value;
  TDataSet* dataSet = GetDataSet();
  if (FActive && dataSet != nullptr) {
    UpdateRange();
    dataSet->UpdateBufferCount();
    UpdateRange();
  }
}

// The active record's position among this link's rows. For example, dataset FActiveRecord 5 with
// FFirstRecord 3 gives 2. Key editing always reports row 0.
int TDataLink::GetActiveRecord() const {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || dataSet == nullptr || FDataSource->GetState() == dsSetKey) return 0;
  return dataSet->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int Value) {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || dataSet == nullptr || FDataSource->GetState() == dsSetKey) return;
  const int index = Value + FFirstRecord;
  // The max with 1 still allows row 0 on an empty dataset.
  if (index < 0 || index >= std::max(1, dataSet->FRecordCount)) return;
  dataSet->FActiveRecord = index;
}

int TDataLink::GetRecordCount() const {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || dataSet == nullptr) return 0;
  if (FDataSource->GetState() == dsSetKey) return 1;
  // Rows actually filled for this link. For example, 10 buffered records, FFirstRecord 4 and
  // FBufferCount 5 give min(6, 5) = 5.
  return std::clamp(dataSet->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While FUpdating is set, DataEvent skips RecordChanged, so the field changes that UpdateData
  // itself makes are not echoed back to this link.
  TValueRestorer<bool> updating(FUpdating, true);
  UpdateData();
}

// Editing needs an edit-mode state on the source and a link that is not read-only.
void TDataLink::UpdateState() {
  SetActive(FDataSource != nullptr && FDataSource->GetState() != dsInactive);
  SetEditing(FDataSource != nullptr && dsEditModes.Contains(FDataSource->GetState()) && !FReadOnly);
}

void TDataLink::SetActive(bool Value) {
  if (Value == FActive) return;
  FActive = Value;
  if (Value) {
    UpdateRange();
  } else {
    FFirstRecord = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (Value == FEditing) return;
  FEditing = Value;
  EditingChanged();
}

// Fits FFirstRecord so the active record lies among this link's rows and the rows lie inside the
// dataset's buffers. For example, dataset FBufferCount 10 and FActiveRecord 7 with a link of 3
// give low 5 and high 7, so FFirstRecord stays within 5..7.
void TDataLink::UpdateRange() {
  TDataSet* dataSet = GetDataSet();
  if (dataSet == nullptr) return;
  const int low = std::max(0, dataSet->FActiveRecord - FBufferCount + 1);
  const int high = std::min(std::max(0, dataSet->FBufferCount - FBufferCount), dataSet->FActiveRecord);
  FFirstRecord = std::clamp(FFirstRecord, low, std::max(low, high));
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Keep this link's rows on the same records, then bring the active record into view.
      int count = 0;
      if (FDataSource->GetState() != dsSetKey) {
        const int active = GetDataSet()->FActiveRecord;
        // Info is how far the dataset's records moved within its buffers. For example,
        // FFirstRecord 2 and Info -1 give first 1; with 3 rows, last is 3; an active record of 4
        // gives count 1 and FFirstRecord 2. That count is what DataSetScrolled receives.
        const int first = FFirstRecord + static_cast<int>(Info);
        const int last = first + FBufferCount - 1;
        if (active > last) {
          count = active - last;
        } else if (active < first) {
          count = active - first;
        }
        FFirstRecord = first + count;
      }
      if (Event == deDataSetChange) {
        DataSetChanged();
      } else if (Event == deDataSetScroll) {
        DataSetScrolled(count);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(Info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----------------------------------------------------------------------

TMasterDataLink::TMasterDataLink(TDataSet* DataSet) : FDataSet(DataSet) {}

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

// Master fields are looked up only while the link is active. If the lookup fails, the list is left
// empty and the error passes on. The detail is told only while it is open and not being destroyed:
// master change when fields resolved, otherwise master disable.
void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (GetActive()) {
    try {
      GetDataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (FDataSet->GetActive() && !FDataSet->ComponentState().Contains(csDestroying)) {
    if (GetActive() && !FFields.empty()) {
      if (FOnMasterChange) FOnMasterChange(this);
    } else if (FOnMasterDisable) {
      FOnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->GetActive()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* Field) {
  // Only a whole-record change (null Field) or a change to one of the master fields moves the
  // detail; changes while the master edits its key are ignored.
  if (GetDataSource()->GetState() != dsSetKey && FDataSet->GetActive() && !FFields.empty() &&
      (Field == nullptr || std::find(FFields.begin(), FFields.end(), Field) != FFields.end()) &&
      FOnMasterChange) {
    FOnMasterChange(this);
  }
}

}  // namespace host
