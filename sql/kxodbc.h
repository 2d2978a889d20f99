// Kxodbc: the ODBC call layer of the SQL package.
//
// The package reaches every relational server through the driver manager's narrow (8-bit)
// entry points. This unit fixes which return codes count as success, owns ODBC handles (one
// small type per handle, so no error path leaks one), and holds the small helpers the error
// classes and the other units share. The ODBC record types (DATE_STRUCT, TIMESTAMP_STRUCT,
// SQL_NUMERIC_STRUCT, SQL_INTERVAL_STRUCT, ...) are the driver manager's own declarations.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/rtl/component.h"
#include "platform/rtl/containers.h"

// The driver manager's macro reads the code as signed; ours is a function with the reading
// below, so every later use in this package means the same test.
#undef SQL_SUCCEEDED

namespace kx {

// Success is SQL_SUCCESS (0) or SQL_SUCCESS_WITH_INFO (1) only: read as unsigned, every
// negative code and every code from 2 on (SQL_STILL_EXECUTING, SQL_NEED_DATA, SQL_NO_DATA)
// fails.
constexpr bool SQL_SUCCEEDED(std::int16_t code) noexcept { return static_cast<std::uint16_t>(code) < 2; }

// One SQLSTATE, at most five characters.
using SQLStateString = std::string;

// Display names of the ODBC SQL type codes 0 to 12 (kept for applications; unused here).
extern const char* const SQL_Data_Type[13];

// A description of a return code; empty for every code.
std::string errDescript(std::int16_t code);

// Clears List and adds one line per NUL-terminated string of Chars, stopping at a NUL that
// follows another NUL or at the end of the array; characters after the last NUL are dropped.
void CharSetToList(std::u16string_view Chars, host::TStrings* List);

// The SQLSTATE of a handle's first diagnostic record, "" when there is none. A record whose
// message is longer than the 254-byte buffer still gives its state.
SQLStateString GetSQLStateOf(SQLSMALLINT HandleType, SQLHANDLE Handle);

// The context appended to every SQL error message: ". " and the description of the component
// (for a temporary database, of the dataset or query that uses it).
std::string moreErrInfo(std::int16_t code, host::TComponent* component);

// Owns one ODBC handle of one kind and frees it when destroyed. A connection handle that is
// connected is disconnected first (the driver manager refuses to free a connected handle).
template <SQLSMALLINT HandleType>
class TOdbcHandle {
 public:
  TOdbcHandle() noexcept = default;
  explicit TOdbcHandle(SQLHANDLE handle) noexcept : FHandle(handle) {}
  TOdbcHandle(TOdbcHandle&& other) noexcept
      : FHandle(std::exchange(other.FHandle, SQLHANDLE{})), FConnected(std::exchange(other.FConnected, false)) {}
  TOdbcHandle& operator=(TOdbcHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      FHandle = std::exchange(other.FHandle, SQLHANDLE{});
      FConnected = std::exchange(other.FConnected, false);
    }
    return *this;
  }
  TOdbcHandle(const TOdbcHandle&) = delete;
  TOdbcHandle& operator=(const TOdbcHandle&) = delete;
  ~TOdbcHandle() { Reset(); }

  // Allocates on `input` (SQL_NULL_HANDLE for an environment); returns the ODBC result. The
  // handle is owned from the moment the driver manager hands it out.
  SQLRETURN Allocate(SQLHANDLE input) noexcept {
    Reset();
    SQLHANDLE h = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(HandleType, input, &h);
    if (SQL_SUCCEEDED(rc)) FHandle = h;
    return rc;
  }
  // Frees the handle, ignoring the result (for error paths).
  void Reset() noexcept {
    if (FHandle == SQL_NULL_HANDLE) return;
    if constexpr (HandleType == SQL_HANDLE_DBC) {
      if (FConnected) SQLDisconnect(FHandle);
    }
    SQLFreeHandle(HandleType, FHandle);
    FHandle = SQL_NULL_HANDLE;
    FConnected = false;
  }
  // Gives the handle up without freeing it.
  SQLHANDLE Release() noexcept {
    FConnected = false;
    return std::exchange(FHandle, SQLHANDLE{});
  }

  SQLHANDLE Get() const noexcept { return FHandle; }
  explicit operator bool() const noexcept { return FHandle != SQL_NULL_HANDLE; }
  // Connection handles: whether SQLDriverConnect succeeded on it.
  bool Connected() const noexcept { return FConnected; }
  void SetConnected(bool value) noexcept { FConnected = value; }

 private:
  SQLHANDLE FHandle = SQL_NULL_HANDLE;
  bool FConnected = false;
};

using TOdbcEnv = TOdbcHandle<SQL_HANDLE_ENV>;
using TOdbcDbc = TOdbcHandle<SQL_HANDLE_DBC>;
using TOdbcStmt = TOdbcHandle<SQL_HANDLE_STMT>;

}  // namespace kx

namespace kx {
// The length of Text without a UTF-8 sequence cut off at its end (a driver that truncates a
// value or message counts bytes, not characters).
std::size_t Utf8CompleteLength(std::string_view Text) noexcept;
}  // namespace kx
