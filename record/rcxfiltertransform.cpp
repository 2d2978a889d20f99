// TParseTransformer: the walk over a parsed filter that makes record-manager terms, and the
// writer of the client part.
//
// Chains. The record manager reads a chain t1 l1 t2 l2 ... tn strictly from the left:
// ((t1 l1 t2) l2 t3) ... So appending chain B to chain A with link op means A op B only when
// B is a single term or every link of B is op; A may have any shape. AND of two chains X and Y
// where X has only AND links is also read right as "X AND y1 ... (the rest of Y) AND X": the
// second copy of X makes every record it accepts satisfy X, and where X holds the first copy
// is X AND y1, which reads as y1. That form keeps X's terms first, where they can narrow an
// index search. Two chains that fit neither shape are not joined: the side with fewer terms
// goes to the client whole.
#include "record/rcxfiltertransform.h"

#include <algorithm>
#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "platform/db/fields.h"
#include "record/mdxtables/dataset.h"

namespace kx {

using rcxfilter::TChainItem;


namespace {

// Nesting deeper than this is not transformed (the caller then filters on the client).
constexpr int kMaxLevel = 256;

int OperandCount(std::uint8_t NodeClass) {
  switch (NodeClass) {
    case nodeUNARY: return 1;
    case nodeBINARY: return 2;
    case nodeCOMPARE: return 4;
    case nodeFIELD: return 2;
    case nodeCONST: return 3;
    case nodeTUPLE: return 1;
    case nodeCONTINUE: return 1;
    case nodeUDF: return 4;
    case nodeLIST: return 5;
    case nodeFUNC: return 2;
    case nodeLISTELEM: return 2;
    default: return -1;
  }
}

std::uint8_t CompareCodeOf(std::uint8_t Op) {
  switch (Op) {
    case canEQ: case canLIKE: return FCC_EQUAL;
    case canNE: return FCC_NOT_EQUAL;
    case canGT: return FCC_GREATER;
    case canLT: return FCC_LESS;
    case canGE: return FCC_GREATER_EQUAL;
    case canLE: return FCC_LESS_EQUAL;
    default: return 0;
  }
}

bool AllLinks(const std::vector<TChainItem>& Chain, std::uint8_t Link) {
  for (std::size_t i = 0; i + 1 < Chain.size(); ++i) {
    if (Chain[i].Link != Link) return false;
  }
  return true;
}

rcxfilter::TRetStructType ShapeOf(const std::vector<TChainItem>& Chain) {
  if (Chain.size() <= 1) return rcxfilter::rstCompare;
  if (AllLinks(Chain, LE_AND)) return rcxfilter::rstAND;
  if (AllLinks(Chain, LE_OR)) return rcxfilter::rstOR;
  return rcxfilter::rstLocal;
}

// Appends B to A with Link at the junction; the last position ends the chain.
std::vector<TChainItem> Join(std::vector<TChainItem> A, const std::vector<TChainItem>& B, std::uint8_t Link) {
  if (!A.empty()) A.back().Link = Link;
  A.insert(A.end(), B.begin(), B.end());
  if (!A.empty()) A.back().Link = LE_LAST_TERM;
  return A;
}

bool IsLikeWildcard(const std::string& Text) { return Text.find_first_of("*%") != std::string::npos; }

}  // namespace

// ---- terms and nodes ---------------------------------------------------------------------

struct TParseTransformer::TTerm {
  RCX_FilterStruct Filter{};
  // The constant in the record manager's format; Filter.pConst points into it.
  std::vector<std::uint8_t> Const;
};

struct TParseTransformer::TNode {
  std::size_t Offset = 0;
  std::uint8_t NodeClass = nodeNULL;
  std::uint8_t Op = canNOTDEFINED;
  const std::uint8_t* Operands = nullptr;
  int Count = 0;
  std::uint16_t Operand(int I) const { return Get16(Operands + 2 * I); }
};

TParseTransformer::TParseTransformer(TKxRcxDataSet* DataSet, TRCXColumnInfoCollection* Columns,
                                     const std::uint8_t* ParseData)
    : FDataSet(DataSet), FColumns(Columns), FParseData(ParseData) {
  Transform();
  // The parse buffer belongs to the parser, which may go once the transformer is made.
  FParseData = nullptr;
}

TParseTransformer::~TParseTransformer() = default;

void TParseTransformer::Error(TKxMessage Message, int Number) const {
  KxDatabaseErrorFmt(FDataSet, Message.Text(), {Number});
}

void TParseTransformer::Transform() {
  FTerms.clear();
  FRCXFilters.clear();
  FLocal.clear();
  FNodeLevel = 0;
  FNodeDepth = 0;
  if (FParseData == nullptr) return;
  FTotalSize = Get16(FParseData + 2);
  FLiteralStart = Get16(FParseData + 8);
  if (FTotalSize < CANEXPRSIZE || FLiteralStart < CANEXPRSIZE || FLiteralStart > FTotalSize) {
    KxDatabaseError(FDataSet, SExprIncorrect);
  }
  TRetStruct root = ProceedNode(0);
  FRCXFilters.reserve(root.RcxFilters.size());
  for (const TChainItem& item : root.RcxFilters) {
    RCX_FilterStruct filter = FTerms[static_cast<std::size_t>(item.Term)]->Filter;
    filter.ExprWithNextTerm = item.Link;
    FRCXFilters.push_back(filter);
  }
  FChain = std::move(root.RcxFilters);
  if (!root.pLocal.empty()) FLocal = MakeCANExpr(root.pLocal);
}

TParseTransformer::TNode TParseTransformer::NodeAt(std::size_t Offset) const {
  TNode node;
  node.Offset = Offset;
  const std::size_t start = CANEXPRSIZE + Offset;
  if (start + CANHDRSIZE > FLiteralStart) KxDatabaseError(FDataSet, SExprIncorrect);
  node.NodeClass = FParseData[start];
  node.Op = FParseData[start + 1];
  node.Count = OperandCount(node.NodeClass);
  if (node.Count < 0) Error(SKxParseUnknownNodeType, node.NodeClass);
  if (start + CANHDRSIZE + 2 * static_cast<std::size_t>(node.Count) > FLiteralStart) {
    KxDatabaseError(FDataSet, SExprIncorrect);
  }
  node.Operands = FParseData + start + CANHDRSIZE;
  return node;
}

rcxfilter::TRetStruct TParseTransformer::MakeLocal(std::size_t Offset) {
  TRetStruct result;
  result.pLocal.push_back(Offset);
  return result;
}

host::TField* TParseTransformer::TermField(const TNode& Node) const {
  if (Node.NodeClass != nodeFIELD) return nullptr;
  if (Node.Op != canFIELD2) Error(SKxParseUnknownOperType, Node.Op);
  const int index = Node.Operand(0);
  if (index >= FDataSet->GetFieldCount()) return nullptr;
  host::TField* field = FDataSet->GetFields()->Fields(index);
  // Calculated and lookup fields have no column; long values are never compared by the
  // record manager here.
  if (field->GetFieldKind() != host::fkData || field->GetFieldNo() < 1 || field->GetFieldNo() > FColumns->Count()) {
    return nullptr;
  }
  const TRCXColumnInfo* column = FColumns->Items(field->GetFieldNo() - 1);
  if (IsBlobColumn(column)) return nullptr;
  switch (field->GetDataType()) {
    case host::ftSmallint: case host::ftInteger: case host::ftWord: case host::ftAutoInc:
    case host::ftLargeint: case host::ftFloat: case host::ftCurrency: case host::ftBCD:
    case host::ftDate: case host::ftTime: case host::ftDateTime:
      return field;
    case host::ftString:
      // Fixed-length texts keep their padding in the record manager, not in the field.
      return column->ColumnClass() == RCX_CLASS_VARTEXT ? field : nullptr;
    default:
      return nullptr;
  }
}

int TParseTransformer::AddTerm(std::unique_ptr<TTerm> Term) {
  FTerms.push_back(std::move(Term));
  return static_cast<int>(FTerms.size()) - 1;
}

int TParseTransformer::MakeConstTerm(host::TField* Field, const host::Variant& Value, std::uint8_t Compare) {
  auto term = std::make_unique<TTerm>();
  std::uint32_t length = 0;
  if (!FDataSet->ConvertFilterConstant(Field, Value, term->Const, length)) return -1;
  const TRCXColumnInfo* column = FColumns->Items(Field->GetFieldNo() - 1);
  term->Filter.IsColumn = fisConst;
  term->Filter.ColumnId = column->ColumnId;
  term->Filter.CompareCode = Compare;
  term->Filter.pConst = term->Const.data();
  term->Filter.ConstLen = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF));
  return AddTerm(std::move(term));
}

