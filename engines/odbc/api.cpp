// The narrow (ANSI) ODBC entry points. Texts are UTF-8.
#include "engines/odbc/api.h"

#include <algorithm>
#include <optional>

#include "engines/odbc/catalog.h"
#include "engines/odbc/connect.h"
#include "engines/odbc/convert.h"
#include "engines/odbc/fetch.h"
#include "engines/odbc/info.h"
#include "engines/odbc/program.h"
#include "engines/odbc/sqlstate.h"
#include "engines/odbc/textcalls.h"
#include "engines/odbc/types.h"

using namespace kxodbc;

namespace kxodbc {

namespace {

// Copies s into a caller buffer whose length is 16-bit, the form most narrow text outputs use. A
// negative buffer length is rejected before anything is written. When copyOut reports that the
// text did not fit, a StringTruncated warning is recorded on h and the call returns
// SQL_SUCCESS_WITH_INFO instead of SQL_SUCCESS.
SQLRETURN strOut(Handle& h, std::string_view s, SQLCHAR* buf, SQLLEN bufLen, SQLSMALLINT* outLen) {
  if (bufLen < 0) fail(Diag::BadLength);
  if (copyOut(s, buf, bufLen, outLen)) {
    warn(h, Diag::StringTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// The same as strOut, but for untyped buffers with 32-bit lengths, as used by attribute and
// native-SQL outputs.
SQLRETURN strOutI(Handle& h, std::string_view s, SQLPOINTER buf, SQLINTEGER bufLen, SQLINTEGER* outLen) {
  if (bufLen < 0) fail(Diag::BadLength);
  if (copyOut(s, static_cast<SQLCHAR*>(buf), bufLen, outLen)) {
    warn(h, Diag::StringTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// Rowset and parameter array sizes stay far from overflowing the position arithmetic.
constexpr SQLULEN kMaxArraySize = 1u << 24;

// Numeric attribute values arrive as the pointer argument itself, so this reads the pointer's bits
// as an integer: (SQLPOINTER)20 gives 20.
SQLULEN asUlen(SQLPOINTER v) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(v)); }

// Writes a pointer-sized unsigned value and reports its byte size in len; either pointer may be
// null. memcpy places no alignment demand on out.
void putUlen(SQLPOINTER out, SQLULEN v, SQLINTEGER* len) {
  if (out) std::memcpy(out, &v, sizeof v);
  if (len) *len = sizeof v;
}

// The 32-bit counterpart of putUlen, used for connection and environment attributes.
void putU32(SQLPOINTER out, SQLUINTEGER v, SQLINTEGER* len) {
  if (out) std::memcpy(out, &v, sizeof v);
  if (len) *len = sizeof v;
}

// Writes the pointer value itself, not what it points to, so a caller reading back a pointer
// attribute gets the address it set.
void putPtr(SQLPOINTER out, const void* v, SQLINTEGER* len) {
  if (out) std::memcpy(out, &v, sizeof v);
  if (len) *len = sizeof v;
}

// For an environment at ODBC 2, the three ODBC 3 date and time codes are reported as their ODBC 2
// codes. Every other type, and every type in an ODBC 3 environment, passes through unchanged.
SQLSMALLINT reportedType(const Stmt& s, SQLSMALLINT t) {
  if (s.dbc->env->odbcVersion == SQL_OV_ODBC2) {
    if (t == SQL_TYPE_DATE) return SQL_DATE;
    if (t == SQL_TYPE_TIME) return SQL_TIME;
    if (t == SQL_TYPE_TIMESTAMP) return SQL_TIMESTAMP;
  }
  return t;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Statement attributes, shared by the narrow and wide entry points.

SQLRETURN setStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER value) {
  // v serves the numeric attributes; pointer attributes below store value directly instead.
  SQLULEN v = asUlen(value);
  ++s.bindVersion;  // row binding attributes feed the fetch plan
  // The increment comes before the switch, so every call, including one that then fails
  // validation, marks the statement's fetch plan stale.
  switch (attr) {
    case SQL_ATTR_CURSOR_TYPE:
      // The attributes that shape the cursor cannot change while a cursor is open.
      if (s.cursorOpen()) fail(Diag::CursorState);
      // v is unsigned, so this single upper bound leaves only the four standard cursor types.
      if (v > SQL_CURSOR_STATIC) fail(Diag::BadAttributeValue);
      s.cursorType = v;
      // Cursor type and scrollability are kept in step: forward-only means non-scrollable, and
      // every other type means scrollable.
      s.scrollable = v == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE;
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (s.cursorOpen()) fail(Diag::CursorState);
      if (v < SQL_CONCUR_READ_ONLY || v > SQL_CONCUR_VALUES) fail(Diag::BadAttributeValue);
      s.concurrency = v;
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (s.cursorOpen()) fail(Diag::CursorState);
      if (v == SQL_NONSCROLLABLE) s.cursorType = SQL_CURSOR_FORWARD_ONLY;
      else if (v == SQL_SCROLLABLE) {
        // Asking for scrollability upgrades a forward-only cursor to static, but keeps a keyset or
        // dynamic type that was already chosen.
        if (s.cursorType == SQL_CURSOR_FORWARD_ONLY) s.cursorType = SQL_CURSOR_STATIC;
      } else
        fail(Diag::BadAttributeValue);
      s.scrollable = v;
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      if (s.cursorOpen()) fail(Diag::CursorState);
      // Sensitivity picks the cursor type: insensitive means static and sensitive means dynamic.
      // Unspecified keeps the current type but is still stored.
      if (v == SQL_INSENSITIVE) s.cursorType = SQL_CURSOR_STATIC;
      else if (v == SQL_SENSITIVE) s.cursorType = SQL_CURSOR_DYNAMIC;
      else if (v != SQL_UNSPECIFIED) fail(Diag::BadAttributeValue);
      s.sensitivity = v;
      return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
      if (s.cursorOpen()) fail(Diag::CursorState);
      if (v != SQL_UB_OFF && v != SQL_UB_ON && v != SQL_UB_VARIABLE) fail(Diag::BadAttributeValue);
      s.useBookmarks = v;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      // Zero is rejected. Sizes above kMaxArraySize are clamped with a warning, and the call still
      // succeeds: a request for 20,000,000 stores 16,777,216 (1 << 24).
      if (v == 0) fail(Diag::BadAttributeValue);
      if (v > kMaxArraySize) {
        v = kMaxArraySize;
        warn(s, Diag::OptionChanged, "array size limited");
      }
      // The row array size lives on the current ARD. With an explicit ARD, the change applies to
      // every statement that shares that descriptor.
      s.curArd->arraySize = v;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE: s.curArd->bindType = v; return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: s.curArd->bindOffsetPtr = static_cast<SQLLEN*>(value); return SQL_SUCCESS;
    // The row status and rows-fetched pointers go to the statement's own IRD, so they never follow
    // an explicit ARD.
    case SQL_ATTR_ROW_STATUS_PTR: s.ird.arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: s.ird.rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR: s.curArd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      if (v == 0) fail(Diag::BadAttributeValue);
      if (v > kMaxArraySize) {
        v = kMaxArraySize;
        warn(s, Diag::OptionChanged, "array size limited");
      }
      // Like the row array size, but stored on the current APD.
      s.curApd->arraySize = v;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE: s.curApd->bindType = v; return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: s.curApd->bindOffsetPtr = static_cast<SQLLEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR: s.curApd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: s.curApd->rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    // Accepted and dropped; getStmtAttr always reports null for it.
    case SQL_ATTR_PARAM_OPERATION_PTR: return SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: s.fetchBookmarkPtr = value; return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS: s.maxRows = v; return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH: s.maxLength = v; return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT: s.queryTimeout = v; return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN: s.noscan = v; return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA: s.retrieveData = v; return SQL_SUCCESS;
    case SQL_ATTR_KEYSET_SIZE: s.keysetSize = v; return SQL_SUCCESS;
    case SQL_ATTR_SIMULATE_CURSOR: s.simulateCursor = v; return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID: s.metadataId = v; return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
      // Only the off value is accepted; anything else fails as not implemented.
      if (v != SQL_ASYNC_ENABLE_OFF) fail(Diag::NotImplemented, "asynchronous execution");
      return SQL_SUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      if (v != SQL_FALSE) fail(Diag::NotImplemented, "automatic IPD");
      return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC: {
      // cur is a reference to the statement's current-descriptor field, so assigning to it below
      // switches the statement to the new descriptor.
      Desc*& cur = attr == SQL_ATTR_APP_ROW_DESC ? s.curArd : s.curApd;
      Desc* implicit = attr == SQL_ATTR_APP_ROW_DESC ? &s.ard : &s.apd;
      // A null value restores the implicit descriptor. Any other value must be a descriptor handle
      // that was explicitly allocated on the same connection.
      Desc* d = value ? handleOf<Desc>(value, HKind::Desc) : implicit;
      if (!d) fail(Diag::BadAttributeValue);
      if (d != implicit && (d->which != DescKind::Explicit || d->dbc != s.dbc)) fail(Diag::AutomaticDescriptor);
      // The statement leaves the users list of the explicit descriptor it had and joins the list
      // of the new one. SQLFreeHandle uses these lists to send statements back to their implicit
      // descriptors. Setting the same explicit descriptor again removes the statement and then
      // re-adds it, so it appears in the list only once.
      if (cur != implicit) {
        auto& u = cur->users;
        u.erase(std::remove(u.begin(), u.end(), &s), u.end());
      }
      cur = d;
      if (d != implicit) d->users.push_back(&s);
      return SQL_SUCCESS;
    }
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
    // The implementation descriptors and the row number can be read but not set.
    case SQL_ATTR_ROW_NUMBER: fail(Diag::BadAttribute, "read-only attribute");
    default: fail(Diag::BadAttribute, std::to_string(attr));
  }
}

// Every value is written at the size of its own type, whatever bufLen says.
SQLRETURN getStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen, SQLINTEGER* len) {
  (void)bufLen;
  bool open = s.cursorOpen();
  switch (attr) {
    // While a cursor is open, type and concurrency report what the cursor actually got rather than
    // what was asked for.
    case SQL_ATTR_CURSOR_TYPE: putUlen(out, open ? s.effectiveCursor : s.cursorType, len); break;
    case SQL_ATTR_CONCURRENCY: putUlen(out, open ? s.effectiveConcurrency : s.concurrency, len); break;
    // Derived from the cursor type, not from the stored scrollable value. The two agree because
    // setStmtAttr keeps them in step.
    case SQL_ATTR_CURSOR_SCROLLABLE: putUlen(out, s.cursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE, len); break;
    case SQL_ATTR_CURSOR_SENSITIVITY: putUlen(out, s.sensitivity, len); break;
    case SQL_ATTR_USE_BOOKMARKS: putUlen(out, s.useBookmarks, len); break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE: putUlen(out, s.curArd->arraySize, len); break;
    case SQL_ATTR_ROW_BIND_TYPE: putUlen(out, s.curArd->bindType, len); break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: putPtr(out, s.curArd->bindOffsetPtr, len); break;
    case SQL_ATTR_ROW_STATUS_PTR: putPtr(out, s.ird.arrayStatusPtr, len); break;
    case SQL_ATTR_ROWS_FETCHED_PTR: putPtr(out, s.ird.rowsProcessedPtr, len); break;
    case SQL_ATTR_ROW_OPERATION_PTR: putPtr(out, s.curArd->arrayStatusPtr, len); break;
    case SQL_ATTR_PARAMSET_SIZE: putUlen(out, s.curApd->arraySize, len); break;
    case SQL_ATTR_PARAM_BIND_TYPE: putUlen(out, s.curApd->bindType, len); break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: putPtr(out, s.curApd->bindOffsetPtr, len); break;
    case SQL_ATTR_PARAM_STATUS_PTR: putPtr(out, s.curApd->arrayStatusPtr, len); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: putPtr(out, s.curApd->rowsProcessedPtr, len); break;
    case SQL_ATTR_PARAM_OPERATION_PTR: putPtr(out, nullptr, len); break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: putPtr(out, s.fetchBookmarkPtr, len); break;
    case SQL_ATTR_MAX_ROWS: putUlen(out, s.maxRows, len); break;
    case SQL_ATTR_MAX_LENGTH: putUlen(out, s.maxLength, len); break;
    case SQL_ATTR_QUERY_TIMEOUT: putUlen(out, s.queryTimeout, len); break;
    case SQL_ATTR_NOSCAN: putUlen(out, s.noscan, len); break;
    case SQL_ATTR_RETRIEVE_DATA: putUlen(out, s.retrieveData, len); break;
    case SQL_ATTR_KEYSET_SIZE: putUlen(out, s.keysetSize, len); break;
    case SQL_ATTR_SIMULATE_CURSOR: putUlen(out, s.simulateCursor, len); break;
    case SQL_ATTR_METADATA_ID: putUlen(out, s.metadataId, len); break;
    case SQL_ATTR_ASYNC_ENABLE: putUlen(out, SQL_ASYNC_ENABLE_OFF, len); break;
    case SQL_ATTR_ENABLE_AUTO_IPD: putUlen(out, SQL_FALSE, len); break;
    case SQL_ATTR_ROW_NUMBER:
      // The row number only has meaning with an open cursor.
      if (!open) fail(Diag::CursorState);
      putUlen(out, s.rowNumber, len);
      break;
    // Descriptor attributes return the handle as the application sees it. The cast to Handle*
    // gives the same pointer that SQLAllocHandle hands out.
    case SQL_ATTR_APP_ROW_DESC: putPtr(out, static_cast<Handle*>(s.curArd), len); break;
    case SQL_ATTR_APP_PARAM_DESC: putPtr(out, static_cast<Handle*>(s.curApd), len); break;
    case SQL_ATTR_IMP_ROW_DESC: putPtr(out, static_cast<Handle*>(&s.ird), len); break;
    case SQL_ATTR_IMP_PARAM_DESC: putPtr(out, static_cast<Handle*>(&s.ipd), len); break;
    default: fail(Diag::BadAttribute, std::to_string(attr));
  }
  return SQL_SUCCESS;
}

SQLRETURN setConnectAttr(Dbc& d, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  (void)len;
  // All supported values travel in the pointer itself, which is why len is unused.
  SQLULEN v = asUlen(value);
  switch (attr) {
    case SQL_ATTR_AUTOCOMMIT:
      if (v != SQL_AUTOCOMMIT_ON && v != SQL_AUTOCOMMIT_OFF) fail(Diag::BadAttributeValue);
      // Switching auto-commit on commits the open transaction.
      if (v == SQL_AUTOCOMMIT_ON && !d.autocommit) d.endTransaction(true);
      d.autocommit = v == SQL_AUTOCOMMIT_ON;
      return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
      if (v != SQL_MODE_READ_ONLY && v != SQL_MODE_READ_WRITE) fail(Diag::BadAttributeValue);
      // A connection opened read-only stays read-only whatever mode is asked for. For example,
      // openReadOnly with SQL_MODE_READ_WRITE still gives readOnly true.
      d.readOnly = d.openReadOnly || v == SQL_MODE_READ_ONLY;
      if (d.db) {
        int rc = sqlite3_exec(d.db, d.readOnly ? "PRAGMA query_only=ON" : "PRAGMA query_only=OFF", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) failSqlite(d.db, rc, "changing the access mode");
      }
      return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT: d.loginTimeout = static_cast<SQLUINTEGER>(v); return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT: d.connectionTimeout = static_cast<SQLUINTEGER>(v); return SQL_SUCCESS;
    case SQL_ATTR_PACKET_SIZE:
      // There is no network; the size is kept and reported.
      d.packetSize = static_cast<SQLUINTEGER>(v);
      return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
      // The isolation level cannot change while a transaction is open.
      if (d.inTransaction()) fail(Diag::AttributeNotNow, "transaction open");
      // Any other level is accepted with an OptionChanged warning and replaced by serializable.
      // For example, SQL_TXN_READ_COMMITTED is stored and reported as SQL_TXN_SERIALIZABLE.
      if (v != SQL_TXN_SERIALIZABLE) warn(d, Diag::OptionChanged, "transactions are serializable");
      d.txnIsolation = SQL_TXN_SERIALIZABLE;
      return SQL_SUCCESS;
    case SQL_ATTR_QUIET_MODE: d.quietMode = v; return SQL_SUCCESS;
    // These are accepted without effect. Of them, getConnectAttr answers only
    // SQL_ATTR_METADATA_ID, always as false.
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ANSI_APP:
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG:
      // The current catalog can only be read; setting it fails as not implemented.
      fail(Diag::NotImplemented, "catalogs");
    case SQL_ATTR_ASYNC_ENABLE:
      if (v != SQL_ASYNC_ENABLE_OFF) fail(Diag::NotImplemented, "asynchronous execution");
      return SQL_SUCCESS;
    default:
      // Statement attributes set on the connection apply to its statements.
      if (attr == SQL_ATTR_CURSOR_TYPE || attr == SQL_ATTR_CONCURRENCY || attr == SQL_ATTR_MAX_ROWS ||
          attr == SQL_ATTR_QUERY_TIMEOUT || attr == SQL_ATTR_NOSCAN || attr == SQL_ROWSET_SIZE ||
          attr == SQL_ATTR_USE_BOOKMARKS || attr == SQL_ATTR_MAX_LENGTH) {
        // The value is forwarded to the statements already allocated on this connection.
        // setStmtAttr runs its own checks for each of them in turn, including the open-cursor
        // check for cursor attributes.
        for (auto& s : d.stmts) setStmtAttr(*s, attr, value);
        return SQL_SUCCESS;
      }
      fail(Diag::BadAttribute, std::to_string(attr));
  }
}

// The same body serves both narrow and wide callers; wide is unused.
SQLRETURN getConnectAttr(Dbc& d, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen, SQLINTEGER* len, bool wide) {
  (void)wide;
  switch (attr) {
    // Most values are 32-bit. QUIET_MODE and ASYNC_ENABLE are written pointer-sized.
    case SQL_ATTR_AUTOCOMMIT: putU32(out, d.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF, len); break;
    case SQL_ATTR_ACCESS_MODE: putU32(out, d.readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE, len); break;
    case SQL_ATTR_LOGIN_TIMEOUT: putU32(out, d.loginTimeout, len); break;
    case SQL_ATTR_CONNECTION_TIMEOUT: putU32(out, d.connectionTimeout, len); break;
    case SQL_ATTR_PACKET_SIZE: putU32(out, d.packetSize, len); break;
    case SQL_ATTR_TXN_ISOLATION: putU32(out, d.txnIsolation, len); break;
    case SQL_ATTR_QUIET_MODE: putUlen(out, d.quietMode, len); break;
    case SQL_ATTR_AUTO_IPD: putU32(out, SQL_FALSE, len); break;
    // The connection counts as dead exactly when it is not connected.
    case SQL_ATTR_CONNECTION_DEAD: putU32(out, d.connected() ? SQL_CD_FALSE : SQL_CD_TRUE, len); break;
    case SQL_ATTR_METADATA_ID: putU32(out, SQL_FALSE, len); break;
    case SQL_ATTR_ASYNC_ENABLE: putUlen(out, SQL_ASYNC_ENABLE_OFF, len); break;
    // The current catalog is reported as the database name, the only string attribute here, and is
    // truncated with a warning when the buffer is short.
    case SQL_ATTR_CURRENT_CATALOG: return strOutI(d, d.databaseName, out, bufLen, len);
    default: fail(Diag::BadAttribute, std::to_string(attr));
  }
  return SQL_SUCCESS;
}

// ------------------------------------------------------------------------------------------
// Column attributes.

SQLRETURN colAttribute(Stmt& s, SQLUSMALLINT col, SQLUSMALLINT field, std::string* text, SQLLEN* num) {
  // Column metadata needs either a prepared statement or an open cursor.
  if (!s.prepared && !s.cursorOpen()) fail(Diag::FunctionSequence);
  // The column count is answered before the column number is checked, so any col works for it.
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    *num = static_cast<SQLLEN>(s.cols.size());
    return SQL_SUCCESS;
  }
  // Column 0 is the bookmark column and exists only when bookmarks are on. It is described as an
  // unsigned 4-byte integer with an empty name; every other field gets 0 and empty text.
  if (col == 0) {
    if (s.useBookmarks == SQL_UB_OFF) fail(Diag::BadDescriptorIndex);
    switch (field) {
      case SQL_DESC_TYPE:
      case SQL_DESC_CONCISE_TYPE: *num = SQL_INTEGER; return SQL_SUCCESS;
      case SQL_DESC_OCTET_LENGTH:
      case SQL_DESC_LENGTH:
      case SQL_COLUMN_LENGTH: *num = 4; return SQL_SUCCESS;
      case SQL_DESC_UNSIGNED: *num = SQL_TRUE; return SQL_SUCCESS;
      case SQL_DESC_NAME:
      case SQL_COLUMN_NAME:
      case SQL_DESC_LABEL: *text = ""; return SQL_SUCCESS;
      default: *num = 0; *text = ""; return SQL_SUCCESS;
    }
  }
  // Columns are 1-based: col equal to the column count selects the last entry, cols[col - 1].
  if (col > s.cols.size()) fail(Diag::BadDescriptorIndex);
  const ColInfo& c = s.cols[col - 1];
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME: *text = c.name; break;
    case SQL_DESC_LABEL: *text = c.label; break;
    case SQL_DESC_BASE_COLUMN_NAME: *text = c.baseColumn; break;
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_TABLE_NAME: *text = c.baseTable; break;
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: *text = ""; break;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME: *text = c.typeName; break;
    case SQL_DESC_LITERAL_PREFIX:
    // For character and date/time columns, the prefix and suffix are both '. For binary columns
    // the prefix is X' and the suffix is '. Every other type gets empty text for both.
    case SQL_DESC_LITERAL_SUFFIX: {
      static const std::string quote = "'", hexQuote = "X'", none;
      bool quoted = isCharType(c.sqlType) || isTemporalType(c.sqlType);
      if (field == SQL_DESC_LITERAL_PREFIX) text->assign(quoted ? quote : (isBinaryType(c.sqlType) ? hexQuote : none));
      else text->assign(quoted || isBinaryType(c.sqlType) ? quote : none);
      break;
    }
    case SQL_DESC_CONCISE_TYPE: *num = reportedType(s, c.sqlType); break;
    // Under ODBC 2, DESC_TYPE gives the same code as the concise type; under ODBC 3 it gives
    // verboseType's code.
    case SQL_DESC_TYPE: *num = s.dbc->env->odbcVersion == SQL_OV_ODBC2 ? reportedType(s, c.sqlType) : verboseType(c.sqlType); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: *num = datetimeSub(c.sqlType); break;
    // The length is capped at 2147483647 to fit a 32-bit signed value, so a size of 4294967296
    // reports 2147483647.
    case SQL_DESC_LENGTH: *num = static_cast<SQLLEN>(std::min<SQLULEN>(c.size, 2147483647)); break;
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH: *num = octetLength(c.sqlType, c.size); break;
    case SQL_COLUMN_PRECISION: *num = static_cast<SQLLEN>(std::min<SQLULEN>(c.size, 2147483647)); break;
    // Numeric types report their size, timestamps report c.digits, and every other type reports 0.
    case SQL_DESC_PRECISION:
      *num = isExactType(c.sqlType) || isApproxType(c.sqlType) ? static_cast<SQLLEN>(c.size)
             : (c.sqlType == SQL_TYPE_TIMESTAMP ? c.digits : 0);
      break;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE: *num = c.digits; break;
    case SQL_DESC_DISPLAY_SIZE: *num = displaySize(c.sqlType, c.size, c.digits); break;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE: *num = c.nullable; break;
    // Because the numeric test is negated, every non-numeric type also reports unsigned.
    case SQL_DESC_UNSIGNED: *num = (c.unsignedType || !(isExactType(c.sqlType) || isApproxType(c.sqlType))) ? SQL_TRUE : SQL_FALSE; break;
    case SQL_DESC_FIXED_PREC_SCALE: *num = SQL_FALSE; break;
    case SQL_DESC_UPDATABLE: *num = c.updatable; break;
    case SQL_DESC_AUTO_UNIQUE_VALUE: *num = c.autoUnique ? SQL_TRUE : SQL_FALSE; break;
    case SQL_DESC_CASE_SENSITIVE: *num = isCharType(c.sqlType) ? SQL_TRUE : SQL_FALSE; break;
    // Long character columns support only LIKE-style predicates (SQL_PRED_CHAR) and other long
    // columns support none. All remaining columns are fully searchable.
    case SQL_DESC_SEARCHABLE: *num = isLongType(c.sqlType) ? (isCharType(c.sqlType) ? SQL_PRED_CHAR : SQL_PRED_NONE) : SQL_PRED_SEARCHABLE; break;
    case SQL_DESC_NUM_PREC_RADIX: *num = numPrecRadix(c.sqlType); break;
    // An empty column name is reported as unnamed.
    case SQL_DESC_UNNAMED: *num = c.name.empty() ? SQL_UNNAMED : SQL_NAMED; break;
    default: fail(Diag::BadDescriptorField, std::to_string(field));
  }
  return SQL_SUCCESS;
}

// Tells SQLColAttribute which fields colAttribute fills into text rather than num. This list must
// match those cases exactly, or the caller copies the wrong output.
bool isTextColAttribute(SQLUSMALLINT field) {
  switch (field) {
    case SQL_DESC_NAME: case SQL_COLUMN_NAME: case SQL_DESC_LABEL: case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_TABLE_NAME: case SQL_DESC_SCHEMA_NAME: case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_TYPE_NAME: case SQL_DESC_LOCAL_TYPE_NAME: case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
      return true;
    default:
      return false;
  }
}

SQLRETURN describeCol(Stmt& s, SQLUSMALLINT col, std::string* name, SQLSMALLINT* type, SQLULEN* size,
                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  // Unlike colAttribute, an executed statement is enough here, even without a prepared one.
  if (!s.prepared && !s.executed) fail(Diag::FunctionSequence);
  if (col == 0) {
    if (s.useBookmarks == SQL_UB_OFF) fail(Diag::BadDescriptorIndex);
    if (type) *type = SQL_INTEGER;
    // 10 is the digit count of 4294967295, the largest 32-bit unsigned value.
    if (size) *size = 10;
    if (digits) *digits = 0;
    if (nullable) *nullable = SQL_NO_NULLS;
    // name must not be null, unlike the other outputs; SQLDescribeCol always passes a string.
    name->clear();
    return SQL_SUCCESS;
  }
  if (col > s.cols.size()) fail(Diag::BadDescriptorIndex);
  const ColInfo& c = s.cols[col - 1];
  if (type) *type = reportedType(s, c.sqlType);
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  *name = c.name;
  return SQL_SUCCESS;
}

}  // namespace kxodbc

// ------------------------------------------------------------------------------------------
// Handles

KX_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  // Without an output pointer, no handle is allocated and no diagnostic can be recorded.
  if (!output) return SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV: {
      // The environment belongs to no list and is deleted only by SQLFreeHandle. The catch turns
      // an allocation failure into SQL_ERROR with a null handle, because there is no handle yet to
      // carry a diagnostic.
      try {
        auto* e = new Env();
        *output = static_cast<Handle*>(e);
        return SQL_SUCCESS;
      } catch (...) {
        *output = SQL_NULL_HENV;
        return SQL_ERROR;
      }
    }
    case SQL_HANDLE_DBC:
      return guarded<Env>(input, HKind::Env, [&](Env& e) -> SQLRETURN {
        *output = SQL_NULL_HDBC;
        // The connection is owned by the environment's list; the handle returned is its raw
        // pointer.
        e.dbcs.push_back(std::make_unique<Dbc>(&e));
        *output = static_cast<Handle*>(e.dbcs.back().get());
        return SQL_SUCCESS;
      });
    case SQL_HANDLE_STMT:
      return guarded<Dbc>(input, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
        *output = SQL_NULL_HSTMT;
        // Statements and explicit descriptors can only be allocated on a connected connection.
        requireConnected(d);
        d.stmts.push_back(std::make_unique<Stmt>(&d));
        *output = static_cast<Handle*>(d.stmts.back().get());
        return SQL_SUCCESS;
      });
    case SQL_HANDLE_DESC:
      return guarded<Dbc>(input, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
        *output = SQL_NULL_HDESC;
        requireConnected(d);
        // Explicit descriptors are owned by the connection and are cleared when the connection is
        // freed.
        d.descs.push_back(std::make_unique<Desc>(&d, nullptr, DescKind::Explicit));
        *output = static_cast<Handle*>(d.descs.back().get());
        return SQL_SUCCESS;
      });
    default:
      return SQL_ERROR;
  }
}

