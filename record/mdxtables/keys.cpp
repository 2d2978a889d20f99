// TKxRcxDataSet's key buffers, index fields, ranges, index switching and the Locate search.
//
// Key buffers hold record areas laid out like a record buffer. kiRangeStart/kiRangeEnd are the
// range asked for, kiCurRangeStart/kiCurRangeEnd the range in force in the record manager.
// The record manager's range bounds are inclusive; an exclusive bound is honoured by skipping
// the records equal to it on the client (the moves then step through DoFiltering).
//
// Locate hands the searched values to the record manager as filter terms converted to its
// column format, never as text; the fields it cannot compare (Booleans, long values, or all
// of them when the key only partly covers the index) are checked on the client against the
// values themselves.
#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/filterstate.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "platform/db/dbconsts.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables/dataset.h"

namespace kx {
namespace {

constexpr std::int32_t kNoCurrentRecord = -4991;
constexpr std::int32_t kMissingBookmark = -4956;

bool IsTextType(host::TFieldType Type) {
  return Type == host::ftString || Type == host::ftFixedChar || Type == host::ftWideString;
}

// Whether the value slots (flag byte, then the value) of a column in two record areas hold the
// same key value.
bool SameSlot(const TRCXColumnInfo* Column, const std::uint8_t* A, const std::uint8_t* B, bool Caseless) {
  const std::uint8_t* a = A + Column->Offset;
  const std::uint8_t* b = B + Column->Offset;
  if (a[0] != b[0]) return false;
  if (a[0] == 0) return true;
  const std::size_t size = Column->RealDataSize;
  const std::uint8_t cls = Column->ColumnClass();
  if (cls == RCX_CLASS_FIXEDTEXT || cls == RCX_CLASS_VARTEXT) {
    auto text = [size](const std::uint8_t* p) {
      std::size_t n = ::strnlen(reinterpret_cast<const char*>(p + 1), size);
      while (n > 0 && p[n] == ' ') --n;  // trailing blanks do not count in a key
      return std::string(reinterpret_cast<const char*>(p + 1), n);
    };
    const std::string x = text(a);
    const std::string y = text(b);
    return Caseless ? x.size() == y.size() && ::strncasecmp(x.c_str(), y.c_str(), x.size()) == 0 : x == y;
  }
  return std::memcmp(a + 1, b + 1, size) == 0;
}

template <class T>
int Order(const std::uint8_t* a, const std::uint8_t* b) {
  T x;
  T y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}

// The order of a column's values in two record areas, as the index sorts them ascending:
// NULL first; texts without trailing blanks, without case when Caseless.
int CompareSlot(const TRCXColumnInfo* Column, const std::uint8_t* A, const std::uint8_t* B, bool Caseless) {
  const std::uint8_t* a = A + Column->Offset;
  const std::uint8_t* b = B + Column->Offset;
  if (a[0] == 0 || b[0] == 0) return (a[0] != 0) - (b[0] != 0);
  switch (RcxFieldType(*Column)) {
    case host::ftBoolean:
    case host::ftSmallint: return Order<std::int16_t>(a + 1, b + 1);
    case host::ftWord: return Order<std::uint16_t>(a + 1, b + 1);
    case host::ftInteger:
    case host::ftAutoInc:
    case host::ftDate:
    case host::ftTime: return Order<std::int32_t>(a + 1, b + 1);
    case host::ftFloat:
    case host::ftCurrency:
    case host::ftDateTime: return Order<double>(a + 1, b + 1);
    case host::ftBCD: {
      host::TBcd x;
      host::TBcd y;
      std::memcpy(&x, a + 1, sizeof x);
      std::memcpy(&y, b + 1, sizeof y);
      const int c = host::BcdCompare(x, y);
      return (c > 0) - (c < 0);
    }
    case host::ftString: {
      const std::size_t size = Column->RealDataSize;
      auto text = [size](const std::uint8_t* p) {
        std::size_t n = ::strnlen(reinterpret_cast<const char*>(p + 1), size);
        while (n > 0 && p[n] == ' ') --n;
        return std::string(reinterpret_cast<const char*>(p + 1), n);
      };
      const int c = Caseless ? host::AnsiCompareText(text(a), text(b)) : text(a).compare(text(b));
      return (c > 0) - (c < 0);
    }
    default: {
      const int c = std::memcmp(a + 1, b + 1, Column->RealDataSize);
      return (c > 0) - (c < 0);
    }
  }
}

}  // namespace

int TKxRcxDataSet::CompareWithKey(const std::uint8_t* Record, const TKeyBuffer& Key, bool NullEndsKey) {
  const std::vector<const TRCXIndexInfo*> segments = CurrentSegments();
  std::size_t count = segments.size();
  if (Key.FieldCount > 0) count = std::min(count, static_cast<std::size_t>(Key.FieldCount));
  int order = 0;
  for (std::size_t i = 0; i < count && order == 0; ++i) {
    const TRCXColumnInfo* column = FColumns->FindItemName(segments[i]->IndexedColumnName);
    if (column == nullptr) break;
    if (Key.Data[column->Offset] == 0) {
      if (NullEndsKey) break;
      continue;
    }
    order = CompareSlot(column, Record, Key.Data.data(), FCaseInsIndex);
    if ((segments[i]->grBitColumn & RCX_SEG_DESCENDING) != 0) order = -order;
  }
  return order;
}

bool TKxRcxDataSet::RecordInRange(const std::uint8_t* Record) {
  for (TKeyIndex bound : {kiCurRangeStart, kiCurRangeEnd}) {
    const TKeyBuffer& key = FKeyBuffers[bound];
    if (!key.Modified) continue;
    // A bound ends at its first field that is not set (or NULL).
    const int order = CompareWithKey(Record, key, true);
    if (bound == kiCurRangeStart && (order < 0 || (order == 0 && key.Exclusive))) return false;
    if (bound == kiCurRangeEnd && (order > 0 || (order == 0 && key.Exclusive))) return false;
  }
  return true;
}

TKxRcxDataSet::TLocateCheck TKxRcxDataSet::MakeLocateCheck(const std::string& KeyFields, const host::Variant& KeyValues,
                                                           host::TLocateOptions Options) {
  TLocateCheck check{{}, {}, Options};
  GetFieldList(check.Fields, KeyFields);
  const bool isArray = KeyValues.IsArray();
  const int low = isArray ? KeyValues.LowBound(1) : 0;
  for (std::size_t i = 0; i < check.Fields.size(); ++i) {
    check.Values.push_back(isArray ? KeyValues.GetElement(low + static_cast<int>(i)) : KeyValues);
  }
  return check;
}

bool TKxRcxDataSet::LocateMatches(const TLocateCheck& Check) {
  const bool caseless = Check.Options.Contains(host::loCaseInsensitive);
  const bool partial = Check.Options.Contains(host::loPartialKey);
  for (std::size_t i = 0; i < Check.Fields.size(); ++i) {
    host::TField* field = Check.Fields[i];
    const host::Variant& value = Check.Values[i];
    if (value.IsNull() || value.IsEmpty()) {
      if (!field->GetIsNull()) return false;
      continue;
    }
    if (field->GetIsNull()) return false;
    if (host::ftTextTypes.Contains(field->GetDataType())) {
      const std::string key = value.AsString();
      std::string text = host::TrimRight(field->GetAsString());
      // The leading characters (not bytes): a multi-byte character is never cut in two.
      if (partial) text = host::Utf8Copy(text, 0, host::Utf8Length(key));
      const int cmp = caseless ? host::AnsiCompareText(text, key) : host::AnsiCompareStr(text, key);
      if (cmp != 0) return false;
      continue;
    }
    if (!VariantMatchField(value, field)) return false;
  }
  return true;
}

// ---- key buffers -----------------------------------------------------------------------------------

void TKxRcxDataSet::CheckSetKeyMode() const {
  if (GetState() != host::dsSetKey) KxDatabaseError(const_cast<TKxRcxDataSet*>(this), host::SNotEditing);
}

void TKxRcxDataSet::SetKeyBuffer(TKeyIndex KeyIndex, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = &FKeyBuffers[KeyIndex];
  FKeyBuffers[kiSave] = *FKeyBuffer;
  if (Clear) FKeyBuffer->Clear();
  SetState(host::dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(host::deDataSetChange, 0);
}

void TKxRcxDataSet::PostKeyBuffer(bool Commit) {
  TKxDiagScope diag(diagnoseLocate, "locate", "TKxRcxDataSet.PostKeyBuffer");
  if (diag.Active()) [[unlikely]] TraceKeyBuffer(1);
  DataEvent(host::deCheckBrowseMode, 0);
  if (Commit) {
    FKeyBuffer->Modified = GetModified();
  } else {
    *FKeyBuffer = FKeyBuffers[kiSave];
  }
  SaveKeysUnconverted();
  SetState(host::dsBrowse);
  DataEvent(host::deDataSetChange, 0);
  if (diag.Active()) [[unlikely]] TraceKeyBuffer(2);
}

void TKxRcxDataSet::TraceKeyBuffer(int Count) {
  trace(dumpOpenLine(Count));
  if (FKeyBuffer != nullptr) {
    trace(stateLine("Modified", FKeyBuffer->Modified));
    trace(stateLine("Exclusive", FKeyBuffer->Exclusive));
    trace(datumLine("FieldCount", FKeyBuffer->FieldCount));
  }
  trace(kDumpClose);
}

void TKxRcxDataSet::SetKeyFields(TKeyIndex KeyIndex, const std::vector<host::Variant>& Values) {
  TKxDiagScope diag(diagnoseLocate, "locate", "TKxRcxDataSet.SetKeyFields");
  const host::TDataSetState saveState = GetState();
  const auto dump = [&](int Count) {
    static constexpr const char* kKeyIndexNames[KxKeyIndexCount] = {
        "kiLookup", "kiRangeStart", "kiRangeEnd", "kiCurRangeStart", "kiCurRangeEnd", "kiSave", "kiFilterStart", "kiFilterEnd"};
    trace(dumpOpenLine(Count));
    trace(stateValLine("saveState", host::DataSetStateName(saveState)));
    trace(stateValLine("keyIndex", kKeyIndexNames[KeyIndex]));
    trace(kDumpClose);
  };
  if (diag.Active()) [[unlikely]] dump(1);
  if (FExpIndex) KxDatabaseError(this, SCompositeIndexError);
  if (FIndexFieldCount == 0) KxDatabaseError(this, host::SNoFieldIndexes);
  PKeyBuffer saved = FKeyBuffer;
  {
    host::TTempState state(this, host::dsSetKey);
    FKeyBuffer = &FKeyBuffers[KeyIndex];
    try {
      FKeyBuffer->Clear();
      for (std::size_t i = 0; i < Values.size(); ++i) GetIndexField(static_cast<int>(i))->SetValue(Values[i]);
      FKeyBuffer->FieldCount = static_cast<std::int32_t>(Values.size());
      FKeyBuffer->Modified = GetModified();
    } catch (...) {
      FKeyBuffer = saved;
      throw;
    }
  }
  FKeyBuffer = saved;
  SaveKeysUnconverted();
  if (diag.Active()) [[unlikely]] dump(2);
}

void TKxRcxDataSet::SaveKeysUnconverted() {
  FKeyValues.clear();
  FKeyDataTypes.clear();
  for (int i = 0; i < FIndexFieldCount; ++i) {
    host::TField* field = FindField(CurrentSegments()[static_cast<std::size_t>(i)]->IndexedColumnName);
    FKeyValues.push_back(field != nullptr ? field->GetValue() : host::Null());
    FKeyDataTypes.push_back(field != nullptr ? field->GetDataType() : host::ftUnknown);
  }
}

bool TKxRcxDataSet::GetKeyExclusive() const {
  CheckSetKeyMode();
  return FKeyBuffer->Exclusive;
}

void TKxRcxDataSet::SetKeyExclusive(bool Value) {
  CheckSetKeyMode();
  FKeyBuffer->Exclusive = Value;
}

int TKxRcxDataSet::GetKeyFieldCount() const {
  CheckSetKeyMode();
  return FKeyBuffer->FieldCount;
}

void TKxRcxDataSet::SetKeyFieldCount(int Value) {
  CheckSetKeyMode();
  FKeyBuffer->FieldCount = Value;
}

// ---- index fields ------------------------------------------------------------------------------------

host::TField* TKxRcxDataSet::GetIndexField(int Index) {
  const std::vector<const TRCXIndexInfo*> segments = CurrentSegments();
  if (Index < 0 || Index >= static_cast<int>(segments.size())) KxDatabaseError(this, host::SFieldIndexError);
  const std::string& name = segments[static_cast<std::size_t>(Index)]->IndexedColumnName;
  host::TField* field = FindField(name);
  if (field == nullptr) KxDatabaseErrorFmt(this, host::SIndexFieldMissing, {name});
  return field;
}

void TKxRcxDataSet::SetIndexField(int Index, host::TField* Value) { GetIndexField(Index)->Assign(Value); }

bool TKxRcxDataSet::GetIsIndexField(host::TField* Field) {
  if (GetState() == host::dsSetKey && FIndexFieldCount == 0 && FExpIndex) return true;
  if (Field->GetFieldName().empty()) return false;
  for (const TRCXIndexInfo* segment : CurrentSegments()) {
    if (std::string(segment->IndexedColumnName) == Field->GetFieldName()) return true;
  }
  return false;
}

bool TKxRcxDataSet::MapsToIndex(const std::vector<host::TField*>& Fields, bool CaseInsensitive) {
  if (CaseInsensitive && !FCaseInsIndex) return false;
  const std::vector<const TRCXIndexInfo*> segments = CurrentSegments();
  if (Fields.size() > segments.size()) return false;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    if (Fields[i]->GetFieldName() != std::string(segments[i]->IndexedColumnName)) return false;
  }
  return true;
}

// ---- ranges -------------------------------------------------------------------------------------------

bool TKxRcxDataSet::SetCursorRange() {
  if (GetCachedUpdates()) ApplyUpdates();
  const TKeyBuffer& start = FKeyBuffers[kiRangeStart];
  const TKeyBuffer& end = FKeyBuffers[kiRangeEnd];
  if (start == FKeyBuffers[kiCurRangeStart] && end == FKeyBuffers[kiCurRangeEnd]) return false;
  bool empty = false;
  Check(RcxMiscSetRange(FHandle, FColumns.get(), GetIndexes(), GetCurrentIndex(),
                        start.Modified ? start.Data.data() : nullptr, static_cast<std::uint16_t>(start.FieldCount),
                        start.Exclusive ? 0 : 1, end.Modified ? end.Data.data() : nullptr,
                        static_cast<std::uint16_t>(end.FieldCount), end.Exclusive ? 0 : 1, empty, start == end));
  FKeyBuffers[kiCurRangeStart] = start;
  FKeyBuffers[kiCurRangeEnd] = end;
  FInRange = !empty;
  FIsDatasetEmpty = false;
  return true;
}

bool TKxRcxDataSet::ResetCursorRange() {
  if (!FKeyBuffers[kiCurRangeStart].Modified && !FKeyBuffers[kiCurRangeEnd].Modified) return false;
  Check(VoskCancelRange(FHandle));
  VoskCancelFilterKey(FHandle, RCX_KEY_RANGE_START);
  VoskCancelFilterKey(FHandle, RCX_KEY_RANGE_END);
  FIsDatasetEmpty = false;
  FKeyBuffers[kiCurRangeStart].Clear();
  FKeyBuffers[kiCurRangeEnd].Clear();
  FInRange = false;
  return true;
}

void TKxRcxDataSet::SetLinkRanges(const std::vector<host::TField*>& Fields) {
  PKeyBuffer saved = FKeyBuffer;
  {
    host::TTempState state(this, host::dsSetKey);
    FKeyBuffer = &FKeyBuffers[kiRangeStart];
    try {
      FKeyBuffer->Clear();
      FKeyBuffer->Modified = true;
      for (std::size_t i = 0; i < Fields.size(); ++i) GetIndexField(static_cast<int>(i))->Assign(Fields[i]);
      FKeyBuffer->FieldCount = static_cast<std::int32_t>(Fields.size());
    } catch (...) {
      FKeyBuffer = saved;
      throw;
    }
  }
  FKeyBuffer = saved;
  FKeyBuffers[kiRangeEnd] = FKeyBuffers[kiRangeStart];
}

bool TKxRcxDataSet::OnExclusiveBound(host::TRecordBuffer Buffer) {
  if (!FInRange) return false;
  for (TKeyIndex bound : {kiCurRangeStart, kiCurRangeEnd}) {
    const TKeyBuffer& key = FKeyBuffers[bound];
    if (!key.Modified || !key.Exclusive) continue;
    const std::vector<const TRCXIndexInfo*> segments = CurrentSegments();
    std::size_t count = segments.size();
    if (key.FieldCount > 0) count = std::min(count, static_cast<std::size_t>(key.FieldCount));
    bool equal = true;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < count && equal; ++i) {
      const TRCXColumnInfo* column = FColumns->FindItemName(segments[i]->IndexedColumnName);
      if (column == nullptr) continue;
      // Without a field count, the key is the leading fields that were set.
      if (key.FieldCount == 0 && key.Data[column->Offset] == 0) break;
      equal = SameSlot(column, Buffer, key.Data.data(), FCaseInsIndex);
      ++compared;
    }
    if (equal && compared > 0) return true;
  }
  return false;
}

