// The wide (UTF-16) entry points. Each converts its texts and runs the same code as the narrow
// one, so Unicode applications (pyodbc) reach the driver without the driver manager's own
// conversion, which would lose characters outside the narrow code page.
#include "engines/odbc/api.h"
#include "engines/odbc/catalog.h"
#include "engines/odbc/connect.h"
#include "engines/odbc/info.h"
#include "engines/odbc/program.h"
#include "engines/odbc/sqlstate.h"
#include "engines/odbc/textcalls.h"

using namespace kxodbc;

namespace {

template <class L>
SQLRETURN charsOut(Handle& h, std::string_view s, SQLWCHAR* buf, SQLLEN bufChars, L* outLen) {
  // A negative capacity is rejected through fail before anything is converted. Otherwise
  // wideOutChars fills buf, measured in SQLWCHAR characters, and sets outLen; its true result
  // means the text did not fit, which posts a StringTruncated warning on the handle and turns
  // success into SQL_SUCCESS_WITH_INFO. The template parameter lets callers pass either a
  // SQLSMALLINT or a SQLINTEGER length pointer.
  if (bufChars < 0) fail(Diag::BadLength);
  if (wideOutChars(s, buf, bufChars, outLen)) {
    warn(h, Diag::StringTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

template <class L>
SQLRETURN bytesOut(Handle& h, std::string_view s, SQLPOINTER buf, SQLLEN bufBytes, L* outLen) {
  // This is the same flow as charsOut, except that the capacity is counted in bytes and buf is
  // untyped. It serves the attribute and field calls whose buffers ODBC sizes in bytes even when
  // they hold wide text.
  if (bufBytes < 0) fail(Diag::BadLength);
  if (wideOutBytes(s, buf, bufBytes, outLen)) {
    warn(h, Diag::StringTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // namespace

KX_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC h, SQLWCHAR* dsn, SQLSMALLINT dsnLen, SQLWCHAR* uid, SQLSMALLINT uidLen,
                                        SQLWCHAR* pwd, SQLSMALLINT pwdLen) {
  return connectCall(h, dsn, dsnLen, uid, uidLen, pwd, pwdLen);
}

KX_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC h, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLen, SQLWCHAR* out,
                                              SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // The completion mode is checked before any connection attempt, so an unknown mode fails
    // without touching the connection. Only the four listed values pass, and the window handle is
    // ignored.
    if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_PROMPT &&
        completion != SQL_DRIVER_COMPLETE_REQUIRED)
      fail(Diag::BadCompletion);
    std::string completed;
    // connect receives the parsed pairs and writes the completed connection string into completed,
    // which is reported back below.
    connect(d, parseConnectionString(textIn(in, inLen)), &completed);
    // The completed string is written only when the caller supplied a buffer or a length pointer.
    // With both null, the call succeeds with nothing copied and no truncation check.
    if (out || outLen) return charsOut(d, completed, out, outMax, outLen);
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT bufLen,
                                        SQLSMALLINT* len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // The negative length is rejected here, on the connection handle, before getInfo sees the
    // buffer.
    if (bufLen < 0) fail(Diag::BadLength);
    return getInfo(d, type, out, bufLen, len, true);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) { return setConnectAttr(d, attr, value, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC h, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen,
                                               SQLINTEGER* len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // The current catalog is answered here from the connection's databaseName, converted to wide
    // text with a byte-counted capacity. Every other attribute goes to getConnectAttr.
    if (attr == SQL_ATTR_CURRENT_CATALOG) return bytesOut(d, d.databaseName, out, bufLen, len);
    return getConnectAttr(d, attr, out, bufLen, len, true);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  // The value length argument is unnamed and never forwarded, so setStmtAttr sees only the
  // attribute and its value.
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return setStmtAttr(s, attr, value); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen,
                                            SQLINTEGER* len) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return getStmtAttr(s, attr, out, bufLen, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLWCHAR* state,
                                           SQLINTEGER* native, SQLWCHAR* msg, SQLSMALLINT bufLen, SQLSMALLINT* textLen) {
  // The handle is not guarded, because diagRec resolves it from type and h itself. Any result
  // other than plain success, such as a missing record, is returned unchanged before either output
  // buffer is written.
  std::string st, m;
  SQLRETURN rc = diagRec(type, h, rec, &st, native, &m);
  if (rc != SQL_SUCCESS) return rc;
  // A negative message capacity returns SQL_ERROR directly and posts no new diagnostic. Truncation
  // below also posts none, so reading diagnostics never adds records of its own.
  if (bufLen < 0) return SQL_ERROR;
  if (state) {
    // Exactly five characters are written and padded with spaces, then a terminator. A code of
    // "HY0" becomes "HY0  " followed by 0, so state must hold six SQLWCHARs. Each byte becomes one
    // code unit, which suits the ASCII SQLSTATE codes.
    for (size_t k = 0; k < 5; ++k) state[k] = static_cast<SQLWCHAR>(k < st.size() ? st[k] : ' ');
    state[5] = 0;
  }
  return wideOutChars(m, msg, bufLen, textLen) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

KX_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field,
                                             SQLPOINTER out, SQLSMALLINT bufLen, SQLSMALLINT* len) {
  std::string text;
  bool isText = false;
  // diagField writes numeric fields into out itself and sets isText only for string fields. Those
  // arrive in text and are converted here with a byte-counted capacity.
  SQLRETURN rc = diagField(type, h, rec, field, out, &text, isText);
  if (rc != SQL_SUCCESS || !isText) return rc;
  if (bufLen < 0) return SQL_ERROR;
  return wideOutBytes(text, out, bufLen, len) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

KX_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC h, SQLWCHAR* in, SQLINTEGER inLen, SQLWCHAR* out, SQLINTEGER outMax,
                                          SQLINTEGER* outLen) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // A null input is rejected before textIn reads it. translateEscapes then rewrites the escape
    // sequences, and both of its extra outputs are passed as null because only the translated text
    // is wanted.
    if (!in) fail(Diag::NullPointer);
    return charsOut(d, translateEscapes(textIn(in, inLen), nullptr, nullptr), out, outMax, outLen);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT h, SQLWCHAR* text, SQLINTEGER len) {
  return prepareCall(h, text, len);
}

KX_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT h, SQLWCHAR* text, SQLINTEGER len) {
  return execDirectCall(h, text, len);
}

KX_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT h, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT nameMax,
                                            SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLULEN* size,
                                            SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    std::string n;
    // describeCol fills the name and the numeric outputs, and only the name needs wide conversion
    // and a truncation check.
    describeCol(s, col, &n, type, size, digits, nullable);
    return charsOut(s, n, name, nameMax, nameLen);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT h, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                             SQLSMALLINT bufLen, SQLSMALLINT* strLen, SQLLEN* numAttr) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    std::string text;
    // num starts at 0, so a field that colAttribute leaves unset still reports 0.
    SQLLEN num = 0;
    colAttribute(s, col, field, &text, &num);
    // A text field goes out as bytes into charAttr, and numAttr is left untouched. A numeric field
    // is stored only if numAttr is non-null.
    if (isTextColAttribute(field)) return bytesOut(s, text, charAttr, bufLen, strLen);
    if (numAttr) *numAttr = num;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT h, SQLWCHAR* out, SQLSMALLINT bufLen, SQLSMALLINT* len) {
  // The cursor name is taken from the statement at call time and copied with a character-counted
  // capacity.
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return charsOut(s, s.getCursorName(), out, bufLen, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT h, SQLWCHAR* name, SQLSMALLINT len) {
  return setCursorNameCall(h, name, len);
}

KX_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT h, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* schema,
                                       SQLSMALLINT schemaLen, SQLWCHAR* table, SQLSMALLINT tableLen, SQLWCHAR* types,
                                       SQLSMALLINT typesLen) {
  return tablesCall(h, cat, catLen, schema, schemaLen, table, tableLen, types, typesLen);
}

KX_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT h, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* schema,
                                        SQLSMALLINT schemaLen, SQLWCHAR* table, SQLSMALLINT tableLen, SQLWCHAR* column,
                                        SQLSMALLINT columnLen) {
  return columnsCall(h, cat, catLen, schema, schemaLen, table, tableLen, column, columnLen);
}