// The lock is needed because the statement list belongs to the connection. eraseOwned destroys the
// statement, so s is invalid after that call.
static SQLRETURN freeStmt(Stmt* s) {
  Dbc* d = s->dbc;
  std::lock_guard<std::recursive_mutex> lock(d->mu);
  eraseOwned(d->stmts, s);
  return SQL_SUCCESS;
}

KX_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV: {
      // The environment is not freed through guarded, because the object itself is deleted here.
      Env* e = handleOf<Env>(h, HKind::Env);
      if (!e) return SQL_INVALID_HANDLE;
      {
        // The lock lives in this inner scope so it is released before delete destroys e, the
        // mutex's owner.
        std::lock_guard<std::recursive_mutex> lock(e->mu);
        if (!e->dbcs.empty()) {
          // Earlier records are cleared, so this error is the only record the caller reads back.
          e->diags.clear();
          e->add(OdbcError{"HY010", "Function sequence error: connections still allocated", 0});
          return SQL_ERROR;
        }
      }
      delete e;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      Dbc* d = handleOf<Dbc>(h, HKind::Dbc);
      if (!d) return SQL_INVALID_HANDLE;
      Env* e = d->env;
      // The environment lock is held because d is erased from the environment's list; it is taken
      // before the connection's lock.
      std::lock_guard<std::recursive_mutex> envLock(e->mu);
      {
        std::lock_guard<std::recursive_mutex> lock(d->mu);
        if (d->connected()) {
          d->diags.clear();
          d->add(OdbcError{"HY010", "Function sequence error: still connected", 0});
          return SQL_ERROR;
        }
        // Existing comment covers this; no further note.
        d->stmts.clear();  // before the descriptors they may use
        d->descs.clear();
      }
      // The connection's lock was released at the end of the inner scope, before eraseOwned
      // destroys d.
      eraseOwned(e->dbcs, d);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Stmt* s = handleOf<Stmt>(h, HKind::Stmt);
      if (!s) return SQL_INVALID_HANDLE;
      return freeStmt(s);
    }
    case SQL_HANDLE_DESC: {
      Desc* x = handleOf<Desc>(h, HKind::Desc);
      if (!x) return SQL_INVALID_HANDLE;
      // Implicit descriptors belong to their statement and cannot be freed on their own.
      if (x->which != DescKind::Explicit) {
        std::lock_guard<std::recursive_mutex> lock(x->dbc->mu);
        x->diags.clear();
        x->add(OdbcError{"HY017", "Invalid use of an automatically allocated descriptor handle", 0});
        return SQL_ERROR;
      }
      Dbc* d = x->dbc;
      std::lock_guard<std::recursive_mutex> lock(d->mu);
      // Its statements go back to their implicit descriptors; their fetch plans, made from the
      // freed one's bindings, are stale.
      for (Stmt* s : x->users) {
        if (s->curArd == x) s->curArd = &s->ard;
        if (s->curApd == x) s->curApd = &s->apd;
        ++s->bindVersion;
      }
      eraseOwned(d->descs, x);
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

KX_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
  // SQL_DROP takes the same path as freeing a statement handle, without going through guarded.
  if (option == SQL_DROP) {
    Stmt* s = handleOf<Stmt>(h, HKind::Stmt);
    if (!s) return SQL_INVALID_HANDLE;
    return freeStmt(s);
  }
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    switch (option) {
      case SQL_CLOSE:
        // Closing the cursor also drops any pending data-at-execution state.
        s.closeCursor();
        s.needData = false;
        return SQL_SUCCESS;
      case SQL_UNBIND:
        // Clears every column binding on the current ARD. With an explicit ARD, this affects every
        // statement that shares it.
        s.curArd->recs.clear();
        ++s.bindVersion;
        return SQL_SUCCESS;
      case SQL_RESET_PARAMS:
        // Parameter bindings are cleared on both the APD and the IPD. bindVersion is not bumped,
        // because only row bindings feed the fetch plan.
        s.curApd->recs.clear();
        s.ipd.recs.clear();
        return SQL_SUCCESS;
      default:
        // Any other option is rejected with HY092.
        fail("HY092", "Invalid attribute/option identifier");
    }
  });
}

