// Rcxfiltertransform: filter push-down for the record-level dataset.
//
// TParseTransformer splits a parsed filter (an expression buffer, common/kxparser.h) into a
// chain of record-manager filter terms (RCX_FilterStruct) and an expression buffer of what is
// left for the client. A record passes the filter when it satisfies both: the chain, which the
// record manager evaluates strictly from left to right without precedence, and the client part.
//
// The split never changes which records pass. A term is made only where the record manager
// compares exactly as the client evaluator would:
//   - a field is a data field with a column that is not a long value;
//   - constants are converted through the field, and a constant the field cannot hold exactly
//     (cut, rounded, refused) keeps its comparison on the client;
//   - texts: = and <> (the client orders texts by the locale's collation, the record manager by
//     bytes, so <, >, <= and >= of texts stay on the client); a comparison is caseless only
//     when the expression says so (a compare node built under foCaseInsensitive), never because
//     an index is; LIKE only without wildcards in its pattern; fixed-length texts stay on the
//     client (the record manager keeps their padding);
//   - AND and OR join chains only in shapes whose left-to-right reading is the expression's
//     meaning (see rcxfiltertransform.cpp); anything else stays on the client whole.
// When the transformation meets something it does not know, the caller keeps the whole filter
// on the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/kxparser.h"
#include "record/rcx.h"

namespace host {
class TField;
}

namespace kx {

class TKxRcxDataSet;
class TRCXColumnInfoCollection;

// The character that ends a partial (leading-part) text constant in a filter.
inline constexpr const char* WildCardSymbol = "*";

namespace rcxfilter {

enum TRetStructType : std::uint8_t {
  rstVariant = 0,
  rstField = 1,
  rstList = 2,
  rstEQ = 3,
  rstNE = 4,
  rstGT = 5,
  rstLT = 6,
  rstGE = 7,
  rstLE = 8,
  rstOR = 9,
  rstAND = 10,
  rstCompare = 11,
  rstWildCard = 12,
  rstBit = 13,
  rstLocal = 14,
};

// One position of a term chain: the term (an index into the transformer's terms) and the link
// to the next position. A term may stand at several positions (distribution repeats one side),
// each with its own link.
struct TChainItem {
  int Term;
  std::uint8_t Link;
};

// The result of transforming one node: (its chain) AND (its client part).
struct TRetStruct {
  // For operands what they are; for a transformed node rstCompare, rstAND or rstOR.
  TRetStructType StType = rstCompare;
  // How the chain's positions are joined: rstCompare for one term, rstAND or rstOR when every
  // link is that one, rstLocal for a mixed chain.
  TRetStructType FactStType = rstCompare;
  host::Variant v;
  tNODEClass nodeClass = nodeNULL;
  std::vector<TChainItem> RcxFilters;
  // The client part: sub-expressions of the parsed filter (their node offsets), AND-ed; empty
  // when there is none. The client buffer is written from them once, at the end.
  std::vector<std::size_t> pLocal;
};

}  // namespace rcxfilter

class TParseTransformer {
 public:
  // Transforms ParseData (a buffer the parser wrote for DataSet's fields; it is not needed
  // afterwards). Raises for node classes and operators it cannot read, and when a constant
  // cannot be read.
  TParseTransformer(TKxRcxDataSet* DataSet, TRCXColumnInfoCollection* Columns, const std::uint8_t* ParseData);
  ~TParseTransformer();
  TParseTransformer(const TParseTransformer&) = delete;
  TParseTransformer& operator=(const TParseTransformer&) = delete;

  // The client part (null when everything went to the record manager); it stays valid and
  // unchanged while the transformer lives.
  const std::uint8_t* GetpLocalFilterParseData() const { return FLocal.empty() ? nullptr : FLocal.data(); }
  // The term chain, links set, the last one LE_LAST_TERM; constants owned by the transformer.
  RCX_FilterStruct* GetpRCXFilters() { return FRCXFilters.empty() ? nullptr : FRCXFilters.data(); }
  int GetRCXFilterCount() const { return static_cast<int>(FRCXFilters.size()); }
  // Deepest nesting at which a comparison's operand was examined.
  int GetDepth() const { return FNodeDepth; }

  // Whether chain position Index is a conjunct of the whole chain: every record the chain
  // accepts satisfies that term (so it may narrow an index search).
  bool IsConjunct(int Index) const;

 private:
  using TRetStruct = rcxfilter::TRetStruct;
  struct TTerm;
  struct TNode;

  void Transform();
  TNode NodeAt(std::size_t Offset) const;
  TRetStruct ProceedNode(std::size_t Offset);
  TRetStruct ProceedCompareNode(std::size_t Offset);
  TRetStruct ProceedComparison(const TNode& Node);
  TRetStruct ProceedIn(const TNode& Node);
  TRetStruct Combine(const TNode& Node, TRetStruct L, TRetStruct R);
  static TRetStruct MakeLocal(std::size_t Offset);
  // A term comparing Field with Value, or -1 when the constant does not convert exactly.
  int MakeConstTerm(host::TField* Field, const host::Variant& Value, std::uint8_t Compare);
  int AddTerm(std::unique_ptr<TTerm> Term);
  // The data field of a field node that may become a term, or null.
  host::TField* TermField(const TNode& Node) const;

  // Writes the client buffer: the AND of the sub-expressions at Parts, node and literal
  // offsets recomputed.
  std::vector<std::uint8_t> MakeCANExpr(const std::vector<std::size_t>& Parts) const;
  struct TWriter;
  std::uint16_t CopyNode(TWriter& W, std::size_t Offset, int Level) const;

  [[noreturn]] void Error(TKxMessage Message, int Number) const;

  TKxRcxDataSet* FDataSet;
  TRCXColumnInfoCollection* FColumns;
  const std::uint8_t* FParseData;
  std::size_t FTotalSize = 0;
  std::size_t FLiteralStart = 0;
  std::vector<std::unique_ptr<TTerm>> FTerms;
  std::vector<RCX_FilterStruct> FRCXFilters;
  // The chain's positions (terms and links), kept for IsConjunct.
  std::vector<rcxfilter::TChainItem> FChain;
  std::vector<std::uint8_t> FLocal;
  int FNodeLevel = 0;
  int FNodeDepth = 0;
};

}  // namespace kx