KX_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* table,
                                           SQLSMALLINT tableLen, SQLUSMALLINT unique, SQLUSMALLINT) {
  // The catalog and schema arguments are unnamed and dropped, as in the catalog calls below. Only
  // the table name and the uniqueness flag are forwarded, and the last argument is ignored.
  return statisticsCall(h, table, tableLen, unique);
}

KX_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* table,
                                            SQLSMALLINT tableLen) {
  return primaryKeysCall(h, table, tableLen);
}

KX_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                            SQLWCHAR* pkTable, SQLSMALLINT pkLen, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                            SQLSMALLINT, SQLWCHAR* fkTable, SQLSMALLINT fkLen) {
  // Only the primary-key and foreign-key table names reach foreignKeysCall. Their catalog and
  // schema arguments are discarded.
  return foreignKeysCall(h, pkTable, pkLen, fkTable, fkLen);
}

KX_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT h, SQLUSMALLINT idType, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                               SQLSMALLINT, SQLWCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT,
                                               SQLUSMALLINT) {
  // The scope and nullable arguments at the end are ignored, and only the identifier type and
  // table name are forwarded.
  return specialColumnsCall(h, idType, table, tableLen);
}

KX_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* proc,
                                           SQLSMALLINT procLen) {
  return proceduresCall(h, proc, procLen);
}

KX_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT h, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                                 SQLWCHAR* proc, SQLSMALLINT procLen, SQLWCHAR* column,
                                                 SQLSMALLINT columnLen) {
  return procedureColumnsCall(h, proc, procLen, column, columnLen);
}

// There is no text to convert here, so the requested type code is passed straight to typeInfoCall.
KX_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT h, SQLSMALLINT type) { return typeInfoCall(h, type); }