// ---- the walk ------------------------------------------------------------------------------

rcxfilter::TRetStruct TParseTransformer::ProceedNode(std::size_t Offset) {
  struct Level {
    int& L;
    explicit Level(int& V) : L(++V) {}
    ~Level() { --L; }
  } level(FNodeLevel);
  if (FNodeLevel > kMaxLevel) KxDatabaseError(FDataSet, SKxExprTooDeep.Text());
  const TNode node = NodeAt(Offset);
  TRetStruct result;
  result.nodeClass = static_cast<tNODEClass>(node.NodeClass);
  switch (node.Op) {
    case canISBLANK:
    case canNOTBLANK: {
      if (node.NodeClass != nodeUNARY) return MakeLocal(Offset);
      FNodeDepth = std::max(FNodeDepth, FNodeLevel);
      host::TField* field = TermField(NodeAt(node.Operand(0)));
      if (field == nullptr) return MakeLocal(Offset);
      auto term = std::make_unique<TTerm>();
      term->Filter.IsColumn = fisNull;
      term->Filter.ColumnId = FColumns->Items(field->GetFieldNo() - 1)->ColumnId;
      term->Filter.CompareCode = node.Op == canISBLANK ? FCC_EQUAL : FCC_NOT_EQUAL;
      result.RcxFilters.push_back({AddTerm(std::move(term)), LE_LAST_TERM});
      return result;
    }
    case canEQ: case canNE: case canGT: case canLT: case canGE: case canLE: case canLIKE:
      if (node.NodeClass == nodeCOMPARE) return ProceedCompareNode(Offset);
      if (node.NodeClass != nodeBINARY) Error(SKxParseUnknownNodeType, node.NodeClass);
      return ProceedComparison(node);
    case canAND:
    case canOR: {
      if (node.NodeClass != nodeBINARY) Error(SKxParseUnknownNodeType, node.NodeClass);
      TRetStruct left = ProceedNode(node.Operand(0));
      TRetStruct right = ProceedNode(node.Operand(1));
      return Combine(node, std::move(left), std::move(right));
    }
    case canIN:
      if (node.NodeClass != nodeBINARY) Error(SKxParseUnknownNodeType, node.NodeClass);
      return ProceedIn(node);
    default:
      return MakeLocal(Offset);
  }
}