// ------------------------------------------------------------------------------------------
// Environment

KX_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  return guarded<Env>(h, HKind::Env, [&](Env& e) -> SQLRETURN {
    SQLULEN v = reinterpret_cast<uintptr_t>(value);
    switch (attr) {
      case SQL_ATTR_ODBC_VERSION:
        // Only ODBC versions 2, 3 and 3.80 are accepted.
        if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3 && v != SQL_OV_ODBC3_80) fail(Diag::BadAttributeValue);
        e.odbcVersion = static_cast<SQLINTEGER>(v);
        return SQL_SUCCESS;
      case SQL_ATTR_OUTPUT_NTS:
        // Only null-terminated output is supported.
        if (v != SQL_TRUE) fail(Diag::NotImplemented);
        return SQL_SUCCESS;
      // Pooling settings are accepted without effect; SQLGetEnvAttr reports pooling off with a
      // strict match.
      case SQL_ATTR_CONNECTION_POOLING:
      case SQL_ATTR_CP_MATCH:
        return SQL_SUCCESS;
      default:
        fail(Diag::BadAttribute);
    }
  });
}

KX_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER, SQLINTEGER* len) {
  return guarded<Env>(h, HKind::Env, [&](Env& e) -> SQLRETURN {
    switch (attr) {
      case SQL_ATTR_ODBC_VERSION: putU32(out, static_cast<SQLUINTEGER>(e.odbcVersion), len); return SQL_SUCCESS;
      case SQL_ATTR_OUTPUT_NTS: putU32(out, SQL_TRUE, len); return SQL_SUCCESS;
      case SQL_ATTR_CONNECTION_POOLING: putU32(out, SQL_CP_OFF, len); return SQL_SUCCESS;
      case SQL_ATTR_CP_MATCH: putU32(out, SQL_CP_STRICT_MATCH, len); return SQL_SUCCESS;
      default: fail(Diag::BadAttribute);
    }
  });
}

