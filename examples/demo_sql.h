// The second half of the demo: the same data through SQL over ODBC, a stored procedure, an
// update object writing a query's cached changes, batch moves both ways between SQL and the
// record level, and the audit log of a few calls.
#pragma once

#include <string>

#include "platform/rtl/component.h"

namespace demo {

// File: the SQLite file of the demo's database, read by our ODBC driver. OdbcProblem: why ODBC
// cannot be used (empty when it can). Components are made with Owner.
void ShowSql(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem);

// Defines a procedure in our engine's catalogue and calls it through TKxStoredProc.
void ShowStoredProc(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem);

// An edit, a delete and an append in a cached TKxQuery, written by a TKxUpdateSQL's own
// statements.
void ShowUpdateObject(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem);

// Moves the returned orders from SQL into ARCHIVE (a second database in ArchiveFolder).
void ShowBatchMove(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem,
                   const std::string& ArchiveFolder);

// Writes the open orders of the record-level ORDERS into a SQL table, in one transaction.
void ShowMoveToSql(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem);

// Writes the audit log of a Locate and a FindKey into Folder and shows it.
void ShowAuditLog(host::TComponent* Owner, const std::string& Folder);

}  // namespace demo
