// TExprParser: the tokenizer and the grammar of the filter language.
//
// The text is scanned byte by byte (framework text is UTF-8, so the 8-bit view is the text
// itself); identifiers take whole UTF-8 characters, and cuts never split a character.

#include <cctype>
#include <string>

#include "common/kxconst.h"
#include "common/kxparser.h"
#include "common/kxparser/internal.h"
#include "common/kxtables/errors.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/strings.h"

namespace kx {

using host::TFieldType;
using host::Variant;

namespace {

// Every control byte and the space count as blank. Byte 0 is left out because the scanners treat
// it as the end of the text.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Bytes $81..$FE start (and continue) a name: in UTF-8 these are the bytes of non-ASCII
// characters.
bool IsHighNameByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// These tokens open a comparison. Under poFieldNameGiven, ParseExpr4 uses them to spot a check
// that leaves out its field, such as "> 5".
bool IsRelOp(TExprToken t) {
  switch (t) {
    case etEQ: case etNE: case etGE: case etLE: case etGT: case etLT:
    case etLIKE: case etISNULL: case etISNOTNULL: case etIN:
      return true;
    default:
      return false;
  }
}

// Used only for default expressions: a field of any of these text types accepts a root typed
// ftString.
bool IsTextType(int t) {
  return t == host::ftString || t == host::ftFixedChar || t == host::ftWideString ||
         t == host::ftMemo || t == host::ftFmtMemo;
}

// These names are read as calls only under poExtSyntax and only when "(" follows (see ParseExpr7).
// Otherwise the same word is an ordinary symbol, such as a field named Year.
const char* const kFunctionNames[] = {"UPPER", "LOWER",  "SUBSTRING", "TRIM",    "TRIMLEFT",
                                      "TRIMRIGHT", "YEAR", "MONTH",   "DAY",     "HOUR",
                                      "MINUTE", "SECOND", "GETDATE",  "DATE",    "TIME",
                                      "SUM",    "MIN",    "MAX",      "AVG",     "COUNT"};

// The match ignores case, so "upper(" and "UPPER(" both start a call.
bool IsFunctionName(std::string_view name) {
  for (const char* f : kFunctionNames)
    if (host::SameText(name, f)) return true;
  return false;
}

// Counts the nesting of the grammar's recursion for the duration of one call.
class NestingGuard {
 public:
  // The count rises on entry and falls on every exit from the scope, so FNesting returns to its
  // value before the call even when the parse of a nested expression leaves by an error.
  explicit NestingGuard(int& depth) : FDepth(depth) { ++FDepth; }
  ~NestingGuard() { --FDepth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& FDepth;
};

// Scope of a node from the scopes of two operands.
bool CombineScope(TExprScopeKind l, TExprScopeKind r, TExprScopeKind& result) {
  // A row-level field may not meet an aggregate in one node. Constants yield to either side:
  // (skConst, skField) gives skField, (skAgg, skConst) gives skAgg, (skField, skAgg) fails.
  if ((l == skField && r == skAgg) || (l == skAgg && r == skField)) return false;
  if (l == skConst && r == skConst)
    result = skConst;
  else if (l == skAgg || r == skAgg)
    result = skAgg;
  else
    result = skField;
  return true;
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

TExprParser::TExprParser(host::TDataSet* DataSet, std::string_view Text, host::TFilterOptions Options,
                         TParserOptions ParserOptions, std::string_view FieldName,
                         host::TBits* DependentFields)
    : FOwnResolver(MakeDataSetFieldResolver(DataSet)),
      FResolver(FOwnResolver.get()),
      FStrTrue(host::STextTrue),
      FStrFalse(host::STextFalse),
      FParserOptions(ParserOptions),
      FFieldName(FieldName),
      FDependentFields(DependentFields) {
  // A writer exists even for empty Text, so the tree owner and field lookup are ready before any
  // SetExprParams call.
  FFilter = std::make_unique<TFilterExpr>(FResolver, Options, ParserOptions, FFieldName, FDependentFields);
  if (!Text.empty()) SetExprParams(Text, Options, ParserOptions, FieldName);
}

// This form borrows the caller's resolver and leaves FOwnResolver empty. The resolver is used for
// lookups and errors later, so it must outlive the parser.
TExprParser::TExprParser(TExprFieldResolver& DataSet, std::string_view Text, host::TFilterOptions Options,
                         TParserOptions ParserOptions, std::string_view FieldName,
                         host::TBits* DependentFields)
    : FResolver(&DataSet),
      FStrTrue(host::STextTrue),
      FStrFalse(host::STextFalse),
      FParserOptions(ParserOptions),
      FFieldName(FieldName),
      FDependentFields(DependentFields) {
  FFilter = std::make_unique<TFilterExpr>(FResolver, Options, ParserOptions, FFieldName, FDependentFields);
  if (!Text.empty()) SetExprParams(Text, Options, ParserOptions, FieldName);
}

// Releasing FFilter frees every parse node through the writer's node list.
TExprParser::~TExprParser() = default;

// Each parser error is raised against the resolver's component, the same one the writer reports
// through.
void TExprParser::Error(const std::string& Message) const {
  KxDatabaseError(FResolver->GetComponent(), Message);
}

void TExprParser::Error(TKxMessage Message) const { Error(Message.Text()); }

void TExprParser::Error(host::TDbMessage Message) const { Error(Message.Text()); }

void TExprParser::ErrorFmt(const std::string& Format, const std::string& Arg) const {
  KxDatabaseErrorFmt(FResolver->GetComponent(), Format, {host::FormatArg(Arg)});
}

// The message gets the current token's text in quotes, or SExprNothing when the token is empty at
// the end of the text.
void TExprParser::ErrorToken(host::TDbMessage Message) const { ErrorFmt(Message.Text(), TokenName()); }

void TExprParser::ErrorTooDeep() const { Error(SKxExprTooDeep); }

// Each call rebuilds everything: a new writer, the scan state and the tree. One parser can
// therefore be reused for another expression.
void TExprParser::SetExprParams(std::string_view Text, host::TFilterOptions Options,
                                TParserOptions ParserOptions, std::string_view FieldName) {
  // The previous tree and buffer go first, so a failed parse leaves no stale buffer behind.
  FFilterData = nullptr;
  // A parse that fails below leaves FFilterData null and FDataSize zero, not the previous buffer.
  FDataSize = 0;
  FFilter.reset();
  FParserOptions = ParserOptions;
  FFieldName = std::string(FieldName);
  // The old writer was released just above, which frees the old tree's nodes before the new writer
  // is built with the new options.
  FFilter = std::make_unique<TFilterExpr>(FResolver, Options, ParserOptions, FFieldName, FDependentFields);

  // The text ends at its first NUL, as the 8-bit text the engines receive would.
  const auto nul = Text.find('\0');
  // For example, "a = 1", NUL, "junk" is parsed as "a = 1".
  FText = std::string(nul == std::string_view::npos ? Text : Text.substr(0, nul));
  FSourcePtr = 0;
  FTokenPtr = 0;
  FToken = etEnd;
  // With etEnd as the previous token, a leading "-" or digit is read as a numeric literal, not as
  // subtraction.
  FPrevToken = etEnd;
  FNumericLit = false;
  FNesting = 0;

  // The grammar always looks at the current token, so the first one is read before ParseExpr
  // starts.
  NextToken();
  TExprNode* root = ParseExpr();
  // Anything left over is an error, such as the ")" in "a = 1 )" or the second "=" in "a = b = c".
  if (FToken != etEnd) Error(SExprTermination);

  if (FParserOptions.Contains(poAggregate)) {
    // An aggregate expression must reduce to an aggregate scope. A filter may not contain one.
    if (root->FScopeKind != skAgg) Error(SExprNotAgg);
  } else if (root->FScopeKind == skAgg) {
    Error(SExprNoAggFilter);
  }

  if (FParserOptions.Contains(poDefaultExpr)) {
    TExprNode* field = NewFieldNode(FFieldName);
    const int ft = field->FDataType;
    // A text root such as 'True' or a written date, given as the default of a Boolean or temporal
    // field, takes the field's type. PutConstant then converts it as that type.
    if ((IsTemporal(ft) || ft == host::ftBoolean) && root->FDataType == host::ftString) root->FDataType = ft;
    const int rt = root->FDataType;
    // Families must match: temporal with temporal, numeric with numeric, text with ftString,
    // Boolean with Boolean.
    const bool compatible = (IsTemporal(ft) && IsTemporal(rt)) || (IsNumeric(ft) && IsNumeric(rt)) ||
                            (IsTextType(ft) && rt == host::ftString) ||
                            (ft == host::ftBoolean && rt == host::ftBoolean);
    if (!compatible) Error(host::SExprTypeMis);
    // The default becomes ASSIGN(field, value) with the field as the left operand.
    root = NewOperator(canASSIGN, field, root);
  }

  // A plain filter must yield a truth value, so "Amount" or "Amount + 1" alone is rejected.
  if (!FParserOptions.Contains(poAggregate) && !FParserOptions.Contains(poDefaultExpr) &&
      root->FDataType != host::ftBoolean)
    Error(SExprIncorrect);

  // The buffer is written only after every check has passed. Its size comes from the writer's
  // header total.
  FFilterData = FFilter->GetFilterData(root);
  FDataSize = static_cast<int>(FFilter->GetExprBufSize());
}

// ---- tokenizer ------------------------------------------------------------------------------

std::string TExprParser::TokenName() const {
  // FSourcePtr equals FTokenPtr only when the token took no bytes, that is, at the end of the
  // text.
  if (FSourcePtr == FTokenPtr) return host::SExprNothing;
  std::string name;
  name.reserve(FSourcePtr - FTokenPtr + 2);
  name.push_back('\'');
  name.append(FText, FTokenPtr, FSourcePtr - FTokenPtr);
  name.push_back('\'');
  return name;
}

// AND, OR, NOT, NULL and the truth words stay etSymbol tokens and are recognised here without
// regard to case. A bracketed [OR] is etName and is never a keyword.
bool TExprParser::TokenSymbolIs(std::string_view S) const {
  return FToken == etSymbol && host::SameText(FTokenString, S);
}

// Looks past the current token without consuming anything. ParseExpr7 uses it to tell "UPPER(x)"
// from a field named UPPER.
bool TExprParser::NextNonBlankIs(char C) const {
  std::size_t p = FSourcePtr;
  while (IsBlank(static_cast<unsigned char>(At(p)))) ++p;
  return At(p) == C;
}

void TExprParser::NextToken() {
  // ParseExpr never reads the previous token. The number branch reads it to choose between a
  // signed literal and subtraction.
  FPrevToken = FToken;
  FTokenString.clear();
  std::size_t p = FSourcePtr;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(At(i)); };

  while (IsBlank(byte(p))) ++p;
  // A comment standing where the token begins is skipped, along with the blanks after it.
  if (byte(p) == '/' && byte(p + 1) == '*') {
    const std::size_t start = p;
    p += 2;
    for (;;) {
      // An unclosed comment is reported as an invalid "/" at the place where the comment opened.
      if (byte(p) == 0) {
        FSourcePtr = FTokenPtr = start;
        ErrorFmt(SExprInvalidChar, "/");
      }
      if (byte(p) == '*' && byte(p + 1) == '/') {
        p += 2;
        break;
      }
      ++p;
    }
    while (IsBlank(byte(p))) ++p;
  }
  FTokenPtr = p;

  const unsigned char c = byte(p);
  if (c == 0) {
    FToken = etEnd;
  } else if (c == '\'') {
    ++p;
    std::string value;
    for (;;) {
      const unsigned char b = byte(p);
      if (b == 0) {
        FSourcePtr = p;
        Error(host::SExprStringError);
      }
      if (b == '\'') {
        if (byte(p + 1) != '\'') {
          ++p;
          break;
        }
        // The first of the two quotes is skipped. The second falls through and is stored as text.
        ++p;
      }
      // Only the first MaxLiteralChars bytes count; the rest is read and dropped.
      if (value.size() <= MaxLiteralChars) value.push_back(static_cast<char>(b));
      ++p;
    }
    FTokenString = host::Utf8Truncate(value, MaxLiteralChars);
    FToken = etLiteral;
    FNumericLit = false;
  } else if (c == '-' || IsDigit(c)) {
    // After a symbol, name, literal or ")", the byte is taken as the binary minus. So "a-1" is a
    // minus 1, while "(-1" starts a negative literal.
    if (FPrevToken == etSymbol || FPrevToken == etName || FPrevToken == etLiteral || FPrevToken == etRParen) {
      FToken = etSUB;
      ++p;
    } else {
      // The number is scanned with the locale's decimal separator, so "1,5" is one literal under a
      // decimal comma.
      const char dec = host::FormatSettings().DecimalSeparator;
      ++p;
      for (;;) {
        const unsigned char b = byte(p);
        if (b == '+' || b == '-' || IsDigit(b) || b == 'E' || b == 'e' || b == static_cast<unsigned char>(dec))
          ++p;
        else
          break;
      }
      // "1, 2" with a decimal comma: the comma before a blank separates list elements.
      if (dec == ',' && byte(p - 1) == ',' && IsBlank(byte(p))) --p;
      // The literal keeps its text. Its value is converted only when the writer knows its final
      // type.
      FTokenString = FText.substr(FTokenPtr, p - FTokenPtr);
      FToken = etLiteral;
      FNumericLit = true;
    }
  } else if (IsAsciiLetter(c) || c == '_' || IsHighNameByte(c)) {
    // A high byte takes the whole UTF-8 character that starts there, so a name is never cut inside
    // a character.
    auto takeChar = [&](std::size_t i) {
      return IsHighNameByte(byte(i)) ? host::Utf8CharLength(FText, i) : std::size_t{1};
    };
    p += takeChar(p);
    for (;;) {
      const unsigned char b = byte(p);
      // Dots, brackets and "$" continue a name, so "Orders.Total" is a single symbol. That form is
      // what poUseOrigNames matches against field origins.
      if (b == '$' || b == '.' || IsDigit(b) || IsAsciiLetter(b) || b == '[' || b == ']' || b == '_')
        ++p;
      else if (IsHighNameByte(b))
        p += takeChar(p);
      else
        break;
    }
    FTokenString = FText.substr(FTokenPtr, p - FTokenPtr);
    FToken = etSymbol;
    // LIKE, IN and IS get tokens of their own here. Every other word stays a symbol.
    if (host::SameText(FTokenString, "LIKE")) {
      FToken = etLIKE;
    } else if (host::SameText(FTokenString, "IN")) {
      FToken = etIN;
    } else if (host::SameText(FTokenString, "IS")) {
      // IS consumes the next word, or the next two words, as part of the same token.
      auto readWord = [&]() {
        while (IsBlank(byte(p))) ++p;
        const std::size_t start = p;
        while (IsAsciiLetter(byte(p))) ++p;
        return FText.substr(start, p - start);
      };
      const std::string word = readWord();
      if (host::SameText(word, "NULL")) {
        FToken = etISNULL;
      } else if (host::SameText(word, "NOT") && host::SameText(readWord(), "NULL")) {
        FToken = etISNOTNULL;
      } else {
        // Any other word after IS, as in "IS EMPTY", is an error reported after that word.
        FSourcePtr = p;
        Error(host::SInvalidKeywordUse);
      }
    }
  } else if (c == '[') {
    // Everything up to "]" belongs to the name, blanks included. There is no way to write a "]"
    // inside it.
    ++p;
    const std::size_t start = p;
    while (byte(p) != 0 && byte(p) != ']') ++p;
    if (byte(p) == 0) {
      FSourcePtr = p;
      Error(host::SExprNameError);
    }
    FTokenString = FText.substr(start, p - start);
    ++p;
    FToken = etName;
  } else {
    // The byte is consumed before the switch. Two-byte operators then step over their second byte.
    ++p;
    switch (c) {
      case '(': FToken = etLParen; break;
      case ')': FToken = etRParen; break;
      case '*': FToken = etMUL; break;
      case '+': FToken = etADD; break;
      case ',': FToken = etComma; break;
      case '/': FToken = etDIV; break;
      case '=': FToken = etEQ; break;
      case '<':
        if (byte(p) == '=') {
          FToken = etLE;
          ++p;
        } else if (byte(p) == '>') {
          FToken = etNE;
          ++p;
        } else {
          FToken = etLT;
        }
        break;
      case '>':
        if (byte(p) == '=') {
          FToken = etGE;
          ++p;
        } else {
          FToken = etGT;
        }
        break;
      // "-" never reaches this point, since the number branch takes it. Bytes such as ";" or "!"
      // are reported in a form CharForMessage keeps valid as text.
      default:
        FSourcePtr = p;
        ErrorFmt(SExprInvalidChar, CharForMessage(c));
    }
  }
  // The position moves only once the token is complete. Error paths set it themselves first, so
  // TokenName and messages show the text read so far.
  FSourcePtr = p;
}

// ---- grammar --------------------------------------------------------------------------------

TExprNode* TExprParser::NewFieldNode(const std::string& Name) {
  // The lookup happens as the text is parsed, so an unknown field fails at once and dependencies
  // are recorded here. The node keeps the name as written.
  TExprField& field = FFilter->GetFieldByName(Name);
  TExprNode* node = FFilter->NewNode(enField, canNOTDEFINED, Variant(Name), nullptr, nullptr);
  node->FDataType = field.GetDataType();
  node->FDataSize = field.GetSize();
  node->FScopeKind = skField;
  return node;
}

// Type and size are provisional. Comparisons and IN checks retype a constant after the field it
// faces.
TExprNode* TExprParser::NewConstNode(const Variant& Value, TFieldType Type) {
  TExprNode* node = FFilter->NewNode(enConst, canNOTDEFINED, Value, nullptr, nullptr);
  node->FDataType = Type;
  node->FScopeKind = skConst;
  return node;
}

// Callers set the result type. Arithmetic and comparisons set it through their type checks.
TExprNode* TExprParser::NewOperator(tCANOp Operator, TExprNode* Left, TExprNode* Right) {
  return FFilter->NewNode(enOperator, Operator, Variant(), Left, Right);
}

// A symbol standing for a value: NULL, the true and false words, or a field.
TExprNode* TExprParser::NewSymbolNode() {
  // NULL ignores case. The true and false words are the framework's STextTrue and STextFalse,
  // compared with AnsiSameText. Any other symbol names a field.
  if (TokenSymbolIs("NULL")) return NewConstNode(host::Null(), host::ftUnknown);
  if (host::AnsiSameText(FTokenString, FStrTrue)) return NewConstNode(Variant(true), host::ftBoolean);
  if (host::AnsiSameText(FTokenString, FStrFalse)) return NewConstNode(Variant(false), host::ftBoolean);
  return NewFieldNode(FTokenString);
}

TExprNode* TExprParser::NewLiteralNode() {
  // A numeric literal starts as ftFloat and a quoted one as ftString. Both carry their text as the
  // value.
  return NewConstNode(Variant(FTokenString), FNumericLit ? host::ftFloat : host::ftString);
}

// A leaf keeps the scope its constructor set, and a one-operand node copies its operand's scope.
void TExprParser::GetScopeKind(TExprNode* Root, TExprNode* Left, TExprNode* Right) {
  if (Left == nullptr && Right == nullptr) return;
  if (Left == nullptr || Right == nullptr) {
    Root->FScopeKind = (Left != nullptr ? Left : Right)->FScopeKind;
    return;
  }
  if (!CombineScope(Left->FScopeKind, Right->FScopeKind, Root->FScopeKind)) Error(host::SExprBadScope);
}

// The scope of an IN node (its left operand and its elements) or of a function (its
// arguments), combined pairwise by the rules of GetScopeKind. No operands: constant.
void TExprParser::GetScopeKindOfArgs(TExprNode* Root, bool StartWithLeft) {
  // The first operand's scope seeds the result and each later one is combined in. For example,
  // "Qty IN (1, SUM(Qty))" fails at the SUM.
  bool have = false;
  TExprScopeKind acc = skConst;
  auto add = [&](TExprScopeKind s) {
    if (!have) {
      acc = s;
      have = true;
    } else if (!CombineScope(acc, s, acc)) {
      Error(host::SExprBadScope);
    }
  };
  if (StartWithLeft && Root->FLeft != nullptr) add(Root->FLeft->FScopeKind);
  for (TExprNode* arg : Root->FArgs) add(arg->FScopeKind);
  Root->FScopeKind = acc;
}

// Arithmetic typing. Number with number gives ftFloat. Date minus 2 stays a date. Date plus 2
// becomes date-time. Date minus date gives a number of days.
void TExprParser::TypeCheckArithOp(TExprNode* Node) {
  TExprNode* left = Node->FLeft;
  TExprNode* right = Node->FRight;
  const int l = left->FDataType;
  const int r = right->FDataType;
  const tCANOp op = Node->FOperator;
  if (IsNumeric(l) && IsNumeric(r)) {
    Node->FDataType = host::ftFloat;
  } else if (l == host::ftString && r == host::ftString && op == canADD) {
    Node->FDataType = host::ftString;
  } else if (IsTemporal(l) && IsNumeric(r) && op == canADD) {
    Node->FDataType = host::ftDateTime;
  } else if (IsTemporal(l) && IsNumeric(r) && op == canSUB) {
    Node->FDataType = l;
  } else if (IsTemporal(l) && IsTemporal(r) && op == canSUB) {
    Node->FDataType = host::ftFloat;
  } else if (l == host::ftString && IsTemporal(r) && op == canSUB) {
    // The text is retyped to the right side's type, so the writer converts it as a date or time
    // rather than writing a string.
    left->FDataType = r;
    Node->FDataType = host::ftFloat;
  } else if (l == host::ftString && left->FKind == enConst && IsNumeric(r)) {
    // A date written as text, shifted by a number of days.
    left->FDataType = host::ftDateTime;
    // For example, '2020-01-31' + 1 is a date-time. The same text times 2 becomes a float.
    Node->FDataType = (op == canADD || op == canSUB) ? host::ftDateTime : host::ftFloat;
  } else {
    Error(host::SExprTypeMis);
  }
}

// Only ParseExpr and ParseArgList count nesting. Every "(" passes through one of them, so
// MaxNesting bounds the recursion of the whole grammar.
TExprNode* TExprParser::ParseExpr() {
  NestingGuard guard(FNesting);
  if (FNesting > MaxNesting) ErrorTooDeep();
  TExprNode* left = ParseExpr2();
  // The loop builds a chain that leans left: "a OR b OR c" becomes OR(OR(a, b), c). PutSpine
  // writes that shape without recursing.
  while (TokenSymbolIs("OR")) {
    NextToken();
    TExprNode* right = ParseExpr2();
    TExprNode* node = NewOperator(canOR, left, right);
    node->FDataType = host::ftBoolean;
    GetScopeKind(node, left, right);
    left = node;
  }
  return left;
}

TExprNode* TExprParser::ParseExpr2() {
  TExprNode* left = ParseExpr3();
  while (TokenSymbolIs("AND")) {
    NextToken();
    TExprNode* right = ParseExpr3();
    TExprNode* node = NewOperator(canAND, left, right);
    node->FDataType = host::ftBoolean;
    GetScopeKind(node, left, right);
    left = node;
  }
  return left;
}

TExprNode* TExprParser::ParseExpr3() {
  if (TokenSymbolIs("NOT")) {
    NextToken();
    // NOT covers one comparison only: "NOT a = 1 AND b = 2" means (NOT a = 1) AND b = 2.
    TExprNode* operand = ParseExpr4();
    TExprNode* node = NewOperator(canNOT, operand, nullptr);
    node->FDataType = host::ftBoolean;
    GetScopeKind(node, operand, nullptr);
    return node;
  }
  return ParseExpr4();
}

TExprNode* TExprParser::ParseExpr4() {
  TExprNode* left;
  // A field check may leave out its field ("> 5"): the field is the one the check belongs to.
  if (FParserOptions.Contains(poFieldNameGiven) && IsRelOp(FToken))
    left = NewFieldNode(FFieldName);
  else
    left = ParseExpr5();

  // The current token decides the comparison. With none, the operand stands alone, such as a
  // Boolean field or a parenthesised condition.
  tCANOp op;
  switch (FToken) {
    case etEQ: op = canEQ; break;
    case etNE: op = canNE; break;
    case etGE: op = canGE; break;
    case etLE: op = canLE; break;
    case etGT: op = canGT; break;
    case etLT: op = canLT; break;
    case etLIKE: op = canLIKE; break;
    case etISNULL: op = canISBLANK; break;
    case etISNOTNULL: op = canNOTBLANK; break;
    case etIN: op = canIN; break;
    default: return left;
  }
  NextToken();

  TExprNode* node;
  // IS NULL and IS NOT NULL take no right operand and no type check.
  if (op == canISBLANK || op == canNOTBLANK) {
    node = NewOperator(op, left, nullptr);
    GetScopeKind(node, left, nullptr);
  } else if (op == canIN) {
    // The list must open with "(" and may not be empty. The left operand is linked before the
    // elements are parsed into FArgs.
    if (FToken != etLParen) ErrorToken(host::SExprNoLParen);
    NextToken();
    if (FToken == etRParen) Error(host::SExprEmptyInList);
    node = NewOperator(canIN, left, nullptr);
    ParseArgList(node, false);
    TypeCheckIn(node);
  } else {
    // The right side is parsed below the comparison level, so comparisons do not chain.
    TExprNode* right = ParseExpr5();
    node = NewOperator(op, left, right);
    TypeCheckComparison(node);
  }
  node->FDataType = host::ftBoolean;
  return node;
}

// The operands of a comparison: a constant takes the type of the field it is compared with,
// binary values compare with nothing (LIKE on a BLOB reads it as text), and text facing a
// date, time or date-time becomes that type.
void TExprParser::TypeCheckComparison(TExprNode* Node) {
  TExprNode* left = Node->FLeft;
  TExprNode* right = Node->FRight;
  // A constant compared with a field takes the field's type and size. For example, in Qty = '5'
  // the '5' becomes an integer constant.
  if (left->FKind == enField && right->FKind == enConst) {
    right->FDataType = left->FDataType;
    right->FDataSize = left->FDataSize;
  } else if (right->FKind == enField && left->FKind == enConst) {
    left->FDataType = right->FDataType;
    left->FDataSize = right->FDataSize;
  }
  auto isBinary = [](int t) { return t == host::ftBytes || t == host::ftBlob; };
  // LIKE on a BLOB reads it as text, so its pattern stays a string. Any other use of ftBytes or
  // ftBlob is a type mismatch.
  if (Node->FOperator == canLIKE && left->FDataType == host::ftBlob) {
    if (right->FKind == enConst) right->FDataType = host::ftString;
  } else if (isBinary(left->FDataType) || isBinary(right->FDataType)) {
    Error(host::SExprTypeMis);
  }
  // Text facing a temporal value becomes that type. This also covers text compared with a temporal
  // expression that is not a field.
  if (left->FDataType == host::ftString && IsTemporal(right->FDataType))
    left->FDataType = right->FDataType;
  else if (right->FDataType == host::ftString && IsTemporal(left->FDataType))
    right->FDataType = left->FDataType;
  GetScopeKind(Node, left, right);
}

TExprNode* TExprParser::ParseExpr5() {
  TExprNode* left = ParseExpr6();
  while (FToken == etADD || FToken == etSUB) {
    // Arithmetic exists only under poExtSyntax. Without it, "a + 1" fails at the "+".
    if (!FParserOptions.Contains(poExtSyntax)) Error(SExprNoArith);
    const tCANOp op = FToken == etADD ? canADD : canSUB;
    NextToken();
    TExprNode* right = ParseExpr6();
    TExprNode* node = NewOperator(op, left, right);
    TypeCheckArithOp(node);
    GetScopeKind(node, left, right);
    left = node;
  }
  return left;
}

TExprNode* TExprParser::ParseExpr6() {
  TExprNode* left = ParseExpr7();
  while (FToken == etMUL || FToken == etDIV) {
    if (!FParserOptions.Contains(poExtSyntax)) Error(SExprNoArith);
    const tCANOp op = FToken == etMUL ? canMUL : canDIV;
    NextToken();
    TExprNode* right = ParseExpr7();
    TExprNode* node = NewOperator(op, left, right);
    TypeCheckArithOp(node);
    GetScopeKind(node, left, right);
    left = node;
  }
  return left;
}

// IN: a date, time or date-time on the left types every element.
void TExprParser::TypeCheckIn(TExprNode* Node) {
  // Elements facing a temporal value are retyped, so quoted dates in the list are converted as
  // dates.
  if (IsTemporal(Node->FLeft->FDataType)) {
    for (TExprNode* arg : Node->FArgs) arg->FDataType = Node->FLeft->FDataType;
  } else if (Node->FLeft->FDataType == host::ftLargeint) {
    // Whole numbers facing a 64-bit field are written as 64-bit integers: as doubles they
    // would lose the digits beyond 2^53. Other elements keep their own type.
    for (TExprNode* arg : Node->FArgs) {
      std::int64_t value = 0;
      // Only constants whose value is text that parses as a 64-bit integer are retyped, such as
      // 9007199254740993. An element like 1.5 fails the parse and keeps its own type.
      if (arg->FKind == enConst && host::VarIsStr(arg->FData) && host::TryStrToInt64(arg->FData.RawText(), value))
        arg->FDataType = host::ftLargeint;
    }
  }
  GetScopeKindOfArgs(Node, true);
}

// Elements of an IN list or arguments of a function, after the "(": full expressions
// separated by "," and closed by ")".
void TExprParser::ParseArgList(TExprNode* Node, bool AllowEmpty) {
  // Each element is a full expression and counts one level of nesting. AllowEmpty lets a function
  // close at once with "()".
  NestingGuard guard(FNesting);
  if (FNesting > MaxNesting) ErrorTooDeep();
  if (AllowEmpty && FToken == etRParen) {
    NextToken();
    return;
  }
  for (;;) {
    AddArg(Node, ParseExpr());
    if (FToken == etComma) {
      NextToken();
      // A comma followed by the end of the text is reported as a missing ")".
      if (FToken == etEnd) ErrorToken(host::SExprNoRParen);
      continue;
    }
    if (FToken == etRParen) {
      NextToken();
      return;
    }
    ErrorToken(host::SExprNoRParenOrComma);
  }
}

void TExprParser::AddArg(TExprNode* Node, TExprNode* Arg) { Node->FArgs.push_back(Arg); }

// A function call, from its name (the current token) to its ")".
TExprNode* TExprParser::ParseFunction() {
  // The current token is the name. The first NextToken consumes the "(", which NextNonBlankIs
  // already confirmed, and the second reads the first argument's token.
  TExprNode* node = NewFunctionNode();
  NextToken();  // the "("
  NextToken();
  // "COUNT(*)" takes the star in place of arguments. The node is renamed so TypeFunction knows it.
  if (TypeFunctionStar(node)) {
    NextToken();
    if (FToken != etRParen) ErrorToken(host::SExprNoRParen);
    NextToken();
  } else {
    ParseArgList(node, true);
  }
  TypeFunction(node);
  return node;
}

TExprNode* TExprParser::NewFunctionNode() {
  return FFilter->NewNode(enFunc, canNOTDEFINED, Variant(host::UpperCase(FTokenString)), nullptr, nullptr);
}

// "COUNT" followed by "*" is COUNT(*).
bool TExprParser::TypeFunctionStar(TExprNode* Node) {
  // The node's name was stored in upper case, so "count(*)" matches as well.
  if (FToken != etMUL || Node->FData.AsString() != "COUNT") return false;
  Node->FData = Variant("COUNT(*)");
  return true;
}

// The arity, result type and scope of a function.
void TExprParser::TypeFunction(TExprNode* node) {
  const std::string Name = node->FData.AsString();
  // Only COUNT(*) and GETDATE may go without arguments. Any other call written as "()" is a type
  // mismatch.
  if (node->FArgs.empty() && Name != "COUNT(*)" && Name != "GETDATE") Error(host::SExprTypeMis);
  GetScopeKindOfArgs(node, false);
  if (Name == "SUM" || Name == "AVG") {
    node->FDataType = host::ftFloat;
    node->FScopeKind = skAgg;
  } else if (Name == "MIN" || Name == "MAX") {
    // MIN and MAX take the type of their first argument. The check above guarantees that the
    // argument exists.
    node->FDataType = node->FArgs.front()->FDataType;
    node->FScopeKind = skAgg;
  } else if (Name == "COUNT" || Name == "COUNT(*)") {
    node->FDataType = host::ftInteger;
    node->FScopeKind = skAgg;
  } else if (Name == "YEAR" || Name == "MONTH" || Name == "DAY" || Name == "HOUR" || Name == "MINUTE" ||
             Name == "SECOND") {
    node->FDataType = host::ftInteger;
  } else if (Name == "GETDATE") {
    node->FDataType = host::ftDateTime;
    node->FScopeKind = skConst;
  } else if (Name == "DATE") {
    node->FDataType = host::ftDate;
  } else if (Name == "TIME") {
    node->FDataType = host::ftTime;
  } else {
    // Every other name in kFunctionNames, such as UPPER, TRIM or SUBSTRING, is typed ftString.
    node->FDataType = host::ftString;
  }
}

TExprNode* TExprParser::ParseExpr7() {
  switch (FToken) {
    case etSymbol: {
      // A symbol is a call only under poExtSyntax, with "(" next and a known name. Otherwise it is
      // NULL, a truth word or a field.
      if (FParserOptions.Contains(poExtSyntax) && NextNonBlankIs('(') && IsFunctionName(FTokenString))
        return ParseFunction();
      TExprNode* node = NewSymbolNode();
      NextToken();
      return node;
    }
    case etName: {
      TExprNode* node = NewFieldNode(FTokenString);
      NextToken();
      return node;
    }
    case etLiteral: {
      TExprNode* node = NewLiteralNode();
      NextToken();
      return node;
    }
    case etLParen: {
      NextToken();
      TExprNode* node = ParseExpr();
      // A parenthesised expression goes back to the top of the grammar, so it counts one more
      // level of nesting.
      if (FToken != etRParen) ErrorToken(host::SExprNoRParen);
      NextToken();
      return node;
    }
    default:
      // Any other token cannot start an operand, such as ")" or an operator in "a = * 2", and is
      // reported by its text.
      ErrorToken(host::SExprExpected);
  }
}

}  // namespace kx
