// Writing changes of an editable client-side result back to its table.
//
// The table and the columns are the driver's base table and base column names, quoted with
// the driver's identifier quote. Values travel as bound parameters, never inside the text.
// UPDATE sets only the columns that changed; UPDATE and DELETE find the row by the primary
// key when the result holds all of it, else by the old values of every written column
// (approximate numbers are left out of a condition on old values), and must change exactly
// one row. A key matches at most one row, so a keyed statement runs alone; a condition on old
// values runs inside a save point that is rolled back when it changed no row or several, so a
// refused change leaves the table and the client-side rows as they were. Several rows equal
// in every column of the table are interchangeable: one of them is changed through the
// driver's row identity when it has one.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

#include "common/kxtables/errors.h"
#include "platform/rtl/scope.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

std::string ColumnText(SQLHSTMT Handle, SQLUSMALLINT Column, SQLUSMALLINT Field) {
  std::array<char, 512> text{};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(Handle, Column, Field, text.data(), static_cast<SQLSMALLINT>(text.size() - 1),
                                     &length, nullptr))) {
    return {};
  }
  return std::string(text.data());
}

}  // namespace

std::vector<std::string> KxPrimaryKeyColumns(SQLHDBC Connection, const std::string& Schema, const std::string& Table) {
  std::vector<std::string> key;
  TOdbcStmt stmt;
  if (!SQL_SUCCEEDED(stmt.Allocate(Connection))) return key;
  std::vector<SQLCHAR> schema(Schema.begin(), Schema.end());
  schema.push_back(0);
  std::vector<SQLCHAR> name(Table.begin(), Table.end());
  name.push_back(0);
  if (!SQL_SUCCEEDED(SQLPrimaryKeys(stmt.Get(), nullptr, 0, Schema.empty() ? nullptr : schema.data(),
                                    Schema.empty() ? 0 : SQL_NTS, name.data(), SQL_NTS))) {
    return key;
  }
  std::array<char, 256> column{};
  SQLLEN length = 0;
  if (!SQL_SUCCEEDED(SQLBindCol(stmt.Get(), 4, SQL_C_CHAR, column.data(), column.size(), &length))) return key;
  while (SQL_SUCCEEDED(SQLFetch(stmt.Get()))) key.emplace_back(column.data());
  return key;
}

std::string TKxSQLDataSet::QuoteName(const std::string& Name, const std::string& Quote) const {
  if (Quote.empty() || Quote == " ") return Name;
  std::string out = Quote;
  for (char c : Name) {
    out += c;
    if (std::string(1, c) == Quote) out += c;
  }
  return out + Quote;
}

TKxSQLInternalCursorManager* TKxSQLDataSet::ClientRows() const {
  return static_cast<TKxSQLInternalCursorManager*>(FCursorManager.get());
}

void TKxSQLDataSet::DescribeLiveTarget() {
  const SQLHSTMT h = FHandle.Get();
  std::array<char, 16> quote{};
  SQLSMALLINT quoteLength = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(GetDBHandle(), SQL_IDENTIFIER_QUOTE_CHAR, quote.data(),
                                static_cast<SQLSMALLINT>(quote.size() - 1), &quoteLength))) {
    quote[0] = '"';
  }
  const std::string q(quote.data());
  std::string table;
  std::vector<std::string> base;
  std::vector<std::string> longBase;
  for (int i = 0; i < FColumns->Count(); ++i) {
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    const std::string t = ColumnText(h, n, SQL_DESC_BASE_TABLE_NAME);
    std::string c = ColumnText(h, n, SQL_DESC_BASE_COLUMN_NAME);
    // Long values are not in the record data: they are written apart (AddLongSets).
    longBase.push_back(!t.empty() && IsBlobColumn(FColumns->Items(i)) ? c : std::string());
    if (t.empty() || IsBlobColumn(FColumns->Items(i))) c.clear();
    if (!t.empty()) {
      // Columns of more than one table: no one table to write to.
      if (!table.empty() && t != table) return;
      table = t;
    }
    base.push_back(c);
  }
  if (table.empty()) return;
  // The primary key, when the result holds all of its columns.
  std::set<std::string> key;
  for (std::string& column : KxPrimaryKeyColumns(GetDBHandle(), std::string(), table)) key.insert(std::move(column));
  std::size_t keyFound = 0;
  FLive.Table = QuoteName(table, q);
  for (const std::string& c : base) {
    const bool isKey = !c.empty() && key.count(c) > 0;
    keyFound += isKey ? 1 : 0;
    FLive.Key.push_back(isKey);
    FLive.Columns.push_back(c.empty() ? std::string() : QuoteName(c, q));
  }
  for (const std::string& c : longBase) FLive.LongColumns.push_back(c.empty() ? std::string() : QuoteName(c, q));
  FLive.HasKey = !key.empty() && keyFound == key.size();
  if (!FLive.HasKey) DescribeRowIdentity(table);
  FLive.Valid = true;
}

