// DetermineWhereClause: where the condition of a simple SELECT's WHERE clause lies in its text.
//
// The text is read as tokens separated by blanks, commas and semicolons outside single quotes
// and parentheses; a quoted text or a parenthesised expression is one token however many
// blanks it holds. Only ASCII characters delimit, so a UTF-8 character is never split.
#include <cctype>

#include "sql/sqlmisc.h"

namespace kx {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

class TTokenReader {
 public:
  explicit TTokenReader(std::string_view Text) : FText(Text) {}
  // The next token in upper case with its first and last positions (from 1); false at the end.
  bool Next(std::string& Token, int& First, int& Last) {
    while (FAt < FText.size() && IsSeparator(FText[FAt])) ++FAt;
    if (FAt >= FText.size()) return false;
    const std::size_t start = FAt;
    bool quoted = false;
    int depth = 0;
    for (; FAt < FText.size(); ++FAt) {
      const char c = FText[FAt];
      if (c == '\'') {
        quoted = !quoted;
      } else if (!quoted && c == '(') {
        ++depth;
      } else if (!quoted && c == ')') {
        if (depth > 0) --depth;
      } else if (!quoted && depth == 0 && IsSeparator(c)) {
        break;
      }
    }
    Token.clear();
    for (std::size_t i = start; i < FAt; ++i) {
      Token += static_cast<char>(std::toupper(static_cast<unsigned char>(FText[i])));
    }
    First = static_cast<int>(start) + 1;
    Last = static_cast<int>(FAt);
    if (Token == "UNION") FUnion = true;
    return true;
  }
  bool SawUnion() const { return FUnion; }

 private:
  std::string_view FText;
  std::size_t FAt = 0;
  bool FUnion = false;
};

}  // namespace

bool DetermineWhereClause(std::string_view SQL, int& StartPos, int& EndPos) {
  StartPos = EndPos = -1;
  TTokenReader reader(SQL);
  std::string token;
  int first = 0;
  int last = 0;
  if (!reader.Next(token, first, last) || token != "SELECT") return false;
  bool more = reader.Next(token, first, last);
  while (more && token != "WHERE" && !reader.SawUnion()) more = reader.Next(token, first, last);
  if (more && token == "WHERE" && !reader.SawUnion() && reader.Next(token, first, last)) {
    StartPos = first;
    while (token != "ORDER" && token != "GROUP" && token != "HAVING" && !reader.SawUnion()) {
      EndPos = last;
      if (!reader.Next(token, first, last)) break;
    }
  }
  while (reader.Next(token, first, last)) {
  }
  if (reader.SawUnion()) {
    StartPos = EndPos = -1;
    return false;
  }
  if (StartPos == -1 || EndPos == -1) StartPos = EndPos = -1;
  return true;
}

}  // namespace kx
