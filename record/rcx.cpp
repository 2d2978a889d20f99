/*
 * Keeps the built-in text of each record-engine message and maps numeric status codes to those
 * texts. The rows of kMessages and the codes produced by the KX_RCX_MESSAGES list share one index
 * per message id, so a TRcxMessage reads its name and texts from kTable and its code from kCodes
 * at the same position. Lookup by position or name, replacement of a text and a reset back to the
 * built-in texts all go through kTable. errDescript is the reverse path, from a code to its
 * current text.
 */
#include "record/rcx.h"

#include <array>
#include <utility>

#include "platform/rtl/messagetable.h"

namespace kx {
namespace {

using MessageTable = host::TMessageTable<TRcxMessage, RcxMessageCount>;
using MessageEntry = MessageTable::Row;

// Each row carries the id, the id's own spelling made by stringizing the macro argument (what
// FindRcxMessage matches against), and the built-in text.
#define KX_RCX_MESSAGE(name, text) MessageEntry{TRcxMessageId::name, #name, text}

// The built-in texts: the one table to translate.
constexpr std::array<MessageEntry, RcxMessageCount> kMessages = {{
    KX_RCX_MESSAGE(S_1, "Function Not Yet Implemented"),
    KX_RCX_MESSAGE(S_1001, "API not supported"),
    KX_RCX_MESSAGE(S_1002, "Invalid name"),
    KX_RCX_MESSAGE(S_1003, "Invalid API parameter"),
    KX_RCX_MESSAGE(S_1010, "Invalid database id"),
    KX_RCX_MESSAGE(S_1011, "Out of memory"),
    KX_RCX_MESSAGE(S_1020, "No more file handles"),
    KX_RCX_MESSAGE(S_1021, "Disk not ready"),
    KX_RCX_MESSAGE(S_1022, "Disk IO error"),
    KX_RCX_MESSAGE(S_1023, "Invalid path"),
    KX_RCX_MESSAGE(S_1024, "Sharing violation"),
    KX_RCX_MESSAGE(S_1025, "File locking violation"),
    KX_RCX_MESSAGE(S_1026, "Record length exceeds max"),
    KX_RCX_MESSAGE(S_1027, "Database limit reached"),
    KX_RCX_MESSAGE(S_1028, "This isn't a database"),
    KX_RCX_MESSAGE(S_1031, "File locking unavailable"),
    KX_RCX_MESSAGE(S_1032, "File access denied"),
    KX_RCX_MESSAGE(S_1038, "Buffer is too small"),
    KX_RCX_MESSAGE(S_1040, "Too many columns defined"),
    KX_RCX_MESSAGE(S_1044, "Filename is invalid"),
    KX_RCX_MESSAGE(S_1045, "Invalid bookmark"),
    KX_RCX_MESSAGE(S_1047, "Data buffer doesn't match column size"),
    KX_RCX_MESSAGE(S_1051, "Index is in use"),
    KX_RCX_MESSAGE(S_1060, "Cannot append long value"),
    KX_RCX_MESSAGE(S_1064, "Can't build key for this sort order"),
    KX_RCX_MESSAGE(S_1101, "Cannot begin session"),
    KX_RCX_MESSAGE(S_1102, "Write lock failed due to outstanding write lock"),
    KX_RCX_MESSAGE(S_1104, "Invalid session handle"),
    KX_RCX_MESSAGE(S_1105, "Commit lock failed due to outstanding read lock"),
    KX_RCX_MESSAGE(S_1113, "Too many active sessions"),
    KX_RCX_MESSAGE(S_1114, "Invalid session option"),
    KX_RCX_MESSAGE(S_1202, "Database in use, can't detach"),
    KX_RCX_MESSAGE(S_1203, "No such database"),
    KX_RCX_MESSAGE(S_1204, "Invalid database name"),
    KX_RCX_MESSAGE(S_1206, "Non-db file or corrupted db"),
    KX_RCX_MESSAGE(S_1207, "Database exclusively locked"),
    KX_RCX_MESSAGE(S_1302, "Table is exclusively locked"),
    KX_RCX_MESSAGE(S_1303, "Table already exists"),
    KX_RCX_MESSAGE(S_1304, "Table is in use, cannot lock"),
    KX_RCX_MESSAGE(S_1305, "No such table or object"),
    KX_RCX_MESSAGE(S_1309, "No DDLs w/o exclusive lock"),
    KX_RCX_MESSAGE(S_1310, "Invalid table id"),
    KX_RCX_MESSAGE(S_1311, "Cannot open any more tables"),
    KX_RCX_MESSAGE(S_1402, "Primary index already defined"),
    KX_RCX_MESSAGE(S_1403, "Index is already defined"),
    KX_RCX_MESSAGE(S_1404, "No such index"),
    KX_RCX_MESSAGE(S_1501, "Column value is long"),
    KX_RCX_MESSAGE(S_1504, "Null not valid"),
    KX_RCX_MESSAGE(S_1505, "Column indexed, cannot delete"),
    KX_RCX_MESSAGE(S_1506, "Field length is > maximum"),
    KX_RCX_MESSAGE(S_1507, "No such column"),
    KX_RCX_MESSAGE(S_1508, "Field is already defined"),
    KX_RCX_MESSAGE(S_1511, "Invalid column data type"),
    KX_RCX_MESSAGE(S_1513, "Cannot index Bit, LongText, LongBinary"),
    KX_RCX_MESSAGE(S_1515, "Invalid w/o a current index"),
    KX_RCX_MESSAGE(S_1516, "The key is completely made"),
    KX_RCX_MESSAGE(S_1517, "Column Id incorrect"),
    KX_RCX_MESSAGE(S_1601, "The key was not found"),
    KX_RCX_MESSAGE(S_1603, "Currency not on a record"),
    KX_RCX_MESSAGE(S_1605, "Illegal duplicate key"),
    KX_RCX_MESSAGE(S_1608, "No call to RcxMakeKey"),
    KX_RCX_MESSAGE(S_1609, "No call to RcxInitUpdate"),
    KX_RCX_MESSAGE(S_1612, "References to key exist"),
    KX_RCX_MESSAGE(S_1613, "No referenced key exists"),
    KX_RCX_MESSAGE(S_1804, "Database file can't be opened"),
    KX_RCX_MESSAGE(S_1805, "Too many open databases"),
    KX_RCX_MESSAGE(S_1806, "Db file could not be closed"),
    KX_RCX_MESSAGE(S_1807, "Too many files open"),
    KX_RCX_MESSAGE(S_1808, "No space left on disk"),
    KX_RCX_MESSAGE(S_1809, "Permission denied"),
    KX_RCX_MESSAGE(S_1811, "File not found"),
    KX_RCX_MESSAGE(S_1901, "Failed sysdb on beginsession"),
    KX_RCX_MESSAGE(S_1902, "Invalid logon at beginsession"),
    KX_RCX_MESSAGE(S_1903, "Invalid account name"),
    KX_RCX_MESSAGE(S_1905, "Invalid password"),
    KX_RCX_MESSAGE(S_1907, "Access denied"),
    KX_RCX_MESSAGE(S_2001, "Filter not supported"),
    KX_RCX_MESSAGE(S_2002, "Push-down join was discarded"),
    KX_RCX_MESSAGE(S_2003, "Push-down filter was discarded"),
    KX_RCX_MESSAGE(S_2004, "Push-down filter accepted, keep index optimization"),
    KX_RCX_MESSAGE(S_5202, "Record locked"),
    KX_RCX_MESSAGE(S_5204, "Table is not open"),
    KX_RCX_MESSAGE(S_5208, "Invalid date"),
    KX_RCX_MESSAGE(S_5220, "Invalid procedure name"),
    KX_RCX_MESSAGE(S_5221, "Invalid predicate name"),
    KX_RCX_MESSAGE(S_5222, "Invalid Code Page value"),
    KX_RCX_MESSAGE(S_1004, "Column is NULL-valued"),
    KX_RCX_MESSAGE(S_1006, "Buf too short, data truncated"),
    KX_RCX_MESSAGE(S_1039, "SeekLE or SeekGE didn't find exact match"),
    KX_RCX_MESSAGE(S_1041, "All the keyset columns are null in the table"),
    KX_RCX_MESSAGE(S_1301, "Open an empty table"),
    KX_RCX_MESSAGE(S_1512, "Maximum data length exceeded"),
    KX_RCX_MESSAGE(S_5203, "Data truncated"),
    KX_RCX_MESSAGE(S_5211, "Options were ignored"),
}};

#undef KX_RCX_MESSAGE

// Every accessor below reads the rows through this one table object.
constexpr MessageTable kTable{kMessages};
// Ids and kCodes are both indexed by position, so a row moved out of order would give a message
// another message's name and text; this check stops that at compile time.
static_assert(kTable.FollowsIds(), "message rows must be in the order of KX_RCX_MESSAGES");
// Pins the count, so a message added to KX_RCX_MESSAGES without a row here, or the reverse, fails
// to build instead of shifting the rows.
static_assert(RcxMessageCount == 94, "93 explained codes and S_1");

// Expands the same X-macro list, keeping only each entry's code, so kCodes[i] is the code of the
// message whose id has value i.
constexpr std::array<std::int32_t, RcxMessageCount> kCodes = {{
#define KX_RCX_MESSAGE_CODE(name, code) code,
    KX_RCX_MESSAGES(KX_RCX_MESSAGE_CODE)
#undef KX_RCX_MESSAGE_CODE
}};

}  // namespace

std::string_view TRcxMessage::Name() const noexcept { return kTable.Name(FId); }

std::string_view TRcxMessage::DefaultText() const noexcept { return kTable.DefaultText(FId); }

// FId is used directly as the array index; it must be one of the RcxMessageCount ids, as there is
// no bounds check here.
std::int32_t TRcxMessage::Code() const noexcept { return kCodes[static_cast<std::size_t>(FId)]; }

// Unlike DefaultText, this returns a std::string copy of the table's current text for the id
// rather than a view of the built-in text.
std::string TRcxMessage::Text() const { return kTable.Text(FId); }

// Positions run from 0 to RcxMessageCount - 1; kTable.At decides what an index past the end
// yields, which the optional return type leaves room for.
std::optional<TRcxMessage> RcxMessageAt(std::size_t index) noexcept { return kTable.At(index); }

// The name is the stringized id spelling, for example "S_1404", not the message text.
std::optional<TRcxMessage> FindRcxMessage(std::string_view name) noexcept { return kTable.Find(name); }

// Takes the text by value and moves it into the table.
void SetRcxMessageText(TRcxMessage message, std::string text) { kTable.SetText(message, std::move(text)); }

void ResetRcxMessageTexts() { kTable.ResetTexts(); }

// The rows are not ordered by code (S_1004 comes after S_5222), so every row is checked in turn;
// RcxMessageCount is small enough for this.
std::string errDescript(std::int32_t code) {
  // S_1 (index 0) explains no code, so a zero status stays without text.
  for (std::size_t i = 1; i < RcxMessageCount; ++i) {
    // The first row with a matching code wins, and the text returned is the current one, so a text
    // replaced with SetRcxMessageText is what the caller gets.
    if (kCodes[i] == code) return kTable.Text(static_cast<TRcxMessageId>(i));
  }
  // Any code with no row, for example a status the engine reports but this table lacks, yields an
  // empty string rather than an error.
  return {};
}

}  // namespace kx