TParam* TKxSQLDataSet::TParamSink::Add() {
  if (FUsed >= FList.Count()) {
    ++FUsed;
    return FList.AddParameter();
  }
  TParam* p = FList.Items(FUsed++);
  // An item may have held a long value's place, found by its name.
  if (!p->GetName().empty()) p->SetName(std::string());
  return p;
}

void TKxSQLDataSet::TParamSink::Finish() {
  while (FList.Count() > FUsed) FList.Delete(FList.Count() - 1);
}

void TKxSQLDataSet::AddColumnParam(TParams& Params, int Column, const std::uint8_t* Record) {
  TParamSink sink(Params, Params.Count());
  AddColumnParam(sink, Column, Record);
}

void TKxSQLDataSet::AddColumnParam(TParamSink& Params, int Column, const std::uint8_t* Record) {
  TField* field = GetFields()->FieldByNumber(Column + 1);
  const TSQLColumnInfo* c = FColumns->Items(Column);
  TParam* p = Params.Add();
  TFieldType type = field != nullptr ? field->GetDataType() : SetDataType(c->ColTyp, c->IsSigned);
  if (type == ftAutoInc) type = ftInteger;
  p->SetDataType(type);
  FColumnValue.assign(std::max<std::size_t>(c->RealDataSize, 8) + 8, 0);
  std::int32_t isNull = 0;
  SQLMiscGetField(this, FColumns.get(), Column + 1, Record, FColumnValue.data(), isNull, false);
  if (isNull != 0) {
    p->Clear();
  } else {
    p->SetData(FColumnValue.data());
  }
}

std::string TKxSQLDataSet::RowCondition(const TLiveTarget& Target, const std::uint8_t* Record, TParams& Params,
                                        int* Compared) {
  TParamSink sink(Params, Params.Count());
  return RowCondition(Target, Record, sink, Compared);
}

std::string TKxSQLDataSet::RowCondition(const TLiveTarget& Target, const std::uint8_t* Record, TParamSink& Params,
                                        int* Compared) {
  std::string where;
  int compared = 0;
  for (int i = 0; i < FColumns->Count(); ++i) {
    if (Target.Columns[static_cast<std::size_t>(i)].empty()) continue;
    if (Target.HasKey && !Target.Key[static_cast<std::size_t>(i)]) continue;
    // An approximate value read back (a REAL widened to a double) need not compare equal
    // to what is stored; the other columns identify the row, and the count check below
    // refuses a change that matches more than one.
    const std::int16_t type = FColumns->Items(i)->ColTyp;
    if (!Target.HasKey && (type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE)) continue;
    if (!where.empty()) where += " AND ";
    ++compared;
    where += Target.Columns[static_cast<std::size_t>(i)];
    if (Record[FColumns->Items(i)->IsNotNullOffset] == 0) {
      where += " IS NULL";
    } else {
      where += " = ?";
      AddColumnParam(Params, i, Record);
    }
  }
  if (where.empty()) KxDatabaseError(this, SDataSetReadOnly);
  if (Compared != nullptr) *Compared = compared;
  return where;
}