// A field compared with a constant or another field by a binary node.
rcxfilter::TRetStruct TParseTransformer::ProceedComparison(const TNode& Node) {
  FNodeDepth = std::max(FNodeDepth, FNodeLevel);
  const TNode left = NodeAt(Node.Operand(0));
  const TNode right = NodeAt(Node.Operand(1));
  host::TField* field = TermField(left);
  if (field == nullptr) return MakeLocal(Node.Offset);
  const bool text = field->GetDataType() == host::ftString;
  // Texts are ordered by the locale on the client and by bytes in the record manager.
  if (text && Node.Op != canEQ && Node.Op != canNE && Node.Op != canLIKE) return MakeLocal(Node.Offset);
  if (!text && Node.Op == canLIKE) return MakeLocal(Node.Offset);
  const std::uint8_t compare = CompareCodeOf(Node.Op);
  TRetStruct result;
  if (right.NodeClass == nodeFIELD) {
    host::TField* other = TermField(right);
    if (other == nullptr || Node.Op == canLIKE) return MakeLocal(Node.Offset);
    const TRCXColumnInfo* a = FColumns->Items(field->GetFieldNo() - 1);
    const TRCXColumnInfo* b = FColumns->Items(other->GetFieldNo() - 1);
    if (a->ColTyp != b->ColTyp || a->Scale != b->Scale || field->GetDataType() != other->GetDataType()) {
      return MakeLocal(Node.Offset);
    }
    auto term = std::make_unique<TTerm>();
    term->Filter.IsColumn = fisColumn;
    term->Filter.ColumnId = a->ColumnId;
    term->Filter.CompColumnId = b->ColumnId;
    term->Filter.CompareCode = compare;
    result.RcxFilters.push_back({AddTerm(std::move(term)), LE_LAST_TERM});
    return result;
  }
  if (right.NodeClass != nodeCONST) return MakeLocal(Node.Offset);
  if (right.Op != canCONST2) Error(SKxParseUnknownOperType, right.Op);
  const int type = right.Operand(0);
  if (type == host::ftBoolean || type == host::ftUnknown) return MakeLocal(Node.Offset);
  host::Variant value;
  const std::size_t start = FLiteralStart + right.Operand(2);
  if (start > FTotalSize) KxDatabaseError(FDataSet, SExprIncorrect);
  switch (DecodeExprConstant(type, right.Operand(1), FParseData + start, FTotalSize - start, value)) {
    case TExprConstDecode::Ok: break;
    case TExprConstDecode::Damaged: KxDatabaseError(FDataSet, SExprIncorrect);
    default: KxDatabaseError(FDataSet, SKxParseBadDataType.Text());
  }
  // LIKE means equality only for a pattern without wildcards.
  if (Node.Op == canLIKE && IsLikeWildcard(value.AsString())) return MakeLocal(Node.Offset);
  const int term = MakeConstTerm(field, value, compare);
  if (term < 0) return MakeLocal(Node.Offset);
  result.RcxFilters.push_back({term, LE_LAST_TERM});
  return result;
}

