// Record-manager failures as exceptions: the error entry and exception classes, the message
// composition (extended text, the record manager's description, the component clause), the
// named-database statuses and the checks of sessions, databases and datasets.
#include <array>
#include <string>
#include <utility>

#include "common/kxconst.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/application.h"
#include "platform/rtl/codepage.h"
#include "record/mdxtables.h"

namespace kx {
namespace {

// The extended text is read into a fixed buffer of this size; its last byte is forced to a
// terminator after the call, so the text is cut rather than left unterminated.
constexpr std::uint32_t kExtErrBufferSize = 5120;

// The clause naming component C: its table, its session and its own name.
std::string ComponentClause(host::TComponent* C) {
  // Pieces are joined with maybePeriod as separator, in the order table name, session name, then
  // the component's name and owner; a null C gives an empty clause.
  std::string clause;
  auto append = [&clause](const std::string& piece) {
    clause += maybePeriod(clause);
    clause += piece;
  };
  if (auto* table = dynamic_cast<IKxRcxTable*>(C)) {
    const std::string name = table->GetTableName();
    if (!name.empty()) append(host::Format(SErrTableName.Text(), {host::FormatArg(name)}));
  }
  if (auto* session = dynamic_cast<TKxSession*>(C)) {
    if (!session->GetSessionName().empty()) {
      append(host::Format(SErrSessionName.Text(), {host::FormatArg(session->GetSessionName())}));
    }
  }
  if (C != nullptr) append(nameAndOwnerName(C));
  return clause;
}

// The last table component under Root (lists taken from their last entry, depth first) that
// works through the database called DatabaseName.
host::TComponent* FindTableOf(host::TComponent* Root, const std::string& DatabaseName) {
  // Children are scanned from the last index down, so the last matching table wins. A table
  // component whose database name differs is skipped without searching its own children; any other
  // component is searched recursively.
  for (int i = Root->ComponentCount() - 1; i >= 0; --i) {
    host::TComponent* c = Root->Components(i);
    if (auto* table = dynamic_cast<IKxRcxTable*>(c)) {
      if (host::AnsiSameText(table->GetDatabaseName(), DatabaseName)) return c;
      continue;
    }
    if (host::TComponent* found = FindTableOf(c, DatabaseName)) return found;
  }
  return nullptr;
}

struct DbNamesMessage {
  std::int32_t Status;
  TKxMessage Message;
};

// The statuses are scanned linearly and the first match is used; some statuses share one message.
constexpr std::array<DbNamesMessage, 32> kDbNamesMessages = {{
    {288, SKxDBNamesErrorDictionaryInUse},
    {290, SKxDBNamesErrorDataDictAlreadyExist},
    {348, SKxDBNamesErrorCannotLocateDB},
    {2301, SKxDBNamesErrorCannotLocateDB},
    {878, SKxDBNamesErrorReferTableDoesNotExist},
    {2300, SKxDBNamesErrorNoMoreDBNamesDefined},
    {2302, SKxDBNamesErrorInvalidBufferLenght},
    {2303, SKxDBNamesErrorNotUniqueName},
    {2304, SKxDBNamesErrorInvalidDBType},
    {2305, SKxDBNamesErrorInvalidDDFPath},
    {2306, SKxDBNamesErrorCouldNotUpdateCfg},
    {2307, SKxDBNamesErrorCannotOpenCfg},
    {2308, SKxDBNamesErrorInvalidRIFlag},
    {2309, SKxDBNamesErrorDBInUse},
    {2312, SKxDBNamesErrorBoundDBCanNotShareDataFile},
    {2313, SKxDBNamesErrorBoundDBCanNotShareDDFFile},
    {2314, SKxDBNamesErrorCanNotCreateCfg},
    {2316, SKxDBNamesErrorCanNotCreateCfg},
    {2324, SKxDBNamesErrorDDFNotBound},
    {2325, SKxDBNamesErrorDDFAlreadyBound},
    {2326, SKxDBNamesErrorDDFNotNeedBeBound},
    {2329, SKxDBNamesErrorDataFileNotBound},
    {2330, SKxDBNamesErrorDataFileNotNeedBeBound},
    {2331, SKxDBNamesErrorChangeDictLocationAndName},
    {2332, SKxDBNamesErrorBindAndChangeName},
    {2333, SKxDBNamesErrorUnbindAndChangeName},
    {2335, SKxDBNamesErrorChangeDataLocationAndChangeName},
    {2336, SKxDBNamesErrorChangeDictLocationAndBind},
    {2337, SKxDBNamesErrorChangeDictLocationAndUnbind},
    {2341, SKxDBNamesErrorBindAndChangeDataLocation},
    {2342, SKxDBNamesErrorUnbindAndChangeDataLocation},
    {2343, SKxDBNamesErrorGeneral},
}};

}  // namespace

namespace detail {

// The message of an EKxRcxEngineError from the extended text the record manager gave.
std::string RcxErrorMessage(std::string_view ExtendedText, std::int32_t ErrorCode, host::TComponent* Owner) {
  // Trailing newlines, carriage returns, spaces and periods are stripped so maybePeriod adds
  // exactly one separator; for example "Bad key.\r\n" becomes "Bad key". Empty text falls back to
  // the formatted SKxSQLError with the code.
  std::string message = host::Trim(ExtendedText);
  while (!message.empty()) {
    const char last = message.back();
    if (last != '\n' && last != '\r' && last != ' ' && last != '.') break;
    message.pop_back();
  }
  if (message.empty()) message = host::Format(SKxSQLError.Text(), {host::FormatArg(ErrorCode)});
  return message + maybePeriod(message) + moreErrInfo(ErrorCode, Owner);
}

}  // namespace detail

// ---- Error entry and exception ---------------------------------------------------------------

TKxRcxError::TKxRcxError(EKxDBEngineError* Owner, std::int32_t ErrorCode, std::int32_t NativeError,
                         const char* Message)
    : TKxDBError(Owner, NativeError, Message), FErrorCode(ErrorCode) {}

std::unique_ptr<TKxDBError> TKxRcxError::CloneEntry() const {
  return std::unique_ptr<TKxDBError>(new TKxRcxError(*this));
}

// Codes above -3100 pass through unchanged. Otherwise n = Code + 4999 is shifted by its range:
// -3500 gives n = 1499, returned as 7099; -3700 gives n = 1299, returned as 3099; -3200 gives n =
// 1799, which is in no range and is returned as is.
std::int32_t EKxRcxEngineError::ExtractMadrexErrorCode(std::int32_t Code) {
  if (Code > -3100) return Code;
  const std::int32_t n = Code + 4999;
  if (n >= 1100 && n <= 1199) return n + 900;
  if (n >= 1200 && n <= 1399) return n + 1800;
  if (n >= 1400 && n <= 1499) return n + 5600;
  if (n >= 1500 && n <= 1599) return n + 6500;
  return n;
}

EKxRcxEngineError::EKxRcxEngineError(host::TComponent* Owner, std::int32_t ErrorCode, std::uint32_t SessionHandle,
                                     std::int32_t /*Reserved*/)
    : EKxDBEngineError(Owner), FErrorCode(ErrorCode) {
  const std::int32_t native = ExtractMadrexErrorCode(ErrorCode);
  // The length the call reports is not used; the text ends at the first terminator in the buffer.
  std::array<char, kExtErrBufferSize> buffer{};
  std::uint32_t length = 0;
  VoskGetExtErrStr(SessionHandle, ErrorCode, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &length);
  buffer.back() = '\0';
  // The text is converted out of the system code page for the message, and back into it for the
  // error entry.
  const std::string text = host::Trim(host::FromSystemCodePage(buffer.data()));
  // The entry is created with this exception as its owner, holding both the raw code and the
  // derived native code.
  new TKxRcxError(this, ErrorCode, native, host::ToSystemCodePage(text).c_str());
  SetMessage(detail::RcxErrorMessage(text, ErrorCode, Owner));
}

std::unique_ptr<host::Exception> EKxRcxEngineError::Clone() const {
  return std::make_unique<EKxRcxEngineError>(*this);
}

// A copy is thrown, so the exception caught is an EKxRcxEngineError and not a base-class slice.
void EKxRcxEngineError::Raise() const { throw EKxRcxEngineError(*this); }

// ---- Context -----------------------------------------------------------------------------------

std::string moreErrInfo(std::int32_t Code, host::TComponent* Component) {
  std::string result = errDescript(Code);
  host::TComponent* subject = Component;
  std::string clause;
  // Only a temporary database is replaced by another subject; any other component, including null,
  // is named as given.
  auto* database = dynamic_cast<TKxDatabase*>(Component);
  if (database != nullptr && database->GetTemporary()) {
    // A temporary database stands for the dataset or table that made it.
    if (database->DataSetCount() > 0) {
      subject = database->DataSets(0);
    } else {
      subject = FindTableOf(host::Application(), database->GetDatabaseName());
      if (subject == nullptr && database->Name().empty()) clause = SDynamicallyCreatedNoOwner.Text();
      if (subject == nullptr && !database->Name().empty()) subject = database;
    }
  }
  // With no clause, the result is the record manager's description alone.
  if (clause.empty()) clause = ComponentClause(subject);
  if (clause.empty()) return result;
  return result + maybePeriod(result) + clause;
}

// ---- Checks ------------------------------------------------------------------------------------

void TKxSession::CheckDbNamesStat(const std::string& AliasName, std::int32_t Status, bool RaiseUnknown) {
  if (Status == 0) return;
  std::string message;
  for (const DbNamesMessage& entry : kDbNamesMessages) {
    if (entry.Status == Status) {
      message = entry.Message.Text();
      break;
    }
  }
  // An unknown status with RaiseUnknown false returns without raising; CheckWithOwner depends on
  // this to raise its generic engine error instead.
  if (message.empty()) {
    if (!RaiseUnknown) return;
    message = host::Format(SKxDBNamesError.Text(), {host::FormatArg(Status)});
  }
  // The alias is appended only when one is given, before the separator and context clause.
  if (!AliasName.empty()) message += SKxAliasSuffix.Text() + AliasName;
  message += maybePeriod(message) + moreErrInfo(Status, this);
  throw EKxDbAdminEngineError(this, dbmeLocal, static_cast<std::uint32_t>(Status), message);
}

void TKxSession::CheckWithOwner(std::int32_t Status, host::TComponent* Component) {
  // Named-database statuses raise their own message first; any other non-zero status then raises
  // EKxRcxEngineError, using the session handle to fetch extended text. So every non-zero status
  // throws.
  CheckDbNamesStat(std::string(), Status, false);
  if (Status != 0) throw EKxRcxEngineError(Component, Status, FHandle, 0);
}

void TKxDatabase::Check(std::int32_t Status) {
  if (Status == 0) return;
  // The database names itself as the component, so a temporary database is resolved in
  // moreErrInfo.
  GetRcxSession()->CheckWithOwner(Status, this);
}

void RcxDataSetCheck(host::TComponent* DataSet, TKxSession* Session, std::int32_t Status) {
  if (Status == 0) return;
  Session->CheckWithOwner(Status, DataSet);
}

bool RcxCheckOpen(host::TComponent* DataSet, TKxSession* Session, std::int32_t Status) {
  // Only the five listed statuses can return false, and only when the session's password check is
  // true. Every other non-zero status raises through CheckWithOwner, so the later returns of true
  // are reached only for a zero status.
  switch (Status) {
    case 0:
      return true;
    case -1907:
    case -1905:
    case -1903:
    case -1902:
    case -1809:
      if (Session->GetPassword()) return false;
      RcxDataSetCheck(DataSet, Session, Status);
      return true;
    default:
      RcxDataSetCheck(DataSet, Session, Status);
      return true;
  }
}

void RcxCheckHandle(host::TComponent* DataSet, std::uint32_t TableHandle) {
  // A zero table handle is the closed state; any table operation on it raises the dataset-closed
  // error.
  if (TableHandle == 0) KxDatabaseError(DataSet, host::SDataSetClosed);
}

}  // namespace kx
