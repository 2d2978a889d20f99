// TParseVerifier's compiled form: the buffer turned once into typed operations that evaluate a
// record without making, copying or freeing a Variant.
//
// Only buffers made wholly of the shapes filters mostly consist of are compiled: AND, OR and
// NOT over comparisons of a field with a constant (the field on the left, as the parser
// writes them) and over IS NULL / IS NOT NULL of a field. Anything else (arithmetic, lists,
// compare nodes, continue nodes, a damaged, looping or shared node, nesting beyond a small
// depth) leaves the verifier on its node-by-node evaluation, which stays the reference: the
// compiled form gives the results that evaluation gives. Compiling decodes the nodes through
// the same checked NodeAt; a node that fails to decode leaves the buffer uncompiled, and the
// node-by-node evaluation then reports it when a record reaches it.
//
// A comparison reads the field's value as a TExprScalar. When its kind is the constant's own
// kind (the parser writes constants in the field's type, so this is the usual case) the two
// compare directly, exactly as VariantCompare compares two values of one kind; a null field
// compares undefined (all six comparisons False); any other kind takes VariantCompare of the
// field's Variant.

#include <cstring>
#include <string_view>
#include <vector>

#include "common/kxconst.h"
#include "common/kxparser.h"
#include "common/kxparser/internal.h"
#include "common/kxtables/errors.h"
#include "platform/rtl/locale.h"