// ------------------------------------------------------------------------------------------
// Connections

KX_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR* uid, SQLSMALLINT uidLen,
                                       SQLCHAR* pwd, SQLSMALLINT pwdLen) {
  // Connecting, preparing, direct execution, cursor naming and the catalogue calls are all
  // forwarded to shared helpers that take narrow text.
  return connectCall(h, dsn, dsnLen, uid, uidLen, pwd, pwdLen);
}

KX_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out,
                                             SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // All four completion modes are accepted and treated alike: the connection string is parsed
    // and connected without prompting, and the window handle is unused.
    if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_PROMPT &&
        completion != SQL_DRIVER_COMPLETE_REQUIRED)
      fail(Diag::BadCompletion);
    std::string completed;
    connect(d, parseConnectionString(textIn(in, inLen)), &completed);
    // The completed string is copied only when the caller passes out or outLen, and only then is a
    // negative outMax rejected.
    if (out || outLen) {
      if (outMax < 0) fail(Diag::BadLength);
      if (copyOut(completed, out, outMax, outLen)) warn(d, Diag::StringTruncated);
    }
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    if (!d.connected()) fail(Diag::NotConnected);
    // An open manual transaction blocks disconnecting; with auto-commit on, an open transaction
    // does not.
    if (d.inTransaction() && !d.autocommit) fail(Diag::TransactionState, "transaction still open");
    // Statements lose their work but stay allocated: the driver manager or the application
    // may still free them; whatever is left goes with the connection handle.
    d.disconnect();
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) { return setConnectAttr(d, attr, value, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen,
                                              SQLINTEGER* len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) { return getConnectAttr(d, attr, out, bufLen, len, false); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT bufLen,
                                       SQLSMALLINT* len) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    // A negative buffer length is rejected before getInfo runs.
    if (bufLen < 0) fail(Diag::BadLength);
    return getInfo(d, type, out, bufLen, len);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  // A bad completion code is still reported through the handle type given, so the diagnostic lands
  // on that handle.
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
    if (type == SQL_HANDLE_DBC)
      return guarded<Dbc>(h, HKind::Dbc, [&](Dbc&) -> SQLRETURN { fail(Diag::BadTransactionCode); });
    return guarded<Env>(h, HKind::Env, [&](Env&) -> SQLRETURN { fail(Diag::BadTransactionCode); });
  }
  if (type == SQL_HANDLE_DBC)
    return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
      requireConnected(d);
      d.endTransaction(completion == SQL_COMMIT);
      return SQL_SUCCESS;
    });
  if (type == SQL_HANDLE_ENV)
    return guarded<Env>(h, HKind::Env, [&](Env& e) -> SQLRETURN {
      // Each connected connection ends its transaction under its own lock. Unconnected ones are
      // skipped without an error.
      for (auto& d : e.dbcs) {
        std::lock_guard<std::recursive_mutex> lock(d->mu);
        if (d->connected()) d->endTransaction(completion == SQL_COMMIT);
      }
      return SQL_SUCCESS;
    });
  // Handle types other than connection and environment are answered as invalid handles.
  return SQL_INVALID_HANDLE;
}