// A text field compared with a text constant without regard to case, or by its leading part.
rcxfilter::TRetStruct TParseTransformer::ProceedCompareNode(std::size_t Offset) {
  FNodeDepth = std::max(FNodeDepth, FNodeLevel);
  const TNode node = NodeAt(Offset);
  if (node.Op != canEQ && node.Op != canNE && node.Op != canLIKE) Error(SKxParseUnknownOperType, node.Op);
  const bool caseless = node.Operand(0) != 0;
  const std::size_t partial = node.Operand(1);
  const TNode left = NodeAt(node.Operand(2));
  const TNode right = NodeAt(node.Operand(3));
  host::TField* field = TermField(left);
  if (field == nullptr || field->GetDataType() != host::ftString || right.NodeClass != nodeCONST) {
    return MakeLocal(Offset);
  }
  host::Variant value;
  const std::size_t start = FLiteralStart + right.Operand(2);
  if (start > FTotalSize ||
      DecodeExprConstant(right.Operand(0), right.Operand(1), FParseData + start, FTotalSize - start, value) !=
          TExprConstDecode::Ok ||
      value.VType() != host::varString) {
    return MakeLocal(Offset);
  }
  const std::string text = value.AsString();
  if (node.Op == canLIKE && IsLikeWildcard(text)) return MakeLocal(Offset);
  const std::uint8_t compare =
      static_cast<std::uint8_t>((node.Op == canNE ? FCC_NOT_EQUAL : FCC_EQUAL) | (caseless ? FCC_NO_CASE : 0));
  TRetStruct result;
  if (partial > 0) {
    // "Begins with": the leading bytes as written; a field shorter than them never begins so,
    // on either side, so no conversion through the field is needed.
    const TRCXColumnInfo* column = FColumns->Items(field->GetFieldNo() - 1);
    if (text.empty() || text.size() > 0xFFFF) return MakeLocal(Offset);
    auto term = std::make_unique<TTerm>();
    term->Const.assign(text.begin(), text.end());
    term->Const.push_back(0);
    term->Filter.IsColumn = fisPartialConst;
    term->Filter.ColumnId = column->ColumnId;
    term->Filter.CompareCode = compare;
    term->Filter.pConst = term->Const.data();
    term->Filter.ConstLen = static_cast<std::uint16_t>(text.size());
    result.StType = rcxfilter::rstWildCard;
    result.RcxFilters.push_back({AddTerm(std::move(term)), LE_LAST_TERM});
    return result;
  }
  const int term = MakeConstTerm(field, value, compare);
  if (term < 0) return MakeLocal(Offset);
  result.RcxFilters.push_back({term, LE_LAST_TERM});
  return result;
}

