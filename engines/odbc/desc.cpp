// Descriptor fields: the same bindings SQLBindCol and SQLBindParameter make, seen and set field
// by field. The implementation row descriptor is read-only and describes the current result.
#include <algorithm>

#include "engines/odbc/api.h"
#include "engines/odbc/sqlstate.h"
#include "engines/odbc/types.h"

using namespace kxodbc;

namespace {

// Bumps bindVersion on the owning statement and on every statement registered in users. A
// statement rebuilds its cached column-binding plan when bindVersion moves, so each binding change
// must pass through here. Explicit descriptors have a null stmt and reach statements only through
// users.
void touch(Desc& d) {
  if (d.stmt) ++d.stmt->bindVersion;
  for (Stmt* s : d.users) ++s->bindVersion;
}

// Copies the raw bytes of v into out and reports sizeof v in *len; either pointer may be null. The
// width written is set by the type the caller casts to, e.g. SQLSMALLINT writes 2 bytes and SQLLEN
// writes 8 on a 64-bit build.
template <class T>
void put(SQLPOINTER out, T v, SQLINTEGER* len) {
  if (out) std::memcpy(out, &v, sizeof v);
  if (len) *len = sizeof v;
}

// Integer-valued fields arrive packed in the pointer argument; reading them back as a signed
// SQLLEN keeps negatives, e.g. -5, intact.
SQLLEN asLen(SQLPOINTER v) { return static_cast<SQLLEN>(reinterpret_cast<intptr_t>(v)); }

// Record fields of the implementation row descriptor come from the result's columns.
SQLRETURN getIrdField(Desc& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER out, SQLINTEGER bufLen,
                      SQLINTEGER* len, bool wide) {
  // Asks colAttribute for both a text and a numeric answer, then returns whichever one the field
  // calls for.
  Stmt& s = *d.stmt;
  std::string text;
  SQLLEN num = 0;
  SQLUSMALLINT f = static_cast<SQLUSMALLINT>(field);
  colAttribute(s, static_cast<SQLUSMALLINT>(rec), f, &text, &num);
  // Text attributes go out in UTF-8 or UTF-16 (byte lengths). A truncated copy records a warning
  // and yields SQL_SUCCESS_WITH_INFO.
  if (isTextColAttribute(f)) {
    bool truncated = wide ? wideOutBytes(text, out, bufLen, len) : copyOut(text, static_cast<SQLCHAR*>(out), bufLen, len);
    if (truncated) {
      warn(d, Diag::StringTruncated);
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  }
  // The width of a numeric answer depends on the field: these are narrowed from SQLLEN to
  // SQLSMALLINT, AUTO_UNIQUE_VALUE to SQLINTEGER, and any other field gets the full SQLLEN.
  switch (field) {
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_CASE_SENSITIVE:
      put(out, static_cast<SQLSMALLINT>(num), len);
      break;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      put(out, static_cast<SQLINTEGER>(num), len);
      break;
    default:
      put(out, num, len);
      break;
  }
  return SQL_SUCCESS;
}

// Header fields are answered before rec is looked at, so they work with any record number. Record
// fields are answered only after the index checks below.
SQLRETURN getField(Desc& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER out, SQLINTEGER bufLen, SQLINTEGER* len,
                   bool wide) {
  // Header fields.
  switch (field) {
    case SQL_DESC_ALLOC_TYPE: put(out, static_cast<SQLSMALLINT>(d.which == DescKind::Explicit ? SQL_DESC_ALLOC_USER : SQL_DESC_ALLOC_AUTO), len); return SQL_SUCCESS;
    case SQL_DESC_ARRAY_SIZE: put(out, d.arraySize, len); return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR: put(out, static_cast<void*>(d.arrayStatusPtr), len); return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR: put(out, static_cast<void*>(d.bindOffsetPtr), len); return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE: put(out, static_cast<SQLINTEGER>(d.bindType), len); return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR: put(out, static_cast<void*>(d.rowsProcessedPtr), len); return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      // The IRD keeps no records of its own, so its count is the statement's column count. Other
      // descriptors count recs minus the bookmark slot at index 0, and an empty recs counts as 0.
      SQLSMALLINT n = d.which == DescKind::IRD ? static_cast<SQLSMALLINT>(d.stmt->cols.size()) : static_cast<SQLSMALLINT>(d.count());
      put(out, n, len);
      return SQL_SUCCESS;
    }
    default: break;
  }
  // fail throws, so nothing after it runs for a negative record.
  if (rec < 0) fail(Diag::BadDescriptorIndex);
  if (d.which == DescKind::IRD) {
    // An IRD of a statement that is neither prepared nor holding an open cursor has nothing to
    // describe.
    if (!d.stmt->prepared && !d.stmt->cursorOpen()) return SQL_NO_DATA;
    // Records past the last column give SQL_NO_DATA, e.g. rec 4 on a 3-column result.
    if (rec > static_cast<SQLSMALLINT>(d.stmt->cols.size())) return SQL_NO_DATA;
    return getIrdField(d, rec, field, out, bufLen, len, wide);
  }
  // Because rec never exceeds count here, d.rec does not grow recs. The one exception is rec 0 on
  // an empty descriptor, which creates the bookmark slot.
  if (rec > d.count()) return SQL_NO_DATA;
  const DescRec& r = d.rec(rec);
  // An IPD stores SQL types, so for it TYPE is mapped to the verbose type and the interval code is
  // derived. Application descriptors report the concise type as TYPE and 0 as the interval code.
  bool impl = d.which == DescKind::IPD;
  switch (field) {
    case SQL_DESC_TYPE: put(out, static_cast<SQLSMALLINT>(impl ? verboseType(r.conciseType) : r.conciseType), len); break;
    case SQL_DESC_CONCISE_TYPE: put(out, r.conciseType, len); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: put(out, static_cast<SQLSMALLINT>(impl ? datetimeSub(r.conciseType) : 0), len); break;
    case SQL_DESC_DATA_PTR: put(out, r.dataPtr, len); break;
    case SQL_DESC_INDICATOR_PTR: put(out, static_cast<void*>(r.indicatorPtr), len); break;
    case SQL_DESC_OCTET_LENGTH_PTR: put(out, static_cast<void*>(r.octetLengthPtr), len); break;
    case SQL_DESC_OCTET_LENGTH: put(out, r.octetLength, len); break;
    case SQL_DESC_LENGTH: put(out, r.length, len); break;
    case SQL_DESC_PRECISION: put(out, r.precision, len); break;
    case SQL_DESC_SCALE: put(out, r.scale, len); break;
    case SQL_DESC_PARAMETER_TYPE: put(out, r.paramType, len); break;
    case SQL_DESC_NULLABLE: put(out, r.nullable, len); break;
    // UNNAMED is derived from whether the name is empty; the unnamed flag is not read.
    case SQL_DESC_UNNAMED: put(out, static_cast<SQLSMALLINT>(r.name.empty() ? SQL_UNNAMED : SQL_NAMED), len); break;
    case SQL_DESC_NAME: {
      bool truncated = wide ? wideOutBytes(r.name, out, bufLen, len) : copyOut(r.name, static_cast<SQLCHAR*>(out), bufLen, len);
      if (truncated) {
        warn(d, Diag::StringTruncated);
        return SQL_SUCCESS_WITH_INFO;
      }
      break;
    }
    // Unknown record fields fail with the field number as the message.
    default: fail(Diag::BadDescriptorField, std::to_string(field));
  }
  return SQL_SUCCESS;
}

// On an IRD, only the array status and rows-processed pointers may be set; any other field is
// rejected before anything changes.
SQLRETURN setField(Desc& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, const std::string* text) {
  if (d.which == DescKind::IRD && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR)
    fail(Diag::ImplementationRowDescriptor);
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      // The array size must be positive, so 0 and negative values are rejected.
      if (asLen(value) <= 0) fail(Diag::BadAttributeValue);
      d.arraySize = static_cast<SQLULEN>(asLen(value));
      touch(d);
      return SQL_SUCCESS;
    // These two status pointers are stored without touch, so setting them does not move
    // bindVersion.
    case SQL_DESC_ARRAY_STATUS_PTR: d.arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR: d.bindOffsetPtr = static_cast<SQLLEN*>(value); touch(d); return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE: d.bindType = static_cast<SQLULEN>(asLen(value)); touch(d); return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR: d.rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      SQLLEN n = asLen(value);
      // Accepts 0..32767, the SQLSMALLINT range. Resizing to n+1 keeps index 0 as the bookmark,
      // e.g. n=3 leaves 4 slots and drops any records past 3. n=0 clears everything, the bookmark
      // included.
      if (n < 0 || n > 32767) fail(Diag::BadDescriptorIndex);
      if (n == 0) d.recs.clear();
      else d.recs.resize(static_cast<size_t>(n) + 1);
      touch(d);
      return SQL_SUCCESS;
    }
    case SQL_DESC_ALLOC_TYPE: fail(Diag::BadDescriptorField, "read-only field");
    default: break;
  }
  // Record 0 is the bookmark, and an IPD has none. Beyond that, d.rec grows recs, so setting a
  // field of record 5 on a 2-record descriptor raises its count to 5.
  if (rec < 0 || (rec == 0 && d.which == DescKind::IPD)) fail(Diag::BadDescriptorIndex);
  DescRec& r = d.rec(rec);
  bool app = d.which != DescKind::IPD;
  switch (field) {
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE: {
      auto t = static_cast<SQLSMALLINT>(asLen(value));
      // A verbose SQL_DATETIME given through SQL_DESC_TYPE becomes the timestamp type of the
      // descriptor's side: a C type for application descriptors, an SQL type for the IPD.
      if (t == SQL_DATETIME && field == SQL_DESC_TYPE) t = app ? SQL_C_TYPE_TIMESTAMP : SQL_TYPE_TIMESTAMP;
      // Explicit, ARD and APD descriptors are checked against C types; only the IPD is checked
      // against SQL types.
      if (app ? !isValidCType(t) : !isValidSqlType(t)) fail(Diag::InconsistentDescriptor);
      r.conciseType = t;
      break;
    }
    case SQL_DESC_DATA_PTR: r.dataPtr = value; break;
    case SQL_DESC_INDICATOR_PTR: r.indicatorPtr = static_cast<SQLLEN*>(value); break;
    case SQL_DESC_OCTET_LENGTH_PTR: r.octetLengthPtr = static_cast<SQLLEN*>(value); break;
    case SQL_DESC_OCTET_LENGTH:
      if (asLen(value) < 0) fail(Diag::BadLength);
      r.octetLength = asLen(value);
      break;
    case SQL_DESC_LENGTH: r.length = static_cast<SQLULEN>(asLen(value)); break;
    case SQL_DESC_PRECISION: r.precision = static_cast<SQLSMALLINT>(asLen(value)); break;
    case SQL_DESC_SCALE: r.scale = static_cast<SQLSMALLINT>(asLen(value)); break;
    // Accepted without effect; on reading, the interval code is derived from the concise type.
    case SQL_DESC_DATETIME_INTERVAL_CODE: break;
    case SQL_DESC_PARAMETER_TYPE: {
      auto io = static_cast<SQLSMALLINT>(asLen(value));
      if (io != SQL_PARAM_INPUT && io != SQL_PARAM_OUTPUT && io != SQL_PARAM_INPUT_OUTPUT) fail(Diag::BadParameterType);
      r.paramType = io;
      break;
    }
    // A null text clears the name.
    case SQL_DESC_NAME: r.name = text ? *text : std::string(); break;
    case SQL_DESC_UNNAMED:
      // UNNAMED can only be set to SQL_UNNAMED, which clears the name.
      if (asLen(value) == SQL_NAMED) fail(Diag::BadDescriptorField);
      r.name.clear();
      break;
    default: fail(Diag::BadDescriptorField, std::to_string(field));
  }
  // Every record change moves bindVersion on the statements using this descriptor.
  touch(d);
  return SQL_SUCCESS;
}

}  // namespace