KX_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC h, SQLCHAR* in, SQLINTEGER inLen, SQLCHAR* out, SQLINTEGER outMax,
                                         SQLINTEGER* outLen) {
  return guarded<Dbc>(h, HKind::Dbc, [&](Dbc& d) -> SQLRETURN {
    if (!in) fail(Diag::NullPointer);
    // The returned text is the input passed through translateEscapes and then copied out by
    // strOutI, which reports truncation.
    std::string text = translateEscapes(textIn(in, inLen), nullptr, nullptr);
    return strOutI(d, text, out, outMax, outLen);
  });
}

// ------------------------------------------------------------------------------------------
// Diagnostics

namespace kxodbc {
// Checks that h is a live handle of the kind that type names. Returns null for unknown types and
// mismatched kinds; the diagnostic functions use it in place of guarded.
Handle* anyHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV: return handleOf<Env>(h, HKind::Env);
    case SQL_HANDLE_DBC: return handleOf<Dbc>(h, HKind::Dbc);
    case SQL_HANDLE_STMT: return handleOf<Stmt>(h, HKind::Stmt);
    case SQL_HANDLE_DESC: return handleOf<Desc>(h, HKind::Desc);
    default: return nullptr;
  }
}

SQLRETURN diagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, std::string* state, SQLINTEGER* native,
                  std::string* msg) {
  Handle* x = anyHandle(type, h);
  if (!x) return SQL_INVALID_HANDLE;
  // The handle's own mutex is locked directly, because these calls do not go through guarded.
  std::lock_guard<std::recursive_mutex> lock(x->mutex());
  // Records are 1-based. A rec below 1 is an error, and a rec past the last record gives
  // SQL_NO_DATA; with two records, rec 3 returns SQL_NO_DATA.
  if (rec < 1) return SQL_ERROR;
  if (rec > static_cast<SQLSMALLINT>(x->diags.size())) return SQL_NO_DATA;
  const DiagRec& r = x->diags[static_cast<size_t>(rec - 1)];
  *state = r.state;
  if (native) *native = r.native;
  *msg = r.message;
  return SQL_SUCCESS;
}

