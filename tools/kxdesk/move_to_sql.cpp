// The writer into a SQL table: prepared, parameterised statements of the SQL package on the
// destination's one connection, inside its transaction.
#include <algorithm>
#include <cctype>

#include "platform/db/dberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"
#include "sql/sqlmisc.h"
#include "tools/kxdesk/move_writers.h"
#include "tools/kxdesk/progress.h"

namespace kxdesk::moves {

std::string QuoteIdentifier(const std::string& Name) {
  const bool plain = !Name.empty() && (std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_') &&
                     std::all_of(Name.begin(), Name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  if (plain) return Name;
  std::string out = "\"";
  for (char c : Name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Unicode characters of UTF-8 text (bytes that do not continue a character).
std::size_t CharacterCount(const std::string& Text) {
  return static_cast<std::size_t>(
      std::count_if(Text.begin(), Text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The destination table's primary-key columns, as the driver names them. A name given without
// quotes may be folded by the server (PostgreSQL keeps it in lower case): that form is asked for
// too. "SCHEMA.TABLE" asks within the schema.
std::vector<std::string> PrimaryKey(SQLHDBC Connection, const std::string& Name) {
  std::string schema, table = Name;
  if (const std::size_t dot = Name.find('.'); dot != std::string::npos) {
    schema = Name.substr(0, dot);
    table = Name.substr(dot + 1);
  }
  std::vector<std::string> key = kx::KxPrimaryKeyColumns(Connection, schema, table);
  if (key.empty()) {
    std::string lower = table;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != table) key = kx::KxPrimaryKeyColumns(Connection, schema, lower);
  }
  return key;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix) {
  return Text.size() >= Prefix.size() && host::AnsiSameText(Text.substr(0, Prefix.size()), Prefix);
}

const char* ModeName(kx::TBatchMode Mode) {
  switch (Mode) {
    case kx::batUpdate:
      return "update";
    case kx::batAppendUpdate:
      return "appendupdate";
    case kx::batDelete:
      return "delete";
    case kx::batCopy:
      return "copy";
    default:
      return "append";
  }
}

// What the engine refuses as a constraint (a duplicate key, a missing required value): SQLSTATE
// class 23.
bool IsRefusal(const kx::EKxSqlEngineError& Error) { return Error.FirstSqlState().rfind("23", 0) == 0; }

// Rows of one side table, kept until the SQL transaction that produced them commits: side tables
// are record-level tables of the destination's database, which the SQL connection must not find
// locked by a second writer while its transaction is open, and which must not keep rows of a
// group that was rolled back.
struct PendingSide {
  std::unique_ptr<SideTable> Table;  // none: not asked for
  std::vector<std::string> Names;
  std::vector<Fields> Rows;

  void Flush() {
    for (const Fields& row : Rows) Table->Add(Names, row);
    Rows.clear();
  }
};

// Rows go in through prepared statements with a parameter per column, in the database's
// transactions: INSERT for new rows; for the keyed modes an UPDATE or DELETE by the table's
// primary key (rows affected tell whether the row was there), and a SELECT by key when the row
// as it was is to be saved to the changed table (an unchanged row is then neither written nor
// saved, as for record-level tables). Each value is first converted by a field of the table's
// own type: the fields of an empty result of the table, in which a row is staged and cancelled
// (never posted).
MoveResult RowsToSql(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  const kx::TBatchMode mode = Options.Mode;
  if (mode == kx::batCopy) {
    throw DeskError("copy mode recreates its destination, which kxdesk does for record-level tables and CSV files "
                    "only: a SQL table keeps its structure (empty it and append instead)");
  }
  const bool sideTables =
      !Options.ProblemTable.empty() || !Options.KeyViolationTable.empty() || !Options.ChangedTable.empty();
  if (sideTables && (StartsWithNoCase(To.Database, "DRIVER=") || StartsWithNoCase(To.Database, "DSN="))) {
    throw DeskError("--problems, --key-violations and --changed need a named database for their tables, not a "
                    "connection string");
  }
  // Every statement on one connection, so that one transaction holds them.
  kx::TKxSqlDatabase* database = Desk.SqlDatabase(To.Database);
  auto newQuery = [&Desk, database](const std::string& Sql) {
    auto* query = host::TComponent::Create<kx::TKxQuery>(Desk.Owner());
    query->SetDatabaseName(database->GetDatabaseName());
    query->SetSQLText(Sql);
    return query;
  };
  const std::string table = QuoteIdentifier(To.Name);
  kx::TKxQuery* staging = newQuery("SELECT * FROM " + table + " WHERE 1 = 0");
  staging->SetRequestLive(true);
  staging->Open();
  std::vector<std::pair<std::size_t, host::TField*>> pairs;
  // The characters each text column takes as the table declares it (0: no limit). The staging
  // field holds bytes, as many as the characters may need, and the driver may store longer text
  // than declared without a word.
  std::vector<std::uint32_t> characters;
  std::string columns, markers;
  kx::TSQLColumnInfoCollection* described = staging->GetColumns();
  for (const Pair& pair : PairColumns(Source, ParseMappings(Options.Mappings))) {
    host::TField* field = staging->FieldByName(pair.Dest);
    pairs.push_back({pair.Source, field});
    const int column = field->GetFieldNo() - 1;
    const kx::TSQLColumnInfo* info = column >= 0 && column < described->Count() ? described->Items(column) : nullptr;
    const bool text = info != nullptr && (info->ColTyp == SQL_CHAR || info->ColTyp == SQL_VARCHAR) &&
                      IsTextType(field->GetDataType());
    characters.push_back(text ? info->Precision : 0);
    columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(field->GetFieldName());
    markers += (markers.empty() ? ":p" : ", :p") + std::to_string(pairs.size());
  }

  // A statement whose parameters take the staged values of the pairs listed, in order.
  struct Statement {
    kx::TKxQuery* Query = nullptr;
    std::vector<std::size_t> Pairs;
  };
  auto prepare = [&](const std::string& Sql, std::vector<std::size_t> Order) {
    Statement statement{newQuery(Sql), std::move(Order)};
    for (std::size_t i = 0; i < statement.Pairs.size(); ++i) {
      statement.Query->GetParams()->Items(static_cast<int>(i))->SetDataType(pairs[statement.Pairs[i]].second->GetDataType());
    }
    statement.Query->Prepare();
    return statement;
  };
  auto bind = [&pairs](const Statement& Statement) {
    for (std::size_t i = 0; i < Statement.Pairs.size(); ++i) {
      host::TField* field = pairs[Statement.Pairs[i]].second;
      host::TParam* param = Statement.Query->GetParams()->Items(static_cast<int>(i));
      param->AssignFieldValue(field, field->GetAsVariant());
      if (field->GetIsNull()) param->Clear();
    }
  };
  std::vector<std::size_t> all(pairs.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

  Statement insert, update, remove, select;
  if (mode == kx::batAppend || mode == kx::batAppendUpdate) {
    insert = prepare("INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")", all);
  }
  if (mode != kx::batAppend) {
    const std::vector<std::string> key = PrimaryKey(staging->GetDBHandle(), To.Name);
    if (key.empty()) {
      throw DeskError("SQL table " + To.Name + " has no primary key: " + ModeName(mode) +
                      " mode finds rows by it (append works without one)");
    }
    std::vector<std::size_t> keyPairs, valuePairs;
    std::string where, set;
    for (const std::string& name : key) {
      auto found = std::find_if(pairs.begin(), pairs.end(),
                                [&name](const auto& p) { return host::AnsiSameText(p.second->GetFieldName(), name); });
      if (found == pairs.end()) throw DeskError("key column \"" + name + "\" of " + To.Name + " is not in the source");
      keyPairs.push_back(static_cast<std::size_t>(found - pairs.begin()));
      where += (where.empty() ? " WHERE " : " AND ") + QuoteIdentifier(found->second->GetFieldName()) + " = :k" +
               std::to_string(keyPairs.size());
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (std::find(keyPairs.begin(), keyPairs.end(), i) != keyPairs.end()) continue;
      valuePairs.push_back(i);
      set += (set.empty() ? " SET " : ", ") + QuoteIdentifier(pairs[i].second->GetFieldName()) + " = :v" +
             std::to_string(valuePairs.size());
    }
    std::vector<std::size_t> setThenKey = valuePairs;
    setThenKey.insert(setThenKey.end(), keyPairs.begin(), keyPairs.end());
    if (mode == kx::batDelete) {
      remove = prepare("DELETE FROM " + table + where, keyPairs);
    } else if (!valuePairs.empty()) {
      update = prepare("UPDATE " + table + set + where, setThenKey);
    }
    // Finding the row first: to save it as it was, or when there is nothing but the key to write.
    if (!Options.ChangedTable.empty() || (mode != kx::batDelete && update.Query == nullptr)) {
      select = prepare("SELECT * FROM " + table + where, keyPairs);
    }
  }

  MoveResult result;
  // Side tables, and the save points that let a refused row leave the transaction usable (a
  // failed statement aborts a PostgreSQL transaction).
  const std::string db = To.Database + ":";
  auto side = [&](const std::string& Name) {
    PendingSide s;
    if (!Name.empty()) s.Table = std::make_unique<SideTable>(Desk, db + Name);
    return s;
  };
  PendingSide problems = side(Options.ProblemTable);
  PendingSide refused = side(Options.KeyViolationTable);
  PendingSide changed = side(Options.ChangedTable);
  problems.Names = refused.Names = Source.Names();
  // The changed table takes whole rows as the SELECT by key reads them.
  for (int i = 0; i < staging->GetFieldCount(); ++i) changed.Names.push_back(staging->GetFields()->Fields(i)->GetFieldName());

  std::unique_ptr<kx::TKxSavePointStatements> savePoints;
  if (refused.Table) savePoints = std::make_unique<kx::TKxSavePointStatements>(staging->GetDBHandle());
  auto flushSides = [&] {
    for (PendingSide* s : {&problems, &refused, &changed}) {
      if (s->Table) s->Flush();
    }
  };
  auto sourceRow = [&Source] {
    Fields row;
    for (std::size_t i = 0; i < Source.Names().size(); ++i) {
      row.push_back(Source.IsNull(i) ? std::nullopt : std::optional<std::string>(Source.Text(i)));
    }
    return row;
  };

  // Whether the found row (select, open on it) already holds the staged values.
  auto unchanged = [&] {
    for (const auto& pair : pairs) {
      host::TField* now = select.Query->FieldByName(pair.second->GetFieldName());
      if (now->GetIsNull() != pair.second->GetIsNull()) return false;
      if (now->GetIsNull()) continue;
      if (host::VarCompareValue(now->GetAsVariant(), pair.second->GetAsVariant()) != host::TVariantRelationship::vrEqual) {
        return false;
      }
    }
    return true;
  };
  // Finds the row by key; true when it is there (select left open on it).
  auto find = [&] {
    select.Query->Close();
    bind(select);
    select.Query->Open();
    return !select.Query->GetEof();
  };
  auto saveFound = [&] {
    if (!changed.Table) return;
    ++result.Changed;
    Fields row;
    for (int i = 0; i < select.Query->GetFieldCount(); ++i) {
      host::TField* field = select.Query->GetFields()->Fields(i);
      row.push_back(field->GetIsNull() ? std::nullopt : std::optional<std::string>(FieldCell(field).text));
    }
    changed.Rows.push_back(std::move(row));
  };
  auto run = [](const Statement& Statement) {
    Statement.Query->ExecSQL();
    return Statement.Query->RowsAffected();
  };

  // Writes the staged row as the mode says; a refusal raises EKxSqlEngineError.
  auto write = [&] {
    if (mode == kx::batAppend) {
      bind(insert);
      run(insert);
      return;
    }
    bool found = false;
    if (select.Query != nullptr) {
      found = find();
      if (found && mode != kx::batDelete && (update.Query == nullptr || unchanged())) return;  // nothing to write
      if (found) {
        saveFound();
        if (mode == kx::batDelete) {
          bind(remove);
          run(remove);
        } else {
          bind(update);
          run(update);
        }
      }
    } else {
      // The rows affected count rows matched (MariaDB connections ask for found rows), so an
      // unchanged row is found too.
      const Statement& statement = mode == kx::batDelete ? remove : update;
      bind(statement);
      found = run(statement) > 0;
    }
    if (!found && mode == kx::batAppendUpdate) {
      bind(insert);
      run(insert);
    }
  };

  // Side rows are written once the group that produced them is committed.
  Transaction transaction([database] { database->StartTransaction(); },
                          [database, &flushSides] {
                            database->Commit();
                            flushSides();
                          },
                          [database] { database->Rollback(); }, Options.CommitCount);
  while (Source.Next()) {
    staging->Append();
    bool staged = true;
    try {
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        Source.AssignTo(pairs[i].first, pairs[i].second);
        if (characters[i] > 0 && !pairs[i].second->GetIsNull()) {
          const std::size_t count = CharacterCount(pairs[i].second->GetAsString());
          if (count > characters[i]) {
            host::DatabaseError("value of " + std::to_string(count) + " characters does not fit column \"" +
                                pairs[i].second->GetFieldName() + "\" (" + std::to_string(characters[i]) +
                                " characters)");
          }
        }
      }
    } catch (const host::EDatabaseError& e) {
      if (!problems.Table) {
        staging->Cancel();
        throw DeskError(Source.Where() + ": " + e.what());
      }
      problems.Rows.push_back(sourceRow());
      ++result.Problems;
      staged = false;
    }
    if (staged) {
      const std::size_t changedBefore = changed.Rows.size();
      try {
        if (savePoints) {
          kx::TKxSavePoint point(staging, staging->GetDBHandle(), savePoints.get());
          write();
          point.Release();
        } else {
          write();
        }
      } catch (const kx::EKxSqlEngineError& e) {
        if (!refused.Table || !IsRefusal(e)) {
          staging->Cancel();
          if (IsRefusal(e)) throw DeskError(Source.Where() + ": " + e.what());
          throw;
        }
        // The row as it was is not saved when its change was refused.
        if (changed.Rows.size() > changedBefore) {
          changed.Rows.resize(changedBefore);
          --result.Changed;
        }
        refused.Rows.push_back(sourceRow());
        ++result.KeyViolations;
      }
    }
    staging->Cancel();
    ++result.Moved;
    transaction.RowDone();
    Progress.Update(result.Moved, Source.Done());
  }
  transaction.End();
  return result;
}

}  // namespace kxdesk::moves
