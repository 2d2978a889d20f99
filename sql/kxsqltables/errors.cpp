// The SQL error classes: an ODBC failure with the handle's diagnostic records, and the
// installer failures (collected from SQLInstallerError or found by the package itself).
//
// Every message ends with the context suffix of moreErrInfo and never with a line break,
// blank or full stop of the driver's text before it.
#include <cstring>
#include <array>
#include <vector>

#include <odbcinst.h>

#include "common/kxconst.h"
#include "sql/kxsqlconst.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "sql/kxsqltables.h"

namespace kx {
namespace {

// Removes every trailing character that is a line feed, carriage return, blank or full stop, in
// any mix; for example "Table not found.\r\n" becomes "Table not found". An empty string stays
// empty.
void StripTrailing(std::string& message) {
  while (!message.empty()) {
    const char c = message.back();
    if (c != '\n' && c != '\r' && c != ' ' && c != '.') break;
    message.pop_back();
  }
}

// Scans the lines in order and compares them exactly, case included. The first occurrence keeps
// its place, and later copies are dropped.
void AddDistinct(std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return;
  lines.push_back(line);
}

// Puts CRLF only between lines, never after the last one. An empty vector yields an empty string,
// which the callers replace with a generic message.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    if (!text.empty()) text += "\r\n";
    text += l;
  }
  return text;
}

// A NUL-terminated text of at most `capacity` bytes, without a cut-off UTF-8 sequence.
std::string BufferText(const char* buffer, std::size_t capacity) {
  // strnlen stops at `capacity` when the buffer holds no NUL, so a full buffer is read to its end
  // and no further.
  std::string_view text(buffer, ::strnlen(buffer, capacity));
  return std::string(text.substr(0, Utf8CompleteLength(text)));
}

}  // namespace

TKxSqlError::TKxSqlError(EKxDBEngineError* owner, std::string_view message, std::int32_t nativeError,
                         std::string_view sqlState)
    : TKxDBError(owner, nativeError, message), FSqlState(sqlState) {}

// Copies through the copy constructor, so the clone keeps FSqlState along with the base fields.
std::unique_ptr<TKxDBError> TKxSqlError::CloneEntry() const { return std::unique_ptr<TKxDBError>(new TKxSqlError(*this)); }

// A null handle has no diagnostics, so the message is built from the return code alone. Otherwise
// records 1, 2, … are read until the driver reports no more, rejects the handle or fails.
EKxSqlEngineError::EKxSqlEngineError(host::TComponent* owner, SQLHANDLE handle, std::int16_t handleType,
                                     std::int16_t errorCode)
    : EKxDBEngineError(owner), FErrorCode(errorCode) {
  std::string message;
  if (handle == SQL_NULL_HANDLE) {
    message = host::Format(SKxODBCError.Text(), {host::FormatArg(errorCode)});
  } else {
    std::vector<std::string> lines;
    // One 4096-byte buffer serves every record. Text longer than that still comes back as a
    // success with info, and BufferText caps it at the buffer's size.
    std::vector<char> text(4096);
    for (SQLSMALLINT record = 1;; ++record) {
      // Five SQLSTATE characters plus a NUL. The array is zeroed so a record without a state gives
      // an empty string.
      std::array<SQLCHAR, 6> state{};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      // Cleared so a call that writes no text cannot leave the previous record's text to be read
      // again.
      text[0] = '\0';
      const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state.data(), &native,
                                         reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                                         &length);
      if (rc == SQL_INVALID_HANDLE) {
        lines.push_back(host::Format(SKxODBCInvalidHandle.Text(), {host::FormatArg(handleType), host::FormatArg(handle)}));
        break;
      }
      if (rc == SQL_NO_DATA) break;
      // SQL_SUCCEEDED accepts SQL_SUCCESS_WITH_INFO, so a truncated record is still used.
      if (!SQL_SUCCEEDED(rc)) {
        lines.push_back(host::Format(SKxODBCUnknownErrorFromSqlGetDiagRec.Text(), {host::FormatArg(rc)}));
        break;
      }
      const std::string line = BufferText(text.data(), text.size());
      // Each record becomes its own entry, duplicates included, in the driver's code page. Only
      // the message lines are converted and deduplicated.
      new TKxSqlError(this, line, native, BufferText(reinterpret_cast<const char*>(state.data()), 5));
      AddDistinct(lines, host::FromSystemCodePage(line));
    }
    message = Join(lines);
    // Stripped before the suffix is added, so the suffix stays the last text. If every record was
    // empty or only punctuation, the generic message is used instead.
    StripTrailing(message);
    if (message.empty()) message = host::Format(SKxODBCError.Text(), {host::FormatArg(errorCode)});
  }
  SetMessage(message + moreErrInfo(errorCode, owner));
}