// The narrow and wide getters differ only in how SQL_DESC_NAME is written out (UTF-8 or UTF-16).
KX_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER out,
                                            SQLINTEGER bufLen, SQLINTEGER* len) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) { return getField(d, rec, field, out, bufLen, len, false); });
}

KX_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER out,
                                             SQLINTEGER bufLen, SQLINTEGER* len) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) { return getField(d, rec, field, out, bufLen, len, true); });
}

// Only SQL_DESC_NAME needs its text decoded here; every other field passes value through as the
// packed integer or pointer.
KX_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                            SQLINTEGER len) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) -> SQLRETURN {
    std::string text;
    if (field == SQL_DESC_NAME && value) text = textIn(static_cast<SQLCHAR*>(value), len);
    return setField(d, rec, field, value, &text);
  });
}

KX_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                             SQLINTEGER len) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) -> SQLRETURN {
    std::string text;
    // The wide length is in bytes, so it is halved to UTF-16 units, e.g. 10 bytes become 5 units;
    // SQL_NTS passes through unchanged.
    if (field == SQL_DESC_NAME && value) text = utf16ToUtf8(static_cast<SQLWCHAR*>(value), len == SQL_NTS ? SQL_NTS : len / 2);
    return setField(d, rec, field, value, &text);
  });
}

