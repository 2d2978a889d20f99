/*
 * Keeps the package's built-in message texts in one compile-time table and forwards every
 * TMdxMessage query to it. Each row pairs an id with its stringified name, so FindMdxMessage looks
 * names up by identifier spelling. Name and DefaultText read the rows; Text, SetMdxMessageText and
 * ResetMdxMessageTexts are passed on to the table as well.
 */
#include "record/mdxconst.h"

#include <array>
#include <utility>

#include "platform/rtl/messagetable.h"

namespace kx {
namespace {

using MessageTable = host::TMessageTable<TMdxMessage, MdxMessageCount>;
using MessageEntry = MessageTable::Row;

// #name turns the identifier into the row's name, so names cannot drift from the enum.
#define KX_MDX_MESSAGE(name, text) MessageEntry{TMdxMessageId::name, #name, text}

// The built-in texts: the one table to translate.
constexpr std::array<MessageEntry, MdxMessageCount> kMessages = {{
    KX_MDX_MESSAGE(SRcxBcdNotRepresentable, "The value of column '%s' cannot be represented as a BCD value"),
    KX_MDX_MESSAGE(SRcxBcdOverflow, "BCD overflow: %s cannot be stored in column '%s'"),
    KX_MDX_MESSAGE(SRcxValueOutOfRange, "Value %s is out of range for column '%s'"),
    KX_MDX_MESSAGE(SRcxInvalidBcd, "Column '%s' holds an invalid BCD value"),
    KX_MDX_MESSAGE(SRcxSessionLoginCancelled, "Login to session '%s' was cancelled"),
}};

#undef KX_MDX_MESSAGE

constexpr MessageTable kTable{kMessages};
// A new message needs a row here in the same position as in KX_MDX_MESSAGES; otherwise compilation
// fails.
static_assert(kTable.FollowsIds(), "message rows must be in the order of KX_MDX_MESSAGES");

}  // namespace

std::string_view TMdxMessage::Name() const noexcept { return kTable.Name(FId); }

std::string_view TMdxMessage::DefaultText() const noexcept { return kTable.DefaultText(FId); }

std::string TMdxMessage::Text() const { return kTable.Text(FId); }

std::optional<TMdxMessage> FindMdxMessage(std::string_view name) noexcept { return kTable.Find(name); }

void SetMdxMessageText(TMdxMessage message, std::string text) { kTable.SetText(message, std::move(text)); }

void ResetMdxMessageTexts() { kTable.ResetTexts(); }

}  // namespace kx
