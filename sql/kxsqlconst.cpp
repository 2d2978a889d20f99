/*
 * Keeps the default texts of the SQL package's messages in one compile-time table, one row per
 * TKxSqlMessageId, and answers every TKxSqlMessage lookup from the row of its id. Name and
 * DefaultText come straight from the row, and Text gives the current text. FindKxSqlMessage maps a
 * name back to a message. SetKxSqlMessageText and ResetKxSqlMessageTexts pass replacing and
 * resetting texts to the same table.
 */
#include "sql/kxsqlconst.h"

#include <array>

#include "platform/rtl/messagetable.h"

namespace kx {
namespace {

// Count_ is the last enumerator, so its value is the number of messages (six here), and the table
// has exactly that many rows.
constexpr std::size_t kCount = static_cast<std::size_t>(TKxSqlMessageId::Count_);
using MessageTable = host::TMessageTable<TKxSqlMessage, kCount>;
using Row = MessageTable::Row;

// Rows are listed in enumerator order, and each row's name is spelled as its enumerator. The
// static_assert below rejects a row out of that order at compile time.
constexpr std::array<Row, kCount> kRows = {{
    {TKxSqlMessageId::SKxSqlEngineTooOld, "SKxSqlEngineTooOld",
     "Some components used by this application require a newer version of the relational database engine.\r\n"
     "Detected Kestrin.SQL version %d.%d, Build %d.\r\n"
     "Kestrin.SQL version %d.%d, Build %d or newer is required."},
    {TKxSqlMessageId::SKxDsnTextHasLineBreak, "SKxDsnTextHasLineBreak",
     "DSN names and attribute values cannot contain line breaks"},
    {TKxSqlMessageId::SKxSqlValueNotConvertible, "SKxSqlValueNotConvertible",
     "Value cannot be converted for column %s"},
    {TKxSqlMessageId::SKxCommitOutcomeUnknown, "SKxCommitOutcomeUnknown",
     "The connection was lost while the transaction was being committed: it may or may not have been committed"},
    {TKxSqlMessageId::SKxParamOutputTruncated, "SKxParamOutputTruncated",
     "Value of output parameter '%s' is too long for its buffer"},
    {TKxSqlMessageId::SKxParamValueNotConvertible, "SKxParamValueNotConvertible",
     "Value of output parameter '%s' cannot be converted"},
}};

constexpr MessageTable kTable(kRows);
static_assert(kTable.FollowsIds(), "rows must follow the message ids");

}  // namespace

std::string_view TKxSqlMessage::Name() const noexcept { return kTable.Name(FId); }
std::string_view TKxSqlMessage::DefaultText() const noexcept { return kTable.DefaultText(FId); }
std::string TKxSqlMessage::Text() const { return kTable.Text(FId); }
// Finds a message by its row name, such as "SKxCommitOutcomeUnknown"; an unknown name gives
// nullopt.
std::optional<TKxSqlMessage> FindKxSqlMessage(std::string_view name) noexcept { return kTable.Find(name); }
void SetKxSqlMessageText(TKxSqlMessage message, std::string text) { kTable.SetText(message, std::move(text)); }
void ResetKxSqlMessageTexts() { kTable.ResetTexts(); }

}  // namespace kx
