// Mdxconst: the record-level package's own messages, for failures the record manager does not
// report itself (values the conversion cannot carry exactly, a cancelled session login).
// The messages shared by all packages live in common/kxconst.h; the record manager's own
// status texts in record/rcx.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

#define KX_MDX_MESSAGES(X) \
  X(SRcxBcdNotRepresentable) \
  X(SRcxBcdOverflow) \
  X(SRcxValueOutOfRange) \
  X(SRcxInvalidBcd) \
  X(SRcxSessionLoginCancelled)

enum class TMdxMessageId : std::uint16_t {
#define KX_MDX_MESSAGE_ENUM_ITEM(name) name,
  KX_MDX_MESSAGES(KX_MDX_MESSAGE_ENUM_ITEM)
#undef KX_MDX_MESSAGE_ENUM_ITEM
};

inline constexpr std::size_t MdxMessageCount = 0
#define KX_MDX_MESSAGE_COUNT_ITEM(name) +1
    KX_MDX_MESSAGES(KX_MDX_MESSAGE_COUNT_ITEM)
#undef KX_MDX_MESSAGE_COUNT_ITEM
    ;

class TMdxMessage {
 public:
  constexpr explicit TMdxMessage(TMdxMessageId id) noexcept : FId(id) {}
  constexpr TMdxMessageId Id() const noexcept { return FId; }
  std::string_view Name() const noexcept;
  std::string_view DefaultText() const noexcept;
  std::string Text() const;
  operator std::string() const { return Text(); }

 private:
  TMdxMessageId FId;
};

#define KX_MDX_MESSAGE_DECLARE(name) inline constexpr TMdxMessage name{TMdxMessageId::name};
KX_MDX_MESSAGES(KX_MDX_MESSAGE_DECLARE)
#undef KX_MDX_MESSAGE_DECLARE

std::optional<TMdxMessage> FindMdxMessage(std::string_view name) noexcept;
void SetMdxMessageText(TMdxMessage message, std::string text);
void ResetMdxMessageTexts();

}  // namespace kx