namespace kx {

using host::Variant;

namespace {

// Deepest nesting compiled; deeper expressions are left to the node-by-node evaluation.
constexpr int MaxCompiledDepth = 64;

// Text of printable ASCII only. Two such texts that differ in a byte are never equal under
// the locale's case-sensitive collation (it tells apart every printable character and every
// case of a letter), so = and <> need not ask the collator about them.
bool IsPrintableAscii(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

template <class T>
int Sign(T a, T b) {
  return a == b ? 0 : (a > b ? 1 : -1);
}

TDirect DirectKind(host::TVarType t) {
  switch (t) {
    case host::varSmallint:
    case host::varInteger:
    case host::varByte:
    case host::varWord:
    case host::varInt64:
    case host::varCurrency:
      return TDirect::Int;
    case host::varSingle:
    case host::varDouble:
    case host::varDate:
      return TDirect::Real;
    case host::varBoolean:
      return TDirect::Bool;
    case host::varString:
      return TDirect::Text;
    default:
      return TDirect::None;
  }
}

bool IsComparison(std::uint8_t op) { return op >= canEQ && op <= canLE; }

}  // namespace

// ---- compiling ------------------------------------------------------------------------------

void TParseVerifier::SetCompiling(bool Value) {
  FCompileTried = !Value;
  if (!Value) FCompiled.reset();
}

void TParseVerifier::Compile() {
  FCompileTried = true;
  auto compiled = std::make_unique<Compiled>();
  compiled->seen.assign(FLiteralStart - CANEXPRSIZE, false);
  try {
    compiled->root = CompileNode(*compiled, 0, 0);
  } catch (const host::Exception&) {
    // A node that does not decode: the node-by-node evaluation reports it where it is met.
    return;
  }
  if (compiled->root >= 0) FCompiled = std::move(compiled);
}

int TParseVerifier::CompileNode(Compiled& C, int Offset, int Depth) {
  if (Depth > MaxCompiledDepth) return -1;
  if (Offset < 0 || static_cast<std::size_t>(Offset) >= C.seen.size() || C.seen[static_cast<std::size_t>(Offset)])
    return -1;
  C.seen[static_cast<std::size_t>(Offset)] = true;
  Node& n = NodeAt(Offset);
  Compiled::Op op;
  if (n.nodeClass == nodeBINARY && (n.op == canAND || n.op == canOR)) {
    // The chain of the same operator down the first operands becomes one list, evaluated
    // left to right with the same short circuits.
    op.kind = n.op == canAND ? TOpKind::And : TOpKind::Or;
    std::vector<int> rights{n.Operand(1)};
    int left = n.Operand(0);
    for (;;) {
      if (left < 0 || static_cast<std::size_t>(left) >= C.seen.size() || C.seen[static_cast<std::size_t>(left)])
        return -1;
      Node& below = NodeAt(left);
      if (below.nodeClass != nodeBINARY || below.op != n.op) break;
      C.seen[static_cast<std::size_t>(left)] = true;
      rights.push_back(below.Operand(1));
      left = below.Operand(0);
    }
    const int first = CompileNode(C, left, Depth + 1);
    if (first < 0) return -1;
    op.operands.push_back(first);
    for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
      const int next = CompileNode(C, *it, Depth + 1);
      if (next < 0) return -1;
      op.operands.push_back(next);
    }
  } else if (n.nodeClass == nodeBINARY && IsComparison(n.op)) {
    Node& field = NodeAt(n.Operand(0));
    Node& constant = NodeAt(n.Operand(1));
    if (field.nodeClass != nodeFIELD || field.op != canFIELD2) return -1;
    if (constant.nodeClass != nodeCONST || constant.op != canCONST2) return -1;
    op.kind = TOpKind::Compare;
    op.cmp = static_cast<tCANOp>(n.op);
    op.field = field.Operand(0);
    op.constant = &Constant(constant);
    op.direct = DirectKind(op.constant->VType());
    if (op.direct == TDirect::None) return -1;
    op.asciiText = op.direct == TDirect::Text && IsPrintableAscii(op.constant->RawText());
  } else if (n.nodeClass == nodeUNARY && (n.op == canISBLANK || n.op == canNOTBLANK)) {
    Node& field = NodeAt(n.Operand(0));
    if (field.nodeClass != nodeFIELD || field.op != canFIELD2) return -1;
    op.kind = n.op == canISBLANK ? TOpKind::Blank : TOpKind::NotBlank;
    op.field = field.Operand(0);
  } else if (n.nodeClass == nodeUNARY && n.op == canNOT) {
    // Every compiled operation gives a Boolean, whose negation NOT gives.
    const int operand = CompileNode(C, n.Operand(0), Depth + 1);
    if (operand < 0) return -1;
    op.kind = TOpKind::Not;
    op.operands.push_back(operand);
  } else {
    return -1;
  }
  C.ops.push_back(std::move(op));
  return static_cast<int>(C.ops.size()) - 1;
}

// ---- evaluating -----------------------------------------------------------------------------

bool TParseVerifier::EvaluateCompiled() {
  Compiled& c = *FCompiled;
  const TOpKind root = c.ops[static_cast<std::size_t>(c.root)].kind;
  // Errors of a binary node carry the dataset's component clause, as the nodes give them.
  if (root == TOpKind::Blank || root == TOpKind::NotBlank) return EvaluateOp(c, c.root);
  try {
    return EvaluateOp(c, c.root);
  } catch (host::Exception& e) {
    AppendClause(e);
    throw;
  }
}

bool TParseVerifier::EvaluateOp(Compiled& C, int Index) {
  const Compiled::Op& op = C.ops[static_cast<std::size_t>(Index)];
  switch (op.kind) {
    case TOpKind::And:
      for (const int operand : op.operands)
        if (!EvaluateOp(C, operand)) return false;
      return true;
    case TOpKind::Or:
      for (const int operand : op.operands)
        if (EvaluateOp(C, operand)) return true;
      return false;
    case TOpKind::Not:
      return !EvaluateOp(C, op.operands.front());
    case TOpKind::Blank:
    case TOpKind::NotBlank: {
      TExprField* field = FDataSet->GetField(op.field);
      if (field == nullptr) Damaged();
      return field->IsNull() == (op.kind == TOpKind::Blank);
    }
    case TOpKind::Compare:
      break;
  }
  TExprField* field = FDataSet->GetField(op.field);
  if (field == nullptr) Damaged();
  TExprScalar& s = C.scalar;
  field->ReadScalar(s);
  const Variant& k = *op.constant;
  int c;
  if (s.Kind == k.VType()) {
    switch (op.direct) {
      case TDirect::Int: c = Sign(s.Int, k.RawInt()); break;
      case TDirect::Real: c = Sign(s.Real, k.RawReal()); break;
      case TDirect::Bool: c = Sign(int{s.Bool}, int{k.RawBoolean()}); break;
      default:
        if (s.Text == k.RawText()) {
          c = 0;
        } else if ((op.cmp == canEQ || op.cmp == canNE) && op.asciiText && IsPrintableAscii(s.Text)) {
          c = 1;  // unequal; which way does not matter to = and <>
        } else {
          c = Sign(host::AnsiCompareStr(s.Text, k.RawText()), 0);
        }
        break;
    }
  } else if (s.Kind == host::varNull) {
    c = -100;
  } else {
    c = VariantCompareCase(field->GetAsVariant(), k, true);
  }
  switch (op.cmp) {
    case canEQ: return c == 0;
    case canNE: return c != 0 && c != -100;
    case canGT: return c == 1;
    case canLT: return c == -1;
    case canGE: return c == 0 || c == 1;
    default: return c == 0 || c == -1;
  }
}

// ---- reading a field's value ----------------------------------------------------------------

void TExprField::ReadScalar(TExprScalar& Out) const {
  const Variant v = GetAsVariant();
  Out.Kind = v.VType();
  switch (DirectKind(Out.Kind)) {
    case TDirect::Int: Out.Int = v.RawInt(); break;
    case TDirect::Real: Out.Real = v.RawReal(); break;
    case TDirect::Bool: Out.Bool = v.RawBoolean(); break;
    case TDirect::Text:
      Out.Storage = v.RawText();
      Out.Text = Out.Storage;
      break;
    case TDirect::None: break;
  }
}

}  // namespace kx