void TKxRcxDataSet::SwitchToIndex(const std::string& IndexName) {
  ResetCursorRange();
  UpdateCursorPos();
  const std::int32_t status = VoskSetTableIndex(SesId(), FHandle, IndexName.c_str());
  if (status != kNoCurrentRecord && status != kMissingBookmark) {
    Check(status);
    KxInternalRefresh();
  }
  FKeySize = 0;
  FExpIndex = false;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
}

// ---- Locate ------------------------------------------------------------------------------------------

bool TKxRcxDataSet::LocateInCachedView(const std::function<bool()>& Matches) {
  std::uint8_t saved[RCX_BOOKMARK_SIZE] = {};
  std::int32_t savedLength = 0;
  const bool haveSaved = VoskGetBookmark(SesId(), FHandle, saved, RCX_BOOKMARK_SIZE, &savedLength) == 0;
  auto restore = [&] {
    if (haveSaved) {
      InternalGotoBookmarkPrivate(saved, false, false);
    } else {
      CursorPosChanged();
    }
  };
  bool found = false;
  try {
    found = CachedUpdatesLocate(Matches);
  } catch (...) {
    restore();
    throw;
  }
  if (!found) restore();
  return found;
}

bool TKxRcxDataSet::KeyInCachedView(const TKeyBuffer& Key, bool Nearest) {
  // The engine's nearest search ends its key at the first field not set; its exact search
  // leaves such a field out and compares the others.
  return LocateInCachedView([this, &Key, Nearest] {
    host::TRecordBuffer candidate = nullptr;
    if (!GetActiveRecBuf(candidate) || candidate == nullptr) return false;
    const int order = CompareWithKey(candidate, Key, Nearest);
    return Nearest ? order >= 0 : order == 0;
  });
}

