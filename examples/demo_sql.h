// The second half of the demo: the same data through SQL over ODBC, a batch move from a SQL
// query into a record-level table of another database, and the audit log of a few calls.
#pragma once

#include <string>

#include "platform/rtl/component.h"

namespace demo {

// File: the SQLite file of the demo's database, read by our ODBC driver. OdbcProblem: why ODBC
// cannot be used (empty when it can). Components are made with Owner.
void ShowSql(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem);

// Moves the returned orders from SQL into ARCHIVE (a second database in ArchiveFolder).
void ShowBatchMove(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem,
                   const std::string& ArchiveFolder);

// Writes the audit log of a Locate and a FindKey into Folder and shows it.
void ShowAuditLog(host::TComponent* Owner, const std::string& Folder);

}  // namespace demo