SQLRETURN diagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER out,
                    std::string* text, bool& isText) {
  Handle* x = anyHandle(type, h);
  if (!x) return SQL_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> lock(x->mutex());
  isText = false;
  // Header fields are answered first, whatever rec is, so they work with rec 0.
  switch (field) {
    case SQL_DIAG_NUMBER: {
      SQLINTEGER n = static_cast<SQLINTEGER>(x->diags.size());
      if (out) std::memcpy(out, &n, sizeof n);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_RETURNCODE:
      // This is the return code stored from the last call on the handle.
      if (out) std::memcpy(out, &x->lastReturn, sizeof x->lastReturn);
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT: {
      // Row counts exist only on statement handles.
      if (type != SQL_HANDLE_STMT) return SQL_ERROR;
      Stmt* s = static_cast<Stmt*>(x);
      // The row count is the same value SQLRowCount reports. The cursor row count is the current
      // result's count, or 0 without a result.
      SQLLEN n = field == SQL_DIAG_ROW_COUNT ? s->rowCount : (s->result ? s->result->count() : 0);
      if (out) std::memcpy(out, &n, sizeof n);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_DYNAMIC_FUNCTION:
      // The dynamic function is always empty text, and its code is always unknown.
      isText = true;
      *text = "";
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE: {
      SQLINTEGER n = SQL_DIAG_UNKNOWN_STATEMENT;
      if (out) std::memcpy(out, &n, sizeof n);
      return SQL_SUCCESS;
    }
    default: break;
  }
  // Every remaining field needs a valid record number, checked as in diagRec.
  if (rec < 1) return SQL_ERROR;
  if (rec > static_cast<SQLSMALLINT>(x->diags.size())) return SQL_NO_DATA;
  const DiagRec& r = x->diags[static_cast<size_t>(rec - 1)];
  switch (field) {
    case SQL_DIAG_SQLSTATE: isText = true; *text = r.state; return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: isText = true; *text = r.message; return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
      if (out) std::memcpy(out, &r.native, sizeof r.native);
      return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      isText = true;
      *text = (r.state.rfind("IM", 0) == 0 || r.state.rfind("HY", 0) == 0 || r.state[0] == '0') ? "ODBC 3.0" : "ISO 9075";
      if (field == SQL_DIAG_CLASS_ORIGIN && r.state.rfind("IM", 0) != 0) *text = "ISO 9075";
      return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
    // The connection and server names are always empty.
    case SQL_DIAG_SERVER_NAME: isText = true; *text = ""; return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER: {
      // The row and column numbers are written at different widths: SQLLEN and SQLINTEGER.
      SQLLEN n = r.row;
      if (out) std::memcpy(out, &n, sizeof n);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_COLUMN_NUMBER: {
      SQLINTEGER n = r.column;
      if (out) std::memcpy(out, &n, sizeof n);
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}
}  // namespace kxodbc

KX_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state,
                                          SQLINTEGER* native, SQLCHAR* msg, SQLSMALLINT bufLen, SQLSMALLINT* textLen) {
  // The record is first read into strings, then copied to the caller's buffers.
  std::string st, m;
  SQLRETURN rc = diagRec(type, h, rec, &st, native, &m);
  if (rc != SQL_SUCCESS) return rc;
  // bufLen is checked only after a record has been found, so a missing record still gives
  // SQL_NO_DATA.
  if (bufLen < 0) return SQL_ERROR;
  if (state) {
    // The state is always 5 characters followed by a NUL, so the state buffer needs 6 bytes. A
    // shorter state is padded with spaces and a longer one is cut at 5.
    for (size_t k = 0; k < 5; ++k) state[k] = static_cast<SQLCHAR>(k < st.size() ? st[k] : ' ');
    state[5] = 0;
  }
  // A truncated message returns SQL_SUCCESS_WITH_INFO directly; no diagnostic record is added.
  return copyOut(m, msg, bufLen, textLen) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

KX_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field,
                                            SQLPOINTER out, SQLSMALLINT bufLen, SQLSMALLINT* len) {
  std::string text;
  bool isText = false;
  SQLRETURN rc = diagField(type, h, rec, field, out, &text, isText);
  // diagField has already written numeric fields into out, so only text fields are copied here,
  // with out treated as a character buffer.
  if (rc != SQL_SUCCESS || !isText) return rc;
  if (bufLen < 0) return SQL_ERROR;
  return copyOut(text, static_cast<SQLCHAR*>(out), bufLen, len) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// ------------------------------------------------------------------------------------------
// Statements

KX_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER len) {
  return prepareCall(h, text, len);
}

KX_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // Executing is refused while data-at-execution from an earlier call is still pending.
    if (s.needData) fail(Diag::FunctionSequence, "data at execution pending");
    return executeStatement(s);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER len) {
  return execDirectCall(h, text, len);
}

KX_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT h, SQLSMALLINT* count) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    if (!s.prepared) fail(Diag::FunctionSequence);
    // The parameter count is narrowed to 16 bits for the caller.
    if (count) *count = static_cast<SQLSMALLINT>(numParams(s));
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT* type, SQLULEN* size,
                                             SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // Describing parameters also needs the compiled program, not just the prepared flag.
    if (!s.prepared || !s.prog) fail(Diag::FunctionSequence);
    if (n < 1 || n > numParams(s)) fail(Diag::BadDescriptorIndex);
    const ParamInfo& p = describeParam(s, n);
    if (type) *type = reportedType(s, p.sqlType);
    if (size) *size = p.size;
    if (digits) *digits = p.digits;
    if (nullable) *nullable = p.nullable;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT ctype,
                                             SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER ptr,
                                             SQLLEN bufLen, SQLLEN* ind) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    if (n < 1) fail(Diag::BadDescriptorIndex);
    if (io != SQL_PARAM_INPUT && io != SQL_PARAM_OUTPUT && io != SQL_PARAM_INPUT_OUTPUT && io != SQL_RETURN_VALUE)
      fail(Diag::BadParameterType);
    if (!isValidCType(ctype)) fail(Diag::BadBufferType);
    // ODBC 2 date and time codes are mapped to their ODBC 3 codes before validation, so both forms
    // are accepted and the IPD always stores the ODBC 3 code.
    if (sqlType == SQL_DATE) sqlType = SQL_TYPE_DATE;
    if (sqlType == SQL_TIME) sqlType = SQL_TYPE_TIME;
    if (sqlType == SQL_TIMESTAMP) sqlType = SQL_TYPE_TIMESTAMP;
    if (!isValidSqlType(sqlType)) fail(Diag::BadSqlType);
    if (bufLen < 0) fail(Diag::BadLength);
    // A parameter with no buffer and no indicator is allowed only for output.
    if (!ptr && !ind && io != SQL_PARAM_OUTPUT) fail(Diag::NullPointer);
    // The application side of the binding (C type, buffer, lengths) goes to the current APD, and
    // the SQL side goes to the IPD.
    DescRec& a = s.curApd->rec(n);
    a.conciseType = ctype;
    a.dataPtr = ptr;
    a.octetLength = bufLen;
    a.indicatorPtr = ind;
    // A single pointer serves as both the indicator and the length.
    a.octetLengthPtr = ind;
    a.precision = static_cast<SQLSMALLINT>(size);
    a.scale = digits;
    DescRec& ip = s.ipd.rec(n);
    ip.conciseType = sqlType;
    ip.length = size;
    ip.scale = digits;
    ip.precision = static_cast<SQLSMALLINT>(size);
    ip.paramType = io;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT h, SQLPOINTER* token) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return paramData(s, token); });
}

