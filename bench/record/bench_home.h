// What the record-level benchmarks share: set-up failures, owners of SQLite handles, and a
// temporary engine home with the named database BENCH, a raw record-manager session on it and
// the same database file opened with the SQLite C API (the raw baseline).
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/mgi.h"
#include "engines/store/dbnames.h"
#include "record/mdxtables.h"

namespace kxbench {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
  std::exit(1);
}
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Owning wrappers, so that every handle is released on every path.
struct DbCloser {
  void operator()(sqlite3* d) const { sqlite3_close(d); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

inline Stmt prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK, sql.c_str());
  return Stmt(s);
}

struct BenchHome {
  std::string home;
  std::string file;
  std::uint32_t ses = 0, db = 0;
  Db raw;

  // Makes the home in /tmp (Prefix names it), the named database, the session and the raw
  // connection; MgiLibraryDir holds libmgicli78.so.
  void Open(const char* Prefix, const std::string& MgiLibraryDir) {
    kx::detail::SetMgiLibraryFile(MgiLibraryDir + "/libmgicli78.so");
    std::string pattern = std::string("/tmp/") + Prefix + "-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    home = pattern;
    setenv("KX_ENGINE_HOME", home.c_str(), 1);
    TSqlDbFlags flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    check(SQLAddDatabaseName2("BENCH", flags, 1, "", 1, "", 0, "", "") == 0, "named database");
    check(VoskBeginSession(&ses, "", "", "") == 0, "session");
    check(VoskOpenDatabase(ses, "BENCH", &db, 0, "", "") == 0, "database");
    kxstore::ResolvedDb r;
    check(kxstore::resolveDatabase(home, "BENCH", r, false) == kxstore::DbStatus::ok, "resolve");
    file = r.file;
    sqlite3* d = nullptr;
    const int rc = sqlite3_open(file.c_str(), &d);
    raw.reset(d);
    check(rc == SQLITE_OK, "raw open");
  }

  void Close() {
    raw.reset();
    VoskEndSession(ses);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  void Exec(const char* sql) { check(sqlite3_exec(raw.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
};

}  // namespace kxbench
