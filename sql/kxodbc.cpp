// The call layer's helpers and the context suffix of SQL error messages.
#include "sql/kxodbc.h"

#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables.h"
#include "platform/rtl/application.h"
#include "platform/rtl/strings.h"
#include "sql/kxsqltables.h"

namespace kx {

const char* const SQL_Data_Type[13] = {"Unknown", "Char", "Numeric", "Decimal", "Integer", "SQLSMALLINT", "Float",
                                       "Real",    "Double", "Datetime", "_10",    "_11",     "Varchar"};

// This returns an empty string for every code, so in moreErrInfo it adds nothing after the leading
// ". ".
std::string errDescript(std::int16_t /*code*/) { return {}; }

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  // The usual UTF-8 lengths apply: one byte below 0x80, two below 0x800, three below 0x10000, else
  // four; U+00E9 gives C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Chars holds NUL-terminated entries ended by an empty one; each entry becomes a line, and a last
// entry with no closing NUL is not added.
void CharSetToList(std::u16string_view Chars, host::TStrings* List) {
  List->Clear();
  std::string line;
  for (std::size_t i = 0; i < Chars.size(); ++i) {
    const char16_t c = Chars[i];
    if (c == 0) {
      List->Add(line);
      line.clear();
      if (i + 1 < Chars.size() && Chars[i + 1] == 0) break;
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < Chars.size() && Chars[i + 1] >= 0xDC00 && Chars[i + 1] < 0xE000) {
      // A high and low surrogate combine into one code point: D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      AppendUtf8(line, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Chars[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate with no partner after it becomes U+FFFD.
      AppendUtf8(line, 0xFFFD);
    } else {
      AppendUtf8(line, c);
    }
  }
}

SQLStateString GetSQLStateOf(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  // Five characters of state plus a NUL; the zero fill leaves an empty state if nothing is
  // written.
  SQLCHAR state[6] = {};
  SQLCHAR message[254];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // A long message comes back truncated, as information: the state is whole all the same.
  const SQLRETURN rc = SQLGetDiagRec(HandleType, Handle, 1, state, &native, message, sizeof message, &length);
  // With no diagnostic record, or when the call fails, the state is empty.
  if (!SQL_SUCCEEDED(rc)) return {};
  return std::string(reinterpret_cast<const char*>(state), ::strnlen(reinterpret_cast<const char*>(state), 5));
}

// Returns the length of Text without an incomplete UTF-8 sequence at its end; for 'a' E2 82 the
// lead E2 needs 3 bytes but has 2, so the result is 1.
std::size_t Utf8CompleteLength(std::string_view Text) noexcept {
  std::size_t n = Text.size();
  // Step back over continuation bytes to the lead byte of the last sequence.
  std::size_t lead = n;
  while (lead > 0 && (static_cast<unsigned char>(Text[lead - 1]) & 0xC0) == 0x80 && n - lead < 3) --lead;
  // Text made up only of continuation bytes is returned whole.
  if (lead == 0) return n;
  const unsigned char c = static_cast<unsigned char>(Text[lead - 1]);
  std::size_t need = 1;
  if (c >= 0xF0) need = 4;
  else if (c >= 0xE0) need = 3;
  else if (c >= 0xC0) need = 2;
  else return n;  // ASCII (or a stray continuation run): nothing to cut
  return (n - (lead - 1) < need) ? lead - 1 : n;
}

namespace {

// Whether a component is a dataset that works with Database.
bool UsesDatabase(host::TComponent* component, TKxSqlDatabase* database) {
  auto* link = dynamic_cast<IKxDataSetLink*>(component);
  return link != nullptr && link->GetDatabase() == database;
}

// Depth first from the last child to the first, not descending into datasets.
host::TComponent* FindUserOf(host::TComponent* root, TKxSqlDatabase* database) {
  // Children are searched from the last to the first, and the first match ends the search.
  for (int i = root->ComponentCount() - 1; i >= 0; --i) {
    host::TComponent* child = root->Components(i);
    if (UsesDatabase(child, database)) return child;
    // A dataset for another database is not searched below.
    if (dynamic_cast<IKxDataSetLink*>(child) != nullptr) continue;
    if (host::TComponent* found = FindUserOf(child, database)) return found;
  }
  return nullptr;
}

std::string Describe(host::TComponent* component) {
  std::string text;
  // A named session is described first, and the component's own name follows it.
  if (auto* session = dynamic_cast<TKxSqlSession*>(component); session != nullptr && !session->GetSessionName().empty())
    text = host::Format(SErrSessionName.Text(), {host::FormatArg(session->GetSessionName())});
  if (component == nullptr) return text;
  if (!component->Name().empty()) {
    text += maybePeriod(text) + host::Format(SErrCompName.Text(), {host::FormatArg(component->Name())});
    host::TComponent* owner = component->Owner();
    if (owner != nullptr && !owner->Name().empty())
      text += ", " + host::Format(SErrCompOwnerName.Text(), {host::FormatArg(owner->Name())});
  } else {
    text += maybePeriod(text) + SDynamicallyCreatedNoOwner.Text();
  }
  return text;
}

}  // namespace

std::string moreErrInfo(std::int16_t code, host::TComponent* component) {
  std::string s = ". " + errDescript(code);
  std::string description;
  auto* database = dynamic_cast<TKxSqlDatabase*>(component);
  // A temporary database is described by its first dataset; with none, by the first component
  // found under the application that uses it; after that by itself if it has a name.
  if (database == nullptr || !database->GetTemporary()) {
    description = Describe(component);
  } else if (database->DataSetCount() > 0) {
    description = Describe(database->DataSets(0));
  } else if (host::TComponent* user = FindUserOf(host::Application(), database)) {
    description = Describe(user);
  } else if (!database->Name().empty()) {
    description = Describe(database);
  } else {
    description = SDynamicallyCreatedNoOwner.Text();
  }
  return s + maybePeriod(s) + description;
}

}  // namespace kx