KX_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT h, SQLPOINTER data, SQLLEN len) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return putData(s, data, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN* count) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // A row count needs an executed statement.
    if (!s.executed) fail(Diag::FunctionSequence);
    if (count) *count = s.rowCount;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    if (!s.prepared && !s.executed) fail(Diag::FunctionSequence);
    if (count) *count = static_cast<SQLSMALLINT>(s.cols.size());
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT nameMax,
                                           SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLULEN* size,
                                           SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // A negative name length is rejected before the column is described.
    if (nameMax < 0) fail(Diag::BadLength);
    std::string n;
    describeCol(s, col, &n, type, size, digits, nullable);
    return strOut(s, n, name, nameMax, nameLen);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER charAttr,
                                            SQLSMALLINT bufLen, SQLSMALLINT* strLen, SQLLEN* numAttr) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    std::string text;
    SQLLEN num = 0;
    // colAttribute fills either text or num, and isTextColAttribute picks which one is returned.
    colAttribute(s, col, field, &text, &num);
    if (isTextColAttribute(field)) {
      // bufLen is checked only for text fields.
      if (bufLen < 0) fail(Diag::BadLength);
      return strOut(s, text, static_cast<SQLCHAR*>(charAttr), bufLen, strLen);
    }
    if (numAttr) *numAttr = num;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER ptr, SQLLEN bufLen,
                                       SQLLEN* ind) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    if (bufLen < 0) fail(Diag::BadLength);
    if (col == 0) {
      if (s.useBookmarks == SQL_UB_OFF) fail(Diag::BadDescriptorIndex, "bookmarks are off");
      // The bookmark column accepts only bookmark-compatible C types, and only when a buffer is
      // given, so unbinding works with any type.
      if (ptr && ctype != SQL_C_BOOKMARK && ctype != SQL_C_VARBOOKMARK && ctype != SQL_C_ULONG && ctype != SQL_C_SLONG &&
          ctype != SQL_C_UBIGINT && ctype != SQL_C_SBIGINT && ctype != SQL_C_DEFAULT)
        fail("HY003", "Invalid application buffer type for a bookmark");
    } else if (ptr && !isValidCType(ctype)) {
      fail(Diag::BadBufferType);
    }
    // The column number is checked against the result only while a cursor is open; before
    // execution, any number is accepted.
    if (s.cursorOpen() && col > s.cols.size()) fail(Diag::BadDescriptorIndex);
    DescRec& r = s.curArd->rec(col);
    // SQL_C_BOOKMARK is stored as SQL_C_UBIGINT, so both are handled alike when fetching.
    r.conciseType = ctype == SQL_C_BOOKMARK ? SQL_C_UBIGINT : ctype;
    r.dataPtr = ptr;
    r.octetLength = bufLen;
    r.indicatorPtr = ind;
    r.octetLengthPtr = ind;
    // Passing neither a buffer nor an indicator unbinds the column, and trim drops unused trailing
    // records.
    if (!ptr && !ind) s.curArd->trim();
    ++s.bindVersion;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
  // SQLFetch is a next-rowset fetch without the row-count and status outputs of SQLExtendedFetch.
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return fetchRows(s, SQL_FETCH_NEXT, 0, nullptr, nullptr); });
}