// Reads the name first into a 1024-byte buffer, so an absent record ends the call with SQL_NO_DATA
// before any output is written. The other outputs are then filled field by field through getField,
// and length comes from the octet length.
KX_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC h, SQLSMALLINT rec, SQLCHAR* name, SQLSMALLINT bufLen,
                                          SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                          SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) -> SQLRETURN {
    SQLINTEGER l = 0;
    char nameBuf[1024];
    SQLRETURN rc = getField(d, rec, SQL_DESC_NAME, nameBuf, sizeof nameBuf, &l, false);
    if (rc == SQL_NO_DATA) return rc;
    // Clearing the diagnostics drops any truncation warning from the internal buffer, so only a
    // truncation against the caller's buffer is reported.
    d.diags.clear();
    if (copyOut(nameBuf, name, bufLen, nameLen)) warn(d, Diag::StringTruncated);
    if (type) getField(d, rec, SQL_DESC_TYPE, type, 0, nullptr, false);
    if (subType) getField(d, rec, SQL_DESC_DATETIME_INTERVAL_CODE, subType, 0, nullptr, false);
    if (length) getField(d, rec, SQL_DESC_OCTET_LENGTH, length, 0, nullptr, false);
    if (precision) getField(d, rec, SQL_DESC_PRECISION, precision, 0, nullptr, false);
    if (scale) getField(d, rec, SQL_DESC_SCALE, scale, 0, nullptr, false);
    if (nullable) getField(d, rec, SQL_DESC_NULLABLE, nullable, 0, nullptr, false);
    return SQL_SUCCESS;
  });
}

