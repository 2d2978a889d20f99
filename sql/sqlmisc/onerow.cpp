// KxChangesAtMostOneRow: whether a write statement's text alone proves that it changes at most
// one row, so that a statement that changed none needs nothing undone.
//
// Only forms whose answer is certain are recognised; everything else answers false (the caller
// then guards the statement as if it could change many rows):
//   INSERT INTO t [(columns)] VALUES (values)        one row, or an error
//   UPDATE t SET ... WHERE c1 AND c2 AND ...         when the conjuncts hold "k = param" (or
//   DELETE FROM t WHERE c1 AND c2 AND ...            "param = k") for every primary-key column k
// Conjuncts only narrow what the key equalities already pin down to one row, so any others may
// follow (NOT binds tighter than AND). Comments, several statements, OR, BETWEEN, ORDER BY,
// LIMIT, RETURNING and the like at
// the top level of the condition, aliases and multi-table forms all answer false.
#include <algorithm>
#include <cctype>
#include <set>

#include "platform/rtl/strings.h"
#include "sql/sqlmisc.h"

namespace kx {

namespace {

enum class TTok { Word, Name, Param, Text, Punct };

struct TToken {
  TTok Kind;
  std::string Text;  // words upper-cased; quoted names without their quotes
};

bool IdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// False for text this reader does not take apart with certainty (comments, open quotes).
bool Tokenize(std::string_view s, std::vector<TToken>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if ((c == '-' && i + 1 < s.size() && s[i + 1] == '-') || (c == '/' && i + 1 < s.size() && s[i + 1] == '*')) {
      return false;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      std::string text;
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return false;
        if (s[j] == close) {
          if (j + 1 < s.size() && s[j + 1] == close && close != ']') {
            text += close;
            ++j;
            continue;
          }
          break;
        }
        text += s[j];
      }
      out.push_back({c == '\'' ? TTok::Text : TTok::Name, text});
      i = j + 1;
    } else if (c == ':' && i + 1 < s.size() && IdentChar(static_cast<unsigned char>(s[i + 1]))) {
      std::size_t j = i + 1;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({TTok::Param, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == '?') {
      out.push_back({TTok::Param, "?"});
      ++i;
    } else if (IdentChar(c)) {
      std::size_t j = i;
      while (j < s.size() && IdentChar(static_cast<unsigned char>(s[j]))) ++j;
      const std::string word(s.substr(i, j - i));
      // A word is a name too; keywords are compared upper-cased, names as written.
      out.push_back({std::isdigit(c) ? TTok::Punct : TTok::Word, word});
      i = j;
    } else {
      std::size_t n = 1;
      if (i + 1 < s.size()) {
        const std::string_view two = s.substr(i, 2);
        if (two == "<=" || two == ">=" || two == "<>" || two == "!=" || two == "::" || two == "||") n = 2;
      }
      out.push_back({TTok::Punct, std::string(s.substr(i, n))});
      i += n;
    }
  }
  // One statement: a closing ";" may end it, nothing may follow.
  if (!out.empty() && out.back().Kind == TTok::Punct && out.back().Text == ";") out.pop_back();
  return std::none_of(out.begin(), out.end(), [](const TToken& t) { return t.Kind == TTok::Punct && t.Text == ";"; });
}

bool IsWord(const TToken& t, const char* Keyword) { return t.Kind == TTok::Word && host::SameText(t.Text, Keyword); }
bool IsPunct(const TToken& t, const char* Text) { return t.Kind == TTok::Punct && t.Text == Text; }
bool IsNameToken(const TToken& t) { return t.Kind == TTok::Word || t.Kind == TTok::Name; }

// A [schema.]table name at k; k moves past it.
bool ReadTable(const std::vector<TToken>& t, std::size_t& k, std::string& Schema, std::string& Table) {
  if (k >= t.size() || !IsNameToken(t[k])) return false;
  Table = t[k++].Text;
  if (k + 1 < t.size() && IsPunct(t[k], ".") && IsNameToken(t[k + 1])) {
    Schema = Table;
    Table = t[k + 1].Text;
    k += 2;
  }
  return true;
}

// Index past the parenthesised group that opens at k; t.size() + 1 when it never closes.
std::size_t PastGroup(const std::vector<TToken>& t, std::size_t k) {
  int depth = 0;
  for (; k < t.size(); ++k) {
    if (IsPunct(t[k], "(")) ++depth;
    if (IsPunct(t[k], ")") && --depth == 0) return k + 1;
  }
  return t.size() + 1;
}

}  // namespace

bool KxChangesAtMostOneRow(std::string_view SQL, const TKxKeyColumnsLookup& KeyColumns) {
  std::vector<TToken> t;
  if (!Tokenize(SQL, t) || t.empty()) return false;
  std::size_t k = 0;
  std::string schema;
  std::string table;
  if (IsWord(t[0], "INSERT")) {
    k = 1;
    if (k >= t.size() || !IsWord(t[k++], "INTO") || !ReadTable(t, k, schema, table)) return false;
    if (k < t.size() && IsPunct(t[k], "(")) k = PastGroup(t, k);
    if (k >= t.size() || !IsWord(t[k++], "VALUES")) return false;
    if (k >= t.size() || !IsPunct(t[k], "(")) return false;
    return PastGroup(t, k) == t.size();
  }
  if (IsWord(t[0], "UPDATE")) {
    k = 1;
    if (!ReadTable(t, k, schema, table) || k >= t.size() || !IsWord(t[k], "SET")) return false;
  } else if (IsWord(t[0], "DELETE")) {
    k = 1;
    if (k >= t.size() || !IsWord(t[k++], "FROM") || !ReadTable(t, k, schema, table) || k >= t.size() ||
        !IsWord(t[k], "WHERE")) {
      return false;
    }
  } else {
    return false;
  }
  // Find the WHERE at the top level; the condition runs from there to the end.
  int depth = 0;
  std::size_t where = t.size();
  for (; k < t.size(); ++k) {
    if (IsPunct(t[k], "(")) ++depth;
    if (IsPunct(t[k], ")")) --depth;
    if (depth == 0 && IsWord(t[k], "WHERE")) {
      where = k;
      break;
    }
  }
  if (where == t.size()) return false;
  // The conjuncts at the top level, and the columns they set equal to a parameter.
  std::set<std::string> pinned;
  std::vector<const TToken*> conjunct;
  auto closeConjunct = [&] {
    // column = param or param = column, the column possibly qualified by the table.
    std::vector<const TToken*> c = conjunct;
    conjunct.clear();
    if (c.size() == 5 && IsNameToken(*c[0]) && IsPunct(*c[1], ".") && IsNameToken(*c[2])) {
      if (!host::SameText(c[0]->Text, table)) return;
      c.erase(c.begin(), c.begin() + 2);
    } else if (c.size() == 5 && IsNameToken(*c[2]) && IsPunct(*c[3], ".") && IsNameToken(*c[4])) {
      if (!host::SameText(c[2]->Text, table)) return;
      c.erase(c.begin() + 2, c.begin() + 4);
    }
    if (c.size() != 3 || !IsPunct(*c[1], "=")) return;
    if (IsNameToken(*c[0]) && c[2]->Kind == TTok::Param) pinned.insert(host::UpperCase(c[0]->Text));
    if (IsNameToken(*c[2]) && c[0]->Kind == TTok::Param) pinned.insert(host::UpperCase(c[2]->Text));
  };
  depth = 0;
  for (k = where + 1; k < t.size(); ++k) {
    if (IsPunct(t[k], "(")) ++depth;
    if (IsPunct(t[k], ")") && --depth < 0) return false;
    if (depth == 0 && t[k].Kind == TTok::Word) {
      static const char* const kWidening[] = {"OR",     "BETWEEN", "ORDER",  "LIMIT", "RETURNING",
                                              "GROUP",  "UNION",   "HAVING", "OFFSET", "FETCH", "CURRENT"};
      for (const char* word : kWidening) {
        if (IsWord(t[k], word)) return false;
      }
      if (IsWord(t[k], "AND")) {
        closeConjunct();
        continue;
      }
    }
    conjunct.push_back(&t[k]);
  }
  if (depth != 0) return false;
  closeConjunct();
  const std::vector<std::string> key = KeyColumns(schema, table);
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(),
                     [&](const std::string& column) { return pinned.count(host::UpperCase(column)) > 0; });
}

}  // namespace kx
