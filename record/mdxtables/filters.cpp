// TKxRcxDataSet: the Filter pushed down to the record manager.
//
// ActivateFilters hands the parsed filter to TParseTransformer, installs its term chain as an
// engine filter, makes filter keys from its leading equality terms on the current index, and
// evaluates the rest on the client. Whatever the transformation cannot read, and the text
// forms that are kept on the client unless ForceSimpleFilters is set, go to the common
// client-side filtering whole, so a filter accepts the same records either way.
//
// Invariants: FFilterTag is non-zero exactly while a chain is installed on FHandle; the
// client evaluator (FFilterParseVerifier) reads the transformer's client buffer, so it is
// freed before the transformer; nothing stays installed when activation fails.
#include <algorithm>
#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables/filterstate.h"
#include "common/kxtables/trace.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope.h"
#include "record/mdxtables/dataset.h"

namespace kx {

namespace {

bool ContainsWord(const std::string& Upper, const char* Word) { return Upper.find(Word) != std::string::npos; }

}  // namespace

bool TKxRcxDataSet::KeepFilterOnClient(const std::string& Text) {
  if (Text.find('(') != std::string::npos) {
    const std::size_t close = Text.find(')');
    if (close == std::string::npos) return true;
    for (std::size_t i = close + 1; i < Text.size(); ++i) {
      if (Text[i] != ')') return true;
    }
  }
  std::string upper = Text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ContainsWord(upper, " LIKE ") || ContainsWord(upper, " IN ") || ContainsWord(upper, " BETWEEN ");
}

void TKxRcxDataSet::ActivateFilters() {
  TKxTraceCall traced("TKxRcxDataSet.ActivateFilters");
  DeactivateFilters();
  const std::string text = GetFilter();
  if (text.empty()) return;
  if (!FForceSimpleFilters && KeepFilterOnClient(text)) {
    TKxDataSet::ActivateFilters();
    return;
  }
  // A text that does not parse raises here, as it would on the client.
  auto parser = std::make_unique<TExprParser>(this, text, GetFilterOptions(), TParserOptions{poExtSyntax}, "", nullptr);
  std::unique_ptr<TParseTransformer> transformer;
  try {
    transformer = std::make_unique<TParseTransformer>(this, FColumns.get(), parser->GetFilterData());
  } catch (const host::Exception&) {
    // Something the transformation does not read: the client reads everything the parser writes.
    transformer.reset();
  }
  parser.reset();
  if (transformer == nullptr || (!FForceSimpleFilters && transformer->GetDepth() > 4)) {
    TKxDataSet::ActivateFilters();
    return;
  }
  FParseTransformer = std::move(transformer);
  try {
    if (FParseTransformer->GetRCXFilterCount() > 0) {
      MakeFilterKeys();
      std::int32_t tag = 0;
      Check(VoskSetFilterOnColumns(FHandle, FParseTransformer->GetpRCXFilters(), FParseTransformer->GetRCXFilterCount(),
                                   &tag, 1));
      FFilterTag = tag;
    }
    if (const std::uint8_t* local = FParseTransformer->GetpLocalFilterParseData()) {
      FFilterParseVerifier = std::make_unique<TParseVerifier>(this, local);
    }
  } catch (...) {
    // Nothing stays half installed; the failure is reported.
    const std::int32_t tag = FFilterTag;
    FFilterTag = 0;
    FFilterParseVerifier.reset();
    FParseTransformer.reset();
    if (FHandle != 0) {
      if (tag != 0) VoskRemoveFilterFromColumns(FHandle, tag, 0);
      VoskCancelFilterKey(FHandle, RCX_KEY_FILTER_LOW);
      VoskCancelFilterKey(FHandle, RCX_KEY_FILTER_HIGH);
    }
    throw;
  }
}

void TKxRcxDataSet::DeactivateFilters() {
  TKxTraceCall traced("TKxRcxDataSet.DeactivateFilters");
  // The evaluator reads the transformer's buffer: it goes first.
  TKxDataSet::DeactivateFilters();
  FParseTransformer.reset();
  const std::int32_t tag = FFilterTag;
  FFilterTag = 0;
  if (tag != 0 && FHandle != 0) {
    Check(VoskRemoveFilterFromColumns(FHandle, tag, 0));
    Check(VoskCancelFilterKey(FHandle, RCX_KEY_FILTER_LOW));
    Check(VoskCancelFilterKey(FHandle, RCX_KEY_FILTER_HIGH));
  }
}

// The leading terms of the chain that compare the current index's leading segments for
// equality become the filter keys, each with kind 0 (low) and 1 (high) and the same value. A
// key may only narrow the search to records every one of which the chain could accept, so a
// term qualifies only as a conjunct of the whole chain (an OR after it would let other records
// pass), and a caseless term never keys a case-sensitive segment (that would find one spelling
// only). A case-sensitive term on a caseless segment finds a superset, which the chain narrows.
void TKxRcxDataSet::MakeFilterKeys() {
  const std::vector<const TRCXIndexInfo*> segments = CurrentSegments();
  const RCX_FilterStruct* terms = FParseTransformer->GetpRCXFilters();
  const int count = FParseTransformer->GetRCXFilterCount();
  int parts = 0;
  while (parts < count && static_cast<std::size_t>(parts) < segments.size()) {
    const RCX_FilterStruct& term = terms[parts];
    const TRCXColumnInfo* column = FColumns->FindItemName(segments[static_cast<std::size_t>(parts)]->IndexedColumnName);
    if (column == nullptr || term.ColumnId != column->ColumnId || term.IsColumn != fisConst ||
        (term.CompareCode & ~FCC_NO_CASE) != FCC_EQUAL) {
      break;
    }
    if (parts > 0 && terms[parts - 1].ExprWithNextTerm != LE_AND) break;
    if (!FParseTransformer->IsConjunct(parts)) break;
    const bool segmentCaseless = (segments[static_cast<std::size_t>(parts)]->grBitColumn & RCX_SEG_CASE_SENSITIVE) == 0;
    if ((term.CompareCode & FCC_NO_CASE) != 0 && !segmentCaseless) break;
    ++parts;
  }
  for (int i = 0; i < parts; ++i) {
    const RCX_FilterStruct& term = terms[i];
    // A key shorter than the index is a leading-part key.
    std::uint32_t flags = i == 0 ? RCX_KEYFLAG_FIRST : 0u;
    if (i + 1 == parts && static_cast<std::size_t>(parts) < segments.size()) flags |= RCX_KEYFLAG_NEAREST;
    Check(VoskMakeFilterKey(FHandle, term.ColumnId, RCX_KEY_FILTER_LOW, term.pConst, term.ConstLen, flags));
    Check(VoskMakeFilterKey(FHandle, term.ColumnId, RCX_KEY_FILTER_HIGH, term.pConst, term.ConstLen, flags));
  }
}

bool TKxRcxDataSet::ConvertFilterConstant(host::TField* Field, const host::Variant& Value,
                                          std::vector<std::uint8_t>& Engine, std::uint32_t& Length) {
  if (Field->GetFieldNo() < 1 || Field->GetFieldNo() > FColumns->Count()) return false;
  const TRCXColumnInfo* column = FColumns->Items(Field->GetFieldNo() - 1);
  std::vector<std::uint8_t> record(std::max<std::size_t>(FRecBufSize, FRecordSize), 0);
  host::Variant stored;
  {
    // The value in the column's framework form, caught by the set-field hook before it
    // reaches any record, then read back through the field from a record of its own.
    host::TValueRestorer<TRcxDataSetOnSetFieldEvent> hook(
        FOnSetField, [&record, column](host::TField*, const void* Buffer, bool& Continue) {
          Continue = false;
          if (Buffer == nullptr) return;
          record[column->Offset] = 1;
          std::memcpy(record.data() + column->Offset + 1, Buffer, column->RealDataSize);
        });
    try {
      TKxFilterState state(this, FFilterBuffer, record.data());
      Field->SetValue(Value);
      if (record[column->Offset] == 0) return false;
      stored = Field->GetValue();
    } catch (const host::Exception&) {
      // A value the field refuses is compared on the client, which reports nothing either.
      return false;
    }
  }
  // Only a value the field holds exactly means the same comparison in the record manager.
  if (Value.VType() == host::varString || stored.VType() == host::varString) {
    if (stored.VType() != Value.VType() || stored.RawText() != Value.RawText()) return false;
  } else if (VariantCompare(stored, Value) != 0) {
    return false;
  }
  Engine.assign(std::max({static_cast<std::size_t>(column->cbMax), static_cast<std::size_t>(column->BufferMax),
                          sizeof(RCX_EXACTNUMERIC)}),
                0);
  bool isNull = false;
  try {
    ConvertToRcx(record.data() + column->Offset, Engine.data(), column, isNull);
  } catch (const host::Exception&) {
    return false;
  }
  if (isNull) return false;
  Length = std::min(column->cbMax, column->BufferMax);
  if (column->ColumnClass() == RCX_CLASS_VARTEXT || column->ColumnClass() == RCX_CLASS_FIXEDTEXT) {
    Length = static_cast<std::uint32_t>(::strnlen(reinterpret_cast<const char*>(Engine.data()), Length));
  }
  return true;
}

}  // namespace kx