void TKxSQLDataSet::PrepareGenerated(const std::string& Sql, TOdbcStmt& Stmt) {
  if (!SQL_SUCCEEDED(Stmt.Allocate(GetDBHandle()))) KxDatabaseError(this, SKxODBCAllocateHandleSTMTError);
  std::vector<SQLCHAR> sql(Sql.begin(), Sql.end());
  sql.push_back(0);
  Check(Stmt.Get(), SQLPrepare(Stmt.Get(), sql.data(), SQL_NTS));
}

SQLRETURN TKxSQLDataSet::ExecutePrepared(SQLHSTMT Stmt, const TParams& Values, TKxParamBinder& Binder) {
  Binder.BindAgain(this, Stmt, &Values);
  std::vector<SQLLEN> longLengths;
  BindLongParams(Stmt, Values, longLengths);
  // Long values are bound where they live, over the binder's bindings of those markers (a
  // marker it bound has a length): those are bound afresh next time.
  for (std::size_t i = 0; i < longLengths.size(); ++i) {
    if (longLengths[i] != 0) Binder.Forget(static_cast<int>(i));
  }
  const SQLRETURN rc = SQLExecute(Stmt);
  if (rc != SQL_NO_DATA) Check(Stmt, rc);
  return rc;
}

SQLRETURN TKxSQLDataSet::ExecuteGenerated(const std::string& Sql, const TParams& Values, TOdbcStmt& Stmt,
                                          TKxParamBinder& Binder) {
  PrepareGenerated(Sql, Stmt);
  return ExecutePrepared(Stmt.Get(), Values, Binder);
}

void TKxSQLDataSet::DescribeRowIdentity(const std::string& Table) {
  std::vector<SQLCHAR> name(Table.begin(), Table.end());
  name.push_back(0);
  {
    TOdbcStmt stmt;
    if (SQL_SUCCEEDED(stmt.Allocate(GetDBHandle())) &&
        SQL_SUCCEEDED(SQLColumns(stmt.Get(), nullptr, 0, nullptr, 0, name.data(), SQL_NTS, nullptr, 0))) {
      while (SQL_SUCCEEDED(SQLFetch(stmt.Get()))) ++FLive.TableColumns;
    }
  }
  {
    TOdbcStmt stmt;
    if (SQL_SUCCEEDED(stmt.Allocate(GetDBHandle())) &&
        SQL_SUCCEEDED(SQLSpecialColumns(stmt.Get(), SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name.data(), SQL_NTS,
                                        SQL_SCOPE_CURROW, SQL_NULLABLE))) {
      std::array<char, 256> column{};
      SQLLEN columnLength = 0;
      SQLSMALLINT pseudo = 0;
      SQLLEN pseudoLength = 0;
      if (SQL_SUCCEEDED(SQLBindCol(stmt.Get(), 2, SQL_C_CHAR, column.data(), column.size(), &columnLength)) &&
          SQL_SUCCEEDED(SQLBindCol(stmt.Get(), 8, SQL_C_SSHORT, &pseudo, 0, &pseudoLength))) {
        while (SQL_SUCCEEDED(SQLFetch(stmt.Get()))) {
          // Only a pseudo column is a row identity; real columns here are a key we lack.
          if (pseudoLength != SQL_NULL_DATA && pseudo == SQL_PC_PSEUDO) {
            FLive.RowId = column.data();
            break;
          }
        }
      }
    }
  }
  if (FLive.RowId.empty()) {
    std::array<char, 64> dbms{};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(GetDBHandle(), SQL_DBMS_NAME, dbms.data(), static_cast<SQLSMALLINT>(dbms.size() - 1),
                                 &length))) {
      const std::string name(dbms.data());
      // psqlodbc offers no pseudo column for a table without OIDs; every PostgreSQL row has
      // its tuple identity. MariaDB (and MySQL) has none, but limits an UPDATE or DELETE to
      // its first row.
      if (name == "PostgreSQL") FLive.RowId = "ctid";
      FLive.LimitOne = name.rfind("MariaDB", 0) == 0 || name.rfind("MySQL", 0) == 0;
    }
  }
}

