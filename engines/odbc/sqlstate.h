// The SQLSTATEs the driver reports, each with its standard text, in one table. A call site
// names the diagnostic and adds only what is particular to it:
//   fail(Diag::BadAttribute, std::to_string(attr))  ->  HY092 "Invalid attribute identifier: 1234"
#pragma once

#include <sql.h>

#include <string>
#include <string_view>

#include "engines/odbc/driver.h"

namespace kxodbc {

enum class Diag {
  StringTruncated,  // 01004
  OptionChanged,  // 01S02
  FractionalTruncation,  // 01S07
  WrongParameterCount,  // 07001
  CountFieldIncorrect,  // 07002
  RestrictedType,  // 07006
  BadDescriptorIndex,  // 07009
  CannotConnect,  // 08001
  ConnectionInUse,  // 08002
  NotConnected,  // 08003
  IndicatorRequired,  // 22002
  OutOfRange,  // 22003
  BadDatetime,  // 22007
  DatetimeOverflow,  // 22008
  BadCharacterValue,  // 22018
  CursorState,  // 24000
  TransactionState,  // 25000
  BadAuthorization,  // 28000
  BadCursorName,  // 34000
  DuplicateCursorName,  // 3C000
  SyntaxError,  // 42000
  BadBufferType,  // HY003
  BadSqlType,  // HY004
  NullPointer,  // HY009
  FunctionSequence,  // HY010
  AttributeNotNow,  // HY011
  BadTransactionCode,  // HY012
  ImplementationRowDescriptor,  // HY016
  AutomaticDescriptor,  // HY017
  PiecesOfNonText,  // HY019
  InconsistentDescriptor,  // HY021
  BadAttributeValue,  // HY024
  BadLength,  // HY090
  BadDescriptorField,  // HY091
  BadAttribute,  // HY092
  BadInfoType,  // HY096
  BadColumnType,  // HY097
  BadUniqueness,  // HY100
  BadParameterType,  // HY105
  BadFetchType,  // HY106
  BadRow,  // HY107
  BadCursorPosition,  // HY109
  BadCompletion,  // HY110
  BadBookmark,  // HY111
  NotImplemented,  // HYC00
  NoDataSource,  // IM002
};

const char* sqlstate(Diag d);
const char* standardText(Diag d);
// The error of `d`: its standard text, then ": " and the detail when there is one.
OdbcError diagError(Diag d, std::string_view detail = {}, SQLINTEGER native = 0);
[[noreturn]] void fail(Diag d, std::string_view detail = {}, SQLINTEGER native = 0);
// Adds `d` to the handle's diagnostics as a warning (the call still succeeds).
void warn(Handle& h, Diag d, std::string_view detail = {});

}  // namespace kxodbc
