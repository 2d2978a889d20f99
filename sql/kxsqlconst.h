// Messages of the SQL package that the common table does not hold. Same mechanism as
// common/kxconst.h: a named message whose text is looked up at each use, translatable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

enum class TKxSqlMessageId : std::uint16_t {
  SKxSqlEngineTooOld,
  SKxDsnTextHasLineBreak,
  SKxSqlValueNotConvertible,
  SKxCommitOutcomeUnknown,
  SKxParamOutputTruncated,
  SKxParamValueNotConvertible,
  Count_
};

class TKxSqlMessage {
 public:
  constexpr explicit TKxSqlMessage(TKxSqlMessageId id) noexcept : FId(id) {}
  constexpr TKxSqlMessageId Id() const noexcept { return FId; }
  std::string_view Name() const noexcept;
  std::string_view DefaultText() const noexcept;
  std::string Text() const;
  operator std::string() const { return Text(); }

 private:
  TKxSqlMessageId FId;
};

// The engine is older than the package supports (detected and required version).
inline constexpr TKxSqlMessage SKxSqlEngineTooOld{TKxSqlMessageId::SKxSqlEngineTooOld};
// A DSN name or attribute value holds a line break, which would forge keys in the ini files.
inline constexpr TKxSqlMessage SKxDsnTextHasLineBreak{TKxSqlMessageId::SKxDsnTextHasLineBreak};
// A value of a type the package cannot render as an SQL literal.
inline constexpr TKxSqlMessage SKxSqlValueNotConvertible{TKxSqlMessageId::SKxSqlValueNotConvertible};
// The connection was lost during a commit; the transaction's fate is unknown to the client.
inline constexpr TKxSqlMessage SKxCommitOutcomeUnknown{TKxSqlMessageId::SKxCommitOutcomeUnknown};
// A driver wrote back a parameter value longer than the buffer bound for it.
inline constexpr TKxSqlMessage SKxParamOutputTruncated{TKxSqlMessageId::SKxParamOutputTruncated};
// A driver wrote back a parameter value that is no value of the parameter's type.
inline constexpr TKxSqlMessage SKxParamValueNotConvertible{TKxSqlMessageId::SKxParamValueNotConvertible};

std::optional<TKxSqlMessage> FindKxSqlMessage(std::string_view name) noexcept;
void SetKxSqlMessageText(TKxSqlMessage message, std::string text);
void ResetKxSqlMessageTexts();

// The codes EKxOwnSqlInstallerEngineError carries.
inline constexpr std::int32_t KxDsnAlreadyExistCode = -200;
inline constexpr std::int32_t KxDsnNotFoundCode = -201;
inline constexpr std::int32_t KxDsnInvalidOpenModeCode = -202;
inline constexpr std::int32_t KxDsnClientNotSupportedCode = -203;
inline constexpr std::int32_t KxDsnLineBreakCode = -204;

}  // namespace kx
