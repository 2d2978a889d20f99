/*
 * Maps each Diag to its SQLSTATE and standard text through kTable, indexed directly by the enum
 * value, and builds OdbcError values from those rows. A compile-time check makes sure the table
 * and the enum stay in step: adding an enumerator without a row, or out of place, stops the build.
 * diagError builds the error. fail throws it. warn records it on a handle instead, so the ODBC
 * call can still succeed.
 */
#include "engines/odbc/sqlstate.h"

namespace kxodbc {

namespace {

// One row of kTable: the diagnostic, its five-character SQLSTATE and the text that starts every
// message for it.
struct Entry {
  Diag diag;
  const char* state;
  const char* text;
};

// In the order of Diag.
constexpr Entry kTable[] = {
    {Diag::StringTruncated, "01004", "String data, right truncated"},
    {Diag::OptionChanged, "01S02", "Option value changed"},
    {Diag::FractionalTruncation, "01S07", "Fractional truncation"},
    {Diag::WrongParameterCount, "07001", "Wrong number of parameters"},
    {Diag::CountFieldIncorrect, "07002", "COUNT field incorrect"},
    {Diag::RestrictedType, "07006", "Restricted data type attribute violation"},
    {Diag::BadDescriptorIndex, "07009", "Invalid descriptor index"},
    {Diag::CannotConnect, "08001", "Client unable to establish connection"},
    {Diag::ConnectionInUse, "08002", "Connection name in use"},
    {Diag::NotConnected, "08003", "Connection not open"},
    {Diag::IndicatorRequired, "22002", "Indicator variable required but not supplied"},
    {Diag::OutOfRange, "22003", "Numeric value out of range"},
    {Diag::BadDatetime, "22007", "Invalid datetime format"},
    {Diag::DatetimeOverflow, "22008", "Datetime field overflow"},
    {Diag::BadCharacterValue, "22018", "Invalid character value for cast specification"},
    {Diag::CursorState, "24000", "Invalid cursor state"},
    {Diag::TransactionState, "25000", "Invalid transaction state"},
    {Diag::BadAuthorization, "28000", "Invalid authorization specification"},
    {Diag::BadCursorName, "34000", "Invalid cursor name"},
    {Diag::DuplicateCursorName, "3C000", "Duplicate cursor name"},
    {Diag::SyntaxError, "42000", "Syntax error or access violation"},
    {Diag::BadBufferType, "HY003", "Invalid application buffer type"},
    {Diag::BadSqlType, "HY004", "Invalid SQL data type"},
    {Diag::NullPointer, "HY009", "Invalid use of null pointer"},
    {Diag::FunctionSequence, "HY010", "Function sequence error"},
    {Diag::AttributeNotNow, "HY011", "Attribute cannot be set now"},
    {Diag::BadTransactionCode, "HY012", "Invalid transaction operation code"},
    {Diag::ImplementationRowDescriptor, "HY016", "Cannot modify an implementation row descriptor"},
    {Diag::AutomaticDescriptor, "HY017", "Invalid use of an automatically allocated descriptor handle"},
    {Diag::PiecesOfNonText, "HY019", "Non-character and non-binary data sent in pieces"},
    {Diag::InconsistentDescriptor, "HY021", "Inconsistent descriptor information"},
    {Diag::BadAttributeValue, "HY024", "Invalid attribute value"},
    {Diag::BadLength, "HY090", "Invalid string or buffer length"},
    {Diag::BadDescriptorField, "HY091", "Invalid descriptor field identifier"},
    {Diag::BadAttribute, "HY092", "Invalid attribute identifier"},
    {Diag::BadInfoType, "HY096", "Information type out of range"},
    {Diag::BadColumnType, "HY097", "Column type out of range"},
    {Diag::BadUniqueness, "HY100", "Uniqueness option type out of range"},
    {Diag::BadParameterType, "HY105", "Invalid parameter type"},
    {Diag::BadFetchType, "HY106", "Fetch type out of range"},
    {Diag::BadRow, "HY107", "Row value out of range"},
    {Diag::BadCursorPosition, "HY109", "Invalid cursor position"},
    {Diag::BadCompletion, "HY110", "Invalid driver completion"},
    {Diag::BadBookmark, "HY111", "Invalid bookmark value"},
    {Diag::NotImplemented, "HYC00", "Optional feature not implemented"},
    {Diag::NoDataSource, "IM002", "Data source name not found and no default driver specified"},
};

// No runtime bounds check is made. The static_assert below guarantees a row for every enumerator.
const Entry& entry(Diag d) { return kTable[static_cast<size_t>(d)]; }

// Row i must carry the Diag whose value is i. Otherwise entry() would return the wrong state and
// text.
constexpr bool inOrder() {
  for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i)
    if (static_cast<size_t>(kTable[i].diag) != i) return false;
  // NoDataSource is the last enumerator, at value 45, so the table must have exactly 46 rows.
  return sizeof kTable / sizeof kTable[0] == static_cast<size_t>(Diag::NoDataSource) + 1;
}
static_assert(inOrder(), "one row per Diag, in its order");

}  // namespace

const char* sqlstate(Diag d) { return entry(d).state; }
const char* standardText(Diag d) { return entry(d).text; }

OdbcError diagError(Diag d, std::string_view detail, SQLINTEGER native) {
  // With an empty detail the message is the bare standard text, e.g. CursorState gives just
  // "Invalid cursor state".
  std::string message = entry(d).text;
  if (!detail.empty()) {
    message += ": ";
    message += detail;
  }
  // The state pointer comes from the constant table, so it stays valid for the whole program.
  return OdbcError{entry(d).state, std::move(message), native};
}

// This always throws, which lets the header declare it [[noreturn]]. Callers can then use it where
// a value would otherwise be needed.
void fail(Diag d, std::string_view detail, SQLINTEGER native) { throw diagError(d, detail, native); }

// The warning goes through diagError, so it gets the same "text: detail" form as a thrown error.
// Its native code is 0 here.
void warn(Handle& h, Diag d, std::string_view detail) {
  OdbcError e = diagError(d, detail);
  h.warn(e.state.c_str(), e.message, e.native);
}

}  // namespace kxodbc