// Field IN (constants): an OR chain of equalities.
rcxfilter::TRetStruct TParseTransformer::ProceedIn(const TNode& Node) {
  FNodeDepth = std::max(FNodeDepth, FNodeLevel);
  host::TField* field = TermField(NodeAt(Node.Operand(0)));
  if (field == nullptr) return MakeLocal(Node.Offset);
  TRetStruct result;
  result.StType = rcxfilter::rstOR;
  std::size_t next = Node.Operand(1);
  // A list longer than the node area could hold loops.
  std::size_t steps = FLiteralStart / (CANHDRSIZE + 4) + 1;
  for (;;) {
    if (steps-- == 0) KxDatabaseError(FDataSet, SExprIncorrect);
    const TNode elem = NodeAt(next);
    if (elem.NodeClass != nodeLISTELEM) return MakeLocal(Node.Offset);
    const TNode value = NodeAt(elem.Operand(0));
    if (value.NodeClass != nodeCONST || value.Op != canCONST2 || value.Operand(0) == host::ftBoolean || value.Operand(0) == host::ftUnknown) {
      return MakeLocal(Node.Offset);
    }
    host::Variant constant;
    const std::size_t start = FLiteralStart + value.Operand(2);
    if (start > FTotalSize ||
        DecodeExprConstant(value.Operand(0), value.Operand(1), FParseData + start, FTotalSize - start, constant) !=
            TExprConstDecode::Ok) {
      return MakeLocal(Node.Offset);
    }
    const int term = MakeConstTerm(field, constant, FCC_EQUAL);
    if (term < 0) return MakeLocal(Node.Offset);
    result.RcxFilters.push_back({term, LE_OR});
    next = elem.Operand(1);
    if (next == 0) break;
  }
  result.RcxFilters.back().Link = LE_LAST_TERM;
  result.FactStType = ShapeOf(result.RcxFilters);
  return result;
}

rcxfilter::TRetStruct TParseTransformer::Combine(const TNode& Node, TRetStruct L, TRetStruct R) {
  const bool isOr = Node.Op == canOR;
  const bool lt = !L.RcxFilters.empty();
  const bool rt = !R.RcxFilters.empty();
  TRetStruct result;
  result.nodeClass = nodeBINARY;
  result.StType = isOr ? rcxfilter::rstOR : rcxfilter::rstAND;
  if (isOr) {
    // (Lt and Ll) or (Rt and Rl) cannot be split unless both sides are pure chains.
    if (!L.pLocal.empty() || !R.pLocal.empty() || !lt || !rt) return MakeLocal(Node.Offset);
    if (ShapeOf(R.RcxFilters) != rcxfilter::rstLocal && ShapeOf(R.RcxFilters) != rcxfilter::rstAND) {
      result.RcxFilters = Join(std::move(L.RcxFilters), R.RcxFilters, LE_OR);
    } else if (ShapeOf(L.RcxFilters) != rcxfilter::rstLocal && ShapeOf(L.RcxFilters) != rcxfilter::rstAND) {
      result.RcxFilters = Join(std::move(R.RcxFilters), L.RcxFilters, LE_OR);
    } else {
      return MakeLocal(Node.Offset);
    }
    result.FactStType = ShapeOf(result.RcxFilters);
    return result;
  }
  // AND: (Lt and Rt) and (Ll and Rl).
  auto andShaped = [](const TRetStruct& S) {
    const auto shape = ShapeOf(S.RcxFilters);
    return shape == rcxfilter::rstCompare || shape == rcxfilter::rstAND;
  };
  auto distribute = [](const std::vector<TChainItem>& X, const std::vector<TChainItem>& Y) {
    std::vector<TChainItem> chain = Join(X, Y, LE_AND);
    return Join(std::move(chain), X, LE_AND);
  };
  if (!lt) {
    result.RcxFilters = std::move(R.RcxFilters);
  } else if (!rt) {
    result.RcxFilters = std::move(L.RcxFilters);
  } else if (andShaped(L) && andShaped(R)) {
    result.RcxFilters = Join(std::move(L.RcxFilters), R.RcxFilters, LE_AND);
  } else if (andShaped(L)) {
    result.RcxFilters = distribute(L.RcxFilters, R.RcxFilters);
  } else if (andShaped(R)) {
    result.RcxFilters = distribute(R.RcxFilters, L.RcxFilters);
  } else {
    // Neither side reads right after the other: the one with fewer terms goes to the client
    // whole, its own client part with it.
    TRetStruct& gone = L.RcxFilters.size() < R.RcxFilters.size() ? L : R;
    TRetStruct& kept = &gone == &L ? R : L;
    result.RcxFilters = std::move(kept.RcxFilters);
    result.pLocal = std::move(kept.pLocal);
    result.pLocal.push_back(&gone == &L ? Node.Operand(0) : Node.Operand(1));
    result.FactStType = ShapeOf(result.RcxFilters);
    return result;
  }
  result.pLocal = std::move(L.pLocal);
  result.pLocal.insert(result.pLocal.end(), R.pLocal.begin(), R.pLocal.end());
  result.FactStType = ShapeOf(result.RcxFilters);
  return result;
}