bool TKxRcxDataSet::LocateRecord(const std::string& KeyFields, const host::Variant& KeyValues,
                                 host::TLocateOptions Options, bool /*SyncCursor*/) {
  CheckBrowseMode();
  // The engine knows only its stored values: with changes in the cache it would find an
  // edited record by its old values, miss a cached insert and find a cached deletion.
  if (GetCachedUpdates() && GetUpdatesPending()) {
    const TLocateCheck search = MakeLocateCheck(KeyFields, KeyValues, Options);
    return LocateInCachedView([this, &search] { return LocateMatches(search); });
  }
  std::vector<host::TField*> fields;
  GetFieldList(fields, KeyFields);
  const bool isArray = KeyValues.IsArray();
  const int low = isArray ? KeyValues.LowBound(1) : 0;
  auto valueAt = [&](std::size_t i) {
    return isArray ? KeyValues.GetElement(low + static_cast<int>(i)) : KeyValues;
  };
  const bool caseless = Options.Contains(host::loCaseInsensitive);
  const bool partial = Options.Contains(host::loPartialKey);

  // The key list: the current index's segments that the searched fields name in order.
  struct KeyItem {
    std::string Name;
    bool Descending;
    bool CaseSensitive;
  };
  std::vector<KeyItem> keys;
  for (const TRCXIndexInfo* segment : CurrentSegments()) {
    keys.push_back({segment->IndexedColumnName, (segment->grBitColumn & RCX_SEG_DESCENDING) != 0,
                    (segment->grBitColumn & RCX_SEG_CASE_SENSITIVE) != 0});
  }
  std::size_t matching = 0;
  while (matching < keys.size() && matching < fields.size() && keys[matching].Name == fields[matching]->GetFieldName()) {
    ++matching;
  }
  const bool broken = matching < fields.size() && matching < keys.size();
  bool partialText = false;
  if (partial && !broken) {
    for (const host::TField* field : fields) {
      if (!IsTextType(field->GetDataType())) continue;
      for (const KeyItem& key : keys) {
        if (::strcasecmp(key.Name.c_str(), field->GetFieldName().c_str()) == 0) partialText = true;
      }
    }
  }
  std::size_t usable = 0;
  while (usable < keys.size() && usable < matching && (!keys[usable].CaseSensitive || !caseless)) ++usable;
  if (usable < keys.size()) {
    if (!partialText && usable < fields.size()) {
      keys.clear();
    } else {
      keys.resize(usable);
    }
  }
  const bool allOnClient = !keys.empty() && keys.size() < fields.size();

  // Engine terms with their constants; the client checks the rest (and, as a safety net, all
  // of the key again, which costs little once the engine narrowed the records down).
  std::vector<RCX_FilterStruct> terms;
  std::vector<std::unique_ptr<std::uint8_t[]>> constants;
  std::vector<std::uint8_t> slot(GetColumns()->GetMaxColumnSize() + 1);
  std::vector<std::uint8_t> converted(std::max<std::size_t>(FColumns->GetMaxColumnSize(), sizeof(RCX_EXACTNUMERIC)));
  bool clientCheck = false;
  bool firstKeyPart = true;
  bool keyMade = false;
  auto cancelKey = [this, &keyMade] {
    if (keyMade) VoskCancelFilterKey(FHandle, RCX_KEY_SEARCH);
    keyMade = false;
  };
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      host::TField* field = fields[i];
      const host::TFieldType type = field->GetDataType();
      if (allOnClient || type == host::ftBoolean || type == host::ftBlob || type == host::ftMemo ||
          type == host::ftFmtMemo || field->GetFieldNo() < 1 || field->GetFieldNo() > FColumns->Count()) {
        clientCheck = true;
        continue;
      }
      const TRCXColumnInfo* column = FColumns->Items(field->GetFieldNo() - 1);
      const bool isKey = i < keys.size();
      RCX_FilterStruct term{};
      term.ColumnId = column->ColumnId;
      term.ExprWithNextTerm = static_cast<std::uint8_t>(LE_AND | (isKey && keys[i].Descending ? 0x80 : 0));
      const host::Variant value = valueAt(i);
      if (value.IsNull() || value.IsEmpty()) {
        term.IsColumn = fisNull;
        term.CompareCode = FCC_EQUAL;
        terms.push_back(term);
        continue;
      }
      // The value in the column's framework form, caught by the set-field hook before it
      // reaches the record, then converted to the engine's form.
      std::fill(slot.begin(), slot.end(), std::uint8_t{0});
      TRcxDataSetOnSetFieldEvent previous = std::move(FOnSetField);
      FOnSetField = [&slot, column](host::TField*, const void* Buffer, bool& Continue) {
        Continue = false;
        if (Buffer == nullptr) return;
        slot[0] = 1;
        std::memcpy(slot.data() + 1, Buffer, column->RealDataSize);
      };
      {
        host::TTempState state(this, host::dsFilter);
        try {
          field->SetValue(value);
        } catch (...) {
          FOnSetField = std::move(previous);
          throw;
        }
      }
      FOnSetField = std::move(previous);
      // The slot's offset is 0 here: ConvertToRcx reads the flag byte and the value after it.
      bool isNull = false;
      ConvertToRcx(slot.data(), converted.data(), column, isNull);
      const bool text = IsTextType(type);
      const bool partialTerm = text && partial;
      term.IsColumn = static_cast<std::uint8_t>(partialTerm ? fisPartialConst : fisConst);
      term.CompareCode = static_cast<std::uint8_t>((partialTerm ? FCC_GREATER_EQUAL : FCC_EQUAL) |
                                                   (text && caseless ? FCC_NO_CASE : 0));
      std::uint32_t length = std::min(column->cbMax, column->BufferMax);
      if (text) {
        length = static_cast<std::uint32_t>(::strnlen(reinterpret_cast<const char*>(converted.data()), length));
      }
      auto block = std::make_unique<std::uint8_t[]>(std::max(column->cbMax, column->BufferMax));
      std::memcpy(block.get(), converted.data(), std::min<std::size_t>(converted.size(), std::max(column->cbMax, column->BufferMax)));
      term.ConstLen = static_cast<std::uint16_t>(length);
      term.pConst = block.get();
      constants.push_back(std::move(block));
      terms.push_back(term);
      if (isKey) {
        Check(VoskMakeFilterKey(FHandle, column->ColumnId, RCX_KEY_SEARCH, converted.data(), length,
                                (firstKeyPart ? RCX_KEYFLAG_FIRST : 0u) | (partialTerm ? RCX_KEYFLAG_NEAREST : 0u)));
        firstKeyPart = false;
        keyMade = true;
      }
    }
  } catch (...) {
    cancelKey();
    throw;
  }
  if (clientCheck) FLocateCheck = MakeLocateCheck(KeyFields, KeyValues, Options);

  // Remember the position; the search moves the cursor.
  std::uint8_t saved[RCX_BOOKMARK_SIZE] = {};
  std::int32_t savedLength = 0;
  const bool haveSaved = VoskGetBookmark(SesId(), FHandle, saved, RCX_BOOKMARK_SIZE, &savedLength) == 0;
  auto restore = [&] {
    FLocateCheck.reset();
    cancelKey();
    if (haveSaved) {
      InternalGotoBookmarkPrivate(saved, false, false);
    } else {
      CursorPosChanged();
    }
  };
  std::int32_t tag = 0;
  host::TGetResult result = host::grError;
  try {
    Check(VoskSetFilterOnColumns(FHandle, terms.data(), static_cast<std::int32_t>(terms.size()), &tag, 0));
    try {
      result = InternalMoveFirst(true);
    } catch (...) {
      VoskRemoveFilterFromColumns(FHandle, tag, 1);
      throw;
    }
    Check(VoskRemoveFilterFromColumns(FHandle, tag, 1));
  } catch (...) {
    // Not finding answers false; a failing engine is reported, after the position is back.
    restore();
    throw;
  }
  if (result == host::grOK && !FollowEngineInCache()) result = host::grEOF;
  if (result != host::grOK) {
    restore();
    return false;
  }
  FLocateCheck.reset();
  cancelKey();
  // The cursor is on the found record, as after going to its bookmark.
  FFirstRecord = FLastRecord = false;
  return true;
}

}  // namespace kx