void TKxSQLDataSet::WriteBack(TUpdateType UpdateType, TRecordBuffer NewRecord, const std::uint8_t* OldRecord,
                              bool SetBookmark) {
  if (!FLive.Valid) KxDatabaseError(this, SDataSetReadOnly);
  TKxSQLHourGlass hourGlass(GetDBSession());
  auto addValue = [this](TParamSink& Params, int i, const std::uint8_t* Record) { AddColumnParam(Params, i, Record); };
  auto isNullIn = [this](int i, const std::uint8_t* Record) { return Record[FColumns->Items(i)->IsNotNullOffset] == 0; };

  std::string text;
  // The list of the last row is filled again; a write-back inside another (none is known)
  // gets a list of its own.
  if (!FWriteLists) FWriteLists = std::make_unique<TWriteLists>();
  std::optional<TWriteLists> ownLists;
  TWriteLists& lists = FWriteLists->Busy ? ownLists.emplace() : *FWriteLists;
  TValueRestorer<bool> busy(lists.Busy, true);
  TParams& params = lists.Values;
  // One list in marker order: the values written, then those of the row's condition.
  TParamSink sink(params, 0);
  std::string where;
  int comparedColumns = 0;
  if (UpdateType == utModify) {
    std::string set;
    for (int i = 0; i < FColumns->Count(); ++i) {
      if (FLive.Columns[static_cast<std::size_t>(i)].empty()) continue;
      // Unchanged bytes are an unchanged value (bytes left after a text's end may differ
      // for equal texts: that column is then written with its own value, which is harmless).
      const TSQLColumnInfo* column = FColumns->Items(i);
      const bool wasNull = isNullIn(i, OldRecord);
      if (wasNull == isNullIn(i, NewRecord) &&
          (wasNull || std::memcmp(OldRecord + column->DataOffset, NewRecord + column->DataOffset, column->BufferMax) == 0)) {
        continue;
      }
      if (!set.empty()) set += ", ";
      set += FLive.Columns[static_cast<std::size_t>(i)] + " = ?";
      addValue(sink, i, NewRecord);
    }
    sink.Finish();
    AddLongSets(set, params);
    sink.Adopt();
    // A result without a row condition is read-only, even when nothing changed.
    where = RowCondition(FLive, OldRecord, sink, &comparedColumns);
    if (set.empty()) return;  // nothing changed: nothing to write
    text = "UPDATE " + FLive.Table + " SET " + set + " WHERE " + where;
  } else if (UpdateType == utDelete) {
    where = RowCondition(FLive, OldRecord, sink, &comparedColumns);
    text = "DELETE FROM " + FLive.Table + " WHERE " + where;
  } else {
    std::string names;
    std::string markers;
    for (int i = 0; i < FColumns->Count(); ++i) {
      if (FLive.Columns[static_cast<std::size_t>(i)].empty() || isNullIn(i, NewRecord)) continue;
      if (!names.empty()) {
        names += ", ";
        markers += ", ";
      }
      names += FLive.Columns[static_cast<std::size_t>(i)];
      markers += "?";
      addValue(sink, i, NewRecord);
    }
    sink.Finish();
    AddLongInserts(names, markers, params);
    sink.Adopt();
    text = names.empty() ? "INSERT INTO " + FLive.Table + " DEFAULT VALUES"
                         : "INSERT INTO " + FLive.Table + " (" + names + ") VALUES (" + markers + ")";
  }
  sink.Finish();

  // Runs Sql with Values on its kept statement; the rows it changed, -1 when the driver does
  // not say (SQL_NO_DATA: none). An INSERT's count is not asked for: nothing depends on it.
  auto run = [this, UpdateType](const std::string& Sql, const TParams& Values) -> SQLLEN {
    TLiveTarget::TStatement* statement = PreparedStatement(Sql);
    const SQLHSTMT stmt = statement->Stmt.Get();
    if (ExecutePrepared(stmt, Values, statement->Binder) == SQL_NO_DATA) return 0;
    SQLLEN rows = -1;
    if (UpdateType != utInsert && !SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) rows = -1;
    // INSERT, UPDATE and DELETE open no cursor, so the statement runs again without a close.
    return rows;
  };
  auto refuse = [this](SQLLEN Rows) {
    KxDatabaseError(this, Rows > 1 ? SMultipleRecordsFound : SNoRecordsFound);
  };

  if (UpdateType == utInsert) {
    run(text, params);
  } else if (FLive.HasKey) {
    // A primary key matches at most one row, and a statement that matched none changed nothing.
    const SQLLEN rows = run(text, params);
    if (rows == 0) refuse(rows);
  } else {
    SQLLEN rows = 0;
    {
      TKxSavePoint savePoint(this, GetDBHandle(), SavePointStatements(GetDBHandle()));
      rows = run(text, params);
      if (rows == 1 || rows == -1) savePoint.Release();
    }
    if (rows != 1 && rows != -1) {
      // Rows alike in every column of the table cannot be told apart: any one of them is the
      // row the user sees. Rows that differ in a column left out of the condition can.
      if (rows == 0 || (FLive.RowId.empty() && !FLive.LimitOne) || comparedColumns != FLive.TableColumns) {
        refuse(rows);
      }
      const std::string limited =
          FLive.RowId.empty() ? text + " LIMIT 1"
                              : text.substr(0, text.size() - where.size()) + FLive.RowId + " IN (SELECT " + FLive.RowId +
                                    " FROM " + FLive.Table + " WHERE " + where + " LIMIT 1)";
      TKxSavePoint savePoint(this, GetDBHandle(), SavePointStatements(GetDBHandle()));
      rows = run(limited, params);
      if (rows != 1 && rows != -1) refuse(rows);
      savePoint.Release();
    }
  }
  WrittenBack(UpdateType, NewRecord, SetBookmark);
}