// subType is ignored. The type is set first and the data pointer last; each setField throws on
// failure, which leaves the fields already set in place.
KX_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType,
                                          SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                          SQLLEN* octetLengthPtr, SQLLEN* indicatorPtr) {
  return guarded<Desc>(h, HKind::Desc, [&](Desc& d) -> SQLRETURN {
    (void)subType;
    // Integer arguments are packed into SQLPOINTER, the form setField reads back through asLen.
    setField(d, rec, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(type)), nullptr);
    setField(d, rec, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(length)), nullptr);
    setField(d, rec, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(precision)), nullptr);
    setField(d, rec, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(scale)), nullptr);
    setField(d, rec, SQL_DESC_OCTET_LENGTH_PTR, octetLengthPtr, nullptr);
    setField(d, rec, SQL_DESC_INDICATOR_PTR, indicatorPtr, nullptr);
    setField(d, rec, SQL_DESC_DATA_PTR, data, nullptr);
    return SQL_SUCCESS;
  });
}

// The source handle is checked before the guarded call on the target, so a bad source returns
// SQL_INVALID_HANDLE.
KX_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC from, SQLHDESC to) {
  Desc* src = handleOf<Desc>(from, HKind::Desc);
  if (!src) return SQL_INVALID_HANDLE;
  return guarded<Desc>(to, HKind::Desc, [&](Desc& d) -> SQLRETURN {
    if (d.which == DescKind::IRD) fail(Diag::ImplementationRowDescriptor);
    // From an IRD, records are rebuilt from the columns: sqlType becomes the concise type, size
    // becomes the length and digits become the scale. Index 0 stays an empty bookmark, so 2
    // columns give 3 slots. Any other source's records are copied whole.
    if (src->which == DescKind::IRD) {
      // The result's columns become records with their SQL types.
      d.recs.assign(src->stmt->cols.size() + 1, DescRec{});
      for (size_t c = 0; c < src->stmt->cols.size(); ++c) {
        d.recs[c + 1].conciseType = src->stmt->cols[c].sqlType;
        d.recs[c + 1].length = src->stmt->cols[c].size;
        d.recs[c + 1].scale = src->stmt->cols[c].digits;
      }
    } else {
      d.recs = src->recs;
    }
    // Of the header, only the array size, bind type and bind offset pointer are copied; the status
    // and rows-processed pointers stay as they were.
    d.arraySize = src->arraySize;
    d.bindType = src->bindType;
    d.bindOffsetPtr = src->bindOffsetPtr;
    touch(d);
    return SQL_SUCCESS;
  });
}