bool TParseTransformer::IsConjunct(int Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FChain.size()) return false;
  // After the last OR, every position is AND-ed to everything read before it.
  std::size_t firstConjunct = 0;
  for (std::size_t i = 0; i + 1 < FChain.size(); ++i) {
    if (FChain[i].Link == LE_OR) firstConjunct = i + 2;
  }
  const int term = FChain[static_cast<std::size_t>(Index)].Term;
  for (std::size_t i = firstConjunct; i < FChain.size(); ++i) {
    if (FChain[i].Term == term) return true;
  }
  return false;
}

// ---- the client part ---------------------------------------------------------------------

struct TParseTransformer::TWriter {
  std::vector<std::uint8_t> Nodes;
  std::vector<std::uint8_t> Literals;

  std::size_t Reserve(std::uint8_t NodeClass, std::uint8_t Op, int Count) {
    const std::size_t at = Nodes.size();
    Nodes.resize(at + CANHDRSIZE + 2 * static_cast<std::size_t>(Count), 0);
    Nodes[at] = NodeClass;
    Nodes[at + 1] = Op;
    return at;
  }
  void SetOperand(std::size_t Node, int I, std::size_t Value) {
    Put16(Nodes.data() + Node + CANHDRSIZE + 2 * I, static_cast<std::uint16_t>(Value));
  }
  std::size_t Literal(const std::uint8_t* Data, std::size_t Size) {
    const std::size_t at = Literals.size();
    Literals.insert(Literals.end(), Data, Data + Size);
    return at;
  }
};