TKxSavePointStatements* TKxSQLDataSet::SavePointStatements(SQLHDBC Connection) {
  if (!GetActive() || Connection == SQL_NULL_HANDLE) return nullptr;
  if (!FLive.SavePoints || FLive.SavePoints->Connection != Connection) {
    FLive.SavePoints = std::make_unique<TKxSavePointStatements>(Connection);
  }
  return FLive.SavePoints.get();
}

TKxSQLDataSet::TLiveTarget::TStatement* TKxSQLDataSet::PreparedStatement(const std::string& Sql) {
  auto& kept = FLive.Statements;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]->Text != Sql) continue;
    std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept.front().get();
  }
  auto statement = std::make_unique<TLiveTarget::TStatement>();
  statement->Text = Sql;
  PrepareGenerated(Sql, statement->Stmt);
  // A few texts at a time: the changed columns of an UPDATE and the given ones of an INSERT.
  constexpr std::size_t kKept = 8;
  if (kept.size() >= kKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(statement));
  return kept.front().get();
}

void TKxSQLDataSet::WrittenBack(TUpdateType UpdateType, TRecordBuffer NewRecord, bool SetBookmark) {
  std::int32_t bookmark = 0;
  std::memcpy(&bookmark, NewRecord + FBookmarkOfs, sizeof bookmark);
  switch (UpdateType) {
    case utModify: ClientRows()->ReplaceRow(bookmark, NewRecord); break;
    case utDelete: ClientRows()->RemoveRow(bookmark); break;
    case utInsert: {
      const std::int32_t added = ClientRows()->AppendRow(NewRecord);
      if (SetBookmark) std::memcpy(NewRecord + FBookmarkOfs, &added, sizeof added);
      bookmark = added;
      break;
    }
    default: break;
  }
  LongValuesWritten(UpdateType, bookmark);
}

}  // namespace kx