std::string EKxSqlEngineError::FirstSqlState() const {
  if (GetErrorCount() == 0) return {};
  auto* entry = dynamic_cast<const TKxSqlError*>(&GetErrors(0));
  return entry != nullptr ? entry->GetSqlState() : std::string();
}

// SQLSTATE class "08" is the connection-exception class. rfind with position 0 is a prefix test,
// and any entry with that class is enough.
bool EKxSqlEngineError::IsConnectionLoss() const {
  for (int i = 0; i < GetErrorCount(); ++i) {
    auto* entry = dynamic_cast<const TKxSqlError*>(&GetErrors(i));
    if (entry != nullptr && entry->GetSqlState().rfind("08", 0) == 0) return true;
  }
  return false;
}

// Guarded so that repeated calls add the prefix line only once.
void EKxSqlEngineError::SetCommitOutcomeUnknown() {
  if (FCommitOutcomeUnknown) return;
  FCommitOutcomeUnknown = true;
  SetMessage(SKxCommitOutcomeUnknown.Text() + "\r\n" + Message());
}

std::unique_ptr<host::Exception> EKxSqlEngineError::Clone() const { return std::make_unique<EKxSqlEngineError>(*this); }
// Throws a copy by value, so the thrown object keeps this object's dynamic type.
void EKxSqlEngineError::Raise() const { throw EKxSqlEngineError(*this); }

// Installer errors are read from record 1 upward until SQLInstallerError stops succeeding. Each
// record becomes an entry carrying the installer's error code.
EKxSqlInstallerEngineError::EKxSqlInstallerEngineError(host::TComponent* owner)
    : EKxDbAdminEngineError(owner, dbmeLocalSql) {
  std::vector<std::string> lines;
  RETCODE rc = SQL_NO_DATA;
  std::vector<char> text(4096);
  for (WORD i = 1;; ++i) {
    DWORD code = 0;
    WORD length = 0;
    text[0] = '\0';
    rc = SQLInstallerError(i, &code, text.data(), static_cast<WORD>(text.size()), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    const std::string line = BufferText(text.data(), text.size());
    new TKxDBError(this, static_cast<std::int32_t>(code), std::string_view(line));
    // Installer lines are trimmed before deduplication, unlike the ODBC lines.
    AddDistinct(lines, host::Trim(host::FromSystemCodePage(line)));
  }
  // SQL_NO_DATA is the normal end of the records. Any other failing return code is reported as a
  // line of its own.
  if (rc != SQL_NO_DATA)
    lines.push_back(host::Format(SKxODBCUnknownErrorFromSQLInstallerError.Text(), {host::FormatArg(rc)}));
  std::string message = Join(lines);
  if (message.empty()) message = SKxODBCInstallerError.Text();
  message += moreErrInfo(rc, owner);
  StripTrailing(message);
  SetMessage(message);
}

// Collects no installer records; the integer is ignored. The derived class uses this constructor
// and supplies its own entry and message.
EKxSqlInstallerEngineError::EKxSqlInstallerEngineError(host::TComponent* owner, std::int32_t /*unused*/)
    : EKxDbAdminEngineError(owner, dbmeLocalSql) {}

std::unique_ptr<host::Exception> EKxSqlInstallerEngineError::Clone() const {
  return std::make_unique<EKxSqlInstallerEngineError>(*this);
}
void EKxSqlInstallerEngineError::Raise() const { throw EKxSqlInstallerEngineError(*this); }

EKxOwnSqlInstallerEngineError::EKxOwnSqlInstallerEngineError(host::TComponent* owner, const std::string& message,
                                                             std::int32_t errorCode)
    : EKxSqlInstallerEngineError(owner, errorCode) {
  // Converted to the system code page so the entry's text is encoded like the entries made from
  // driver and installer records.
  const std::string engineText = host::ToSystemCodePage(message);
  new TKxDBError(this, errorCode, std::string_view(engineText));
  // Narrowed to 16 bits for moreErrInfo; 70000, for example, becomes 4464.
  const std::int16_t code = static_cast<std::int16_t>(errorCode);
  std::string text = (Message().empty() ? SKxODBCInstallerError.Text() : message) + moreErrInfo(code, owner);
  StripTrailing(text);
  SetMessage(text);
}

std::unique_ptr<host::Exception> EKxOwnSqlInstallerEngineError::Clone() const {
  return std::make_unique<EKxOwnSqlInstallerEngineError>(*this);
}
void EKxOwnSqlInstallerEngineError::Raise() const { throw EKxOwnSqlInstallerEngineError(*this); }

}  // namespace kx