KX_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN offset) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return fetchRows(s, orientation, offset, nullptr, nullptr); });
}

KX_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT h, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rows,
                                             SQLUSMALLINT* status) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    if (orientation == SQL_FETCH_BOOKMARK) {
      // The ODBC 2 form passes the bookmark itself as the offset.
      uint32_t bm = static_cast<uint32_t>(offset);
      // The bookmark is held in the local bm, and fetchBookmarkPtr points at it for this one
      // fetch. The old pointer is restored on both the return path and the exception path, since
      // bm dies with this call. An offset of 42 gives bookmark 42.
      void* saved = s.fetchBookmarkPtr;
      s.fetchBookmarkPtr = &bm;
      SQLRETURN rc;
      try {
        rc = fetchRows(s, SQL_FETCH_BOOKMARK, 0, rows, status);
      } catch (...) {
        s.fetchBookmarkPtr = saved;
        throw;
      }
      s.fetchBookmarkPtr = saved;
      return rc;
    }
    // All other orientations go straight to fetchRows, with the rows and status outputs.
    return fetchRows(s, static_cast<SQLSMALLINT>(orientation), offset, rows, status);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER ptr, SQLLEN bufLen,
                                       SQLLEN* ind) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return getData(s, col, ctype, ptr, bufLen, ind); });
}

KX_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT h, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return setPos(s, row, op, lock); });
}

KX_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT h) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return moreResults(s); });
}

KX_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // Closing when no cursor is open is an error here, unlike SQLFreeStmt with SQL_CLOSE.
    if (!s.cursorOpen()) fail(Diag::CursorState, "no cursor open");
    s.closeCursor();
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) -> SQLRETURN {
    // Only data at execution can be pending between calls; nothing runs in the background.
    s.needData = false;
    // The pending parameter list and the parameter being awaited are dropped together with the
    // flag.
    s.dataAtExec.clear();
    s.needParam = 0;
    return SQL_SUCCESS;
  });
}

KX_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  // The string-length argument is unused for every statement attribute.
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return setStmtAttr(s, attr, value); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER out, SQLINTEGER bufLen,
                                           SQLINTEGER* len) {
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return getStmtAttr(s, attr, out, bufLen, len); });
}

namespace kxodbc {
void setCursorName(Stmt& s, const std::string& name) {
  // A cursor name must be 1 to 64 characters and must not start with SQL_CUR or SQLCUR in any
  // case; for example, "sqlcur7" is rejected. It cannot be set while a cursor is open.
  if (name.empty() || name.size() > 64) fail(Diag::BadCursorName);
  if (upper(name).rfind("SQL_CUR", 0) == 0 || upper(name).rfind("SQLCUR", 0) == 0) fail(Diag::BadCursorName);
  if (s.cursorOpen()) fail(Diag::CursorState);
  // Names must be unique, ignoring case, among the connection's other statements: "Orders" clashes
  // with another statement's "ORDERS". A statement may set its own name again.
  for (auto& o : s.dbc->stmts)
    if (o.get() != &s && iequals(o->cursorName, name)) fail(Diag::DuplicateCursorName);
  s.cursorName = name;
  // The flag records that the name came from the application.
  s.cursorNameSet = true;
}
}  // namespace kxodbc

KX_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT h, SQLCHAR* out, SQLSMALLINT bufLen, SQLSMALLINT* len) {
  // The name is copied out with truncation reported through strOut.
  return guarded<Stmt>(h, HKind::Stmt, [&](Stmt& s) { return strOut(s, s.getCursorName(), out, bufLen, len); });
}

KX_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT h, SQLCHAR* name, SQLSMALLINT len) {
  return setCursorNameCall(h, name, len);
}

// ------------------------------------------------------------------------------------------
// Catalogue

KX_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* schema,
                                      SQLSMALLINT schemaLen, SQLCHAR* table, SQLSMALLINT tableLen, SQLCHAR* types,
                                      SQLSMALLINT typesLen) {
  return tablesCall(h, cat, catLen, schema, schemaLen, table, tableLen, types, typesLen);
}

KX_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* schema,
                                       SQLSMALLINT schemaLen, SQLCHAR* table, SQLSMALLINT tableLen, SQLCHAR* column,
                                       SQLSMALLINT columnLen) {
  return columnsCall(h, cat, catLen, schema, schemaLen, table, tableLen, column, columnLen);
}

KX_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                          SQLSMALLINT tableLen, SQLUSMALLINT unique, SQLUSMALLINT) {
  // The catalog, schema and reserved arguments are ignored; only the table name and the uniqueness
  // option are passed on.
  return statisticsCall(h, table, tableLen, unique);
}

KX_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                                           SQLSMALLINT tableLen) {
  // Catalog and schema are ignored, and keys are looked up by table name only.
  return primaryKeysCall(h, table, tableLen);
}

KX_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* pkTable,
                                           SQLSMALLINT pkLen, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                           SQLCHAR* fkTable, SQLSMALLINT fkLen) {
  // Catalog and schema are ignored on both sides; only the two table names are passed on.
  return foreignKeysCall(h, pkTable, pkLen, fkTable, fkLen);
}

KX_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT idType, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                              SQLSMALLINT, SQLCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT,
                                              SQLUSMALLINT) {
  // Catalog, schema, scope and nullable are ignored; only the identifier type and the table name
  // are passed on.
  return specialColumnsCall(h, idType, table, tableLen);
}

KX_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* proc,
                                          SQLSMALLINT procLen) {
  // Catalog and schema are ignored for procedure lookups.
  return proceduresCall(h, proc, procLen);
}

KX_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                                SQLCHAR* proc, SQLSMALLINT procLen, SQLCHAR* column,
                                                SQLSMALLINT columnLen) {
  // Catalog and schema are ignored; only the procedure and column patterns are passed on.
  return procedureColumnsCall(h, proc, procLen, column, columnLen);
}

// The type-info result set is built by typeInfoCall for the requested type.
KX_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT type) { return typeInfoCall(h, type); }