std::uint16_t TParseTransformer::CopyNode(TWriter& W, std::size_t Offset, int Level) const {
  if (Level > kMaxLevel) KxDatabaseError(FDataSet, SKxExprTooDeep.Text());
  const TNode node = NodeAt(Offset);
  const std::size_t at = W.Reserve(node.NodeClass, node.Op, node.Count);
  auto literalAt = [&](std::size_t LiteralOffset, std::size_t Size) {
    const std::size_t start = FLiteralStart + LiteralOffset;
    if (start > FTotalSize || Size > FTotalSize - start) KxDatabaseError(FDataSet, SExprIncorrect);
    return W.Literal(FParseData + start, Size);
  };
  switch (node.NodeClass) {
    case nodeUNARY:
    case nodeCONTINUE:
      W.SetOperand(at, 0, CopyNode(W, node.Operand(0), Level + 1));
      break;
    case nodeBINARY:
      W.SetOperand(at, 0, CopyNode(W, node.Operand(0), Level + 1));
      W.SetOperand(at, 1, CopyNode(W, node.Operand(1), Level + 1));
      break;
    case nodeCOMPARE:
      W.SetOperand(at, 0, node.Operand(0));
      W.SetOperand(at, 1, node.Operand(1));
      W.SetOperand(at, 2, CopyNode(W, node.Operand(2), Level + 1));
      W.SetOperand(at, 3, CopyNode(W, node.Operand(3), Level + 1));
      break;
    case nodeFIELD: {
      W.SetOperand(at, 0, node.Operand(0));
      const std::size_t start = FLiteralStart + node.Operand(1);
      if (start >= FTotalSize) KxDatabaseError(FDataSet, SExprIncorrect);
      const void* nul = std::memchr(FParseData + start, 0, FTotalSize - start);
      if (nul == nullptr) KxDatabaseError(FDataSet, SExprIncorrect);
      const auto size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (FParseData + start)) + 1;
      W.SetOperand(at, 1, literalAt(node.Operand(1), size));
      break;
    }
    case nodeCONST:
      W.SetOperand(at, 0, node.Operand(0));
      W.SetOperand(at, 1, node.Operand(1));
      W.SetOperand(at, 2, literalAt(node.Operand(2), node.Operand(1)));
      break;
    case nodeLISTELEM: {
      // A list is a chain of elements; it is copied by a loop, 0 ending it.
      std::size_t elem = at;
      TNode current = node;
      std::size_t steps = FLiteralStart / (CANHDRSIZE + 4) + 1;
      for (;;) {
        if (steps-- == 0) KxDatabaseError(FDataSet, SExprIncorrect);
        W.SetOperand(elem, 0, CopyNode(W, current.Operand(0), Level + 1));
        if (current.Operand(1) == 0) break;
        current = NodeAt(current.Operand(1));
        if (current.NodeClass != nodeLISTELEM) Error(SKxParseUnknownNodeType, current.NodeClass);
        const std::size_t next = W.Reserve(current.NodeClass, current.Op, current.Count);
        W.SetOperand(elem, 1, next);
        elem = next;
      }
      break;
    }
    default:
      Error(SKxParseUnknownNodeType, node.NodeClass);
  }
  if (W.Nodes.size() > MaxExprBufSize) KxDatabaseError(FDataSet, SKxExprTooLarge.Text());
  return static_cast<std::uint16_t>(at);
}

std::vector<std::uint8_t> TParseTransformer::MakeCANExpr(const std::vector<std::size_t>& Parts) const {
  TWriter w;
  // A spine of AND nodes down the first operands, each part a second operand (the first part
  // the first operand of the deepest AND); the root is at offset 0.
  std::vector<std::size_t> spine;
  for (std::size_t i = 1; i < Parts.size(); ++i) spine.push_back(w.Reserve(nodeBINARY, canAND, 2));
  for (std::size_t i = 0; i < spine.size(); ++i) {
    if (i + 1 < spine.size()) w.SetOperand(spine[i], 0, spine[i + 1]);
    w.SetOperand(spine[i], 1, CopyNode(w, Parts[Parts.size() - 1 - i], 1));
  }
  const std::uint16_t first = CopyNode(w, Parts[0], 1);
  if (!spine.empty()) w.SetOperand(spine.back(), 0, first);
  const std::size_t total = CANEXPRSIZE + w.Nodes.size() + w.Literals.size();
  if (total > MaxExprBufSize) KxDatabaseError(FDataSet, SKxExprTooLarge.Text());
  std::vector<std::uint8_t> buffer(total);
  Put16(buffer.data(), CANEXPRVERSION);
  Put16(buffer.data() + 2, static_cast<std::uint16_t>(total));
  Put16(buffer.data() + 4, 0xFFFF);
  Put16(buffer.data() + 6, static_cast<std::uint16_t>(CANEXPRSIZE));
  Put16(buffer.data() + 8, static_cast<std::uint16_t>(CANEXPRSIZE + w.Nodes.size()));
  std::copy(w.Nodes.begin(), w.Nodes.end(), buffer.begin() + CANEXPRSIZE);
  std::copy(w.Literals.begin(), w.Literals.end(), buffer.begin() + static_cast<std::ptrdiff_t>(CANEXPRSIZE + w.Nodes.size()));
  return buffer;
}

}  // namespace kx
