// Key ranges: the terms of a range's start and end bounds built from the record areas of two
// key buffers, handed to the record manager as range keys and as a range.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "record/rcxmisc.h"

namespace kx {
namespace {

constexpr std::int32_t kRangeStartKey = RCX_KEY_RANGE_START;
constexpr std::int32_t kRangeEndKey = RCX_KEY_RANGE_END;

int FieldsSet(const TRCXColumnInfoCollection* Columns, const std::uint8_t* Key) {
  int n = 0;
  for (int i = 0; i < Columns->Count(); ++i) {
    if (Key[Columns->Items(i)->Offset] == 1) ++n;
  }
  return n;
}

// One bound: its terms and the constant blocks they point at (owned here).
struct Bound {
  std::vector<RCX_FilterStruct> Terms;
  std::vector<std::unique_ptr<std::uint8_t[]>> Constants;

  void Add(std::uint32_t TableId, const TRCXColumnInfo* Column, const std::uint8_t* Key, std::uint8_t* Scratch,
           bool Caseless, std::int32_t KeyKind) {
    bool isNull = false;
    ConvertToRcx(Key + Column->Offset, Scratch, Column, isNull);
    RCX_FilterStruct term{};
    term.IsColumn = fisConst;
    term.ColumnId = Column->ColumnId;
    term.ExprWithNextTerm = LE_AND;
    term.CompareCode = static_cast<std::uint8_t>(FCC_EQUAL | (Caseless ? FCC_NO_CASE : 0));
    term.CompColumnId = 0;
    term.ConstLen = static_cast<std::uint16_t>(std::min(Column->cbMax, Column->BufferMax));
    term.pConst = nullptr;
    if (!isNull) {
      auto block = std::make_unique<std::uint8_t[]>(std::max(Column->cbMax, Column->BufferMax));
      std::memcpy(block.get(), Scratch, term.ConstLen);
      term.pConst = block.get();
      Constants.push_back(std::move(block));
    }
    const std::uint32_t flags = Terms.empty() ? (RCX_KEYFLAG_NEAREST | RCX_KEYFLAG_FIRST) : RCX_KEYFLAG_NEAREST;
    // The key parts only mirror the terms; the range itself comes from the terms.
    VoskMakeFilterKey(TableId, Column->ColumnId, KeyKind, isNull ? nullptr : Scratch, Column->cbMax, flags);
    Terms.push_back(term);
  }
};

}  // namespace

std::int32_t RcxMiscSetRange(std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                             const TRCXIndexInfoCollection* Indexes, std::string_view IndexName,
                             const std::uint8_t* StartKey, std::uint16_t StartFieldCount,
                             std::int16_t /*StartInclusive*/, const std::uint8_t* EndKey,
                             std::uint16_t EndFieldCount, std::int16_t /*EndInclusive*/, bool& Empty,
                             bool /*SameKeys*/) {
  std::int32_t status = VoskCancelRange(TableId);
  if (status < 0) return status;
  VoskCancelFilterKey(TableId, kRangeStartKey);
  VoskCancelFilterKey(TableId, kRangeEndKey);
  // A missing bound leaves that side open: a start-only range shows everything from the start.
  Empty = true;
  if (StartKey == nullptr && EndKey == nullptr) return status;

  const int startCount =
      StartKey == nullptr ? 0 : (StartFieldCount != 0 ? StartFieldCount : FieldsSet(Columns, StartKey));
  const int endCount = EndKey == nullptr ? 0 : (EndFieldCount != 0 ? EndFieldCount : FieldsSet(Columns, EndKey));
  const int wanted = std::max(StartFieldCount, EndFieldCount);

  std::vector<const TRCXIndexInfo*> segments;
  for (int i = 0; i < Indexes->Count(); ++i) {
    const TRCXIndexInfo* segment = Indexes->Items(i);
    if (segment->IndexName != IndexName) continue;
    segments.push_back(segment);
    if (wanted != 0 && static_cast<int>(segments.size()) >= wanted) break;
  }

  std::vector<std::uint8_t> scratch(std::max<std::size_t>(Columns->GetMaxColumnSize(), sizeof(RCX_EXACTNUMERIC)));
  Bound start;
  Bound end;
  for (const TRCXIndexInfo* segment : segments) {
    const TRCXColumnInfo* column = Columns->FindItemName(segment->IndexedColumnName);
    if (column == nullptr) continue;
    const std::uint8_t cls = column->ColumnClass();
    const bool caseless = (segment->grBitIndex & RCX_IDX_CASE_SENSITIVE) == 0 &&
                          (cls == RCX_CLASS_FIXEDTEXT || cls == RCX_CLASS_VARTEXT);
    if (static_cast<int>(start.Terms.size()) < startCount) {
      start.Add(TableId, column, StartKey, scratch.data(), caseless, kRangeStartKey);
    }
    if (static_cast<int>(end.Terms.size()) < endCount) {
      end.Add(TableId, column, EndKey, scratch.data(), caseless, kRangeEndKey);
    }
  }

  if (start.Terms.empty() && end.Terms.empty()) return status;
  Empty = false;
  // The counts are those of the terms built: a count of 0 would make the record manager take
  // the bound from its key parts instead.
  return VoskSetRange(TableId, start.Terms.empty() ? nullptr : start.Terms.data(),
                      static_cast<std::int32_t>(start.Terms.size()), end.Terms.empty() ? nullptr : end.Terms.data(),
                      static_cast<std::int32_t>(end.Terms.size()));
}

}  // namespace kx
