// kxdesk sql and proc: a statement through TKxQuery with named parameters, a stored procedure
// through TKxStoredProc.
//
// Parameters are given as --param NAME=VALUE (text) or --param NAME:TYPE=VALUE, where TYPE is
// a field type name (integer, float, bcd, boolean, date, datetime, ...) or "null" (the value
// is then ignored); --raw sends the text without looking for parameters. A statement whose first word is SELECT, WITH, VALUES or PRAGMA is opened
// and its rows shown; any other statement is executed and its row count reported.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/kxtables/errors.h"
#include "platform/db/params.h"
#include "platform/rtl/strings.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"
#include "tools/kxdesk/values.h"

namespace kxdesk {

namespace {

struct SqlOptions {
  std::string Database;
  std::string Statement;  // the SQL text, or the procedure's name
  std::vector<std::string> Params;
  bool Raw = false;
};

struct ParamValue {
  std::string Name;
  bool Null = false;
  bool Typed = false;
  host::TFieldType Type = host::ftString;
  host::Variant Value;
};

ParamValue ParseParam(const std::string& Text) {
  const std::size_t eq = Text.find('=');
  if (eq == std::string::npos || eq == 0) UsageError("--param", "\"" + Text + "\" is not NAME[:TYPE]=VALUE");
  ParamValue param;
  std::string name = Text.substr(0, eq);
  const std::string value = Text.substr(eq + 1);
  if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
    const std::string type = name.substr(colon + 1);
    name.erase(colon);
    if (host::SameText(type, "null")) {
      param.Null = true;
    } else {
      param.Typed = true;
      param.Type = ParseFieldType(type, "--param");
    }
  }
  if (name.empty()) UsageError("--param", "\"" + Text + "\" names no parameter");
  param.Name = name;
  if (!param.Null) param.Value = ParseValue(param.Type, value, "--param " + name);
  return param;
}

void SetParam(host::TParam* Param, const ParamValue& Value) {
  if (Value.Null) {
    Param->Clear();
    return;
  }
  Param->SetValue(Value.Value);
  // A typed value fixes the type it is sent with; text leaves the parameter's own type (a
  // procedure's parameters come typed from the catalogue).
  if (Value.Typed) Param->SetDataType(Value.Type);
}

// The first word of a statement, past blanks, comments and opening parentheses.
std::string FirstWord(const std::string& Sql) {
  std::size_t i = 0;
  while (i < Sql.size()) {
    const unsigned char c = static_cast<unsigned char>(Sql[i]);
    if (std::isspace(c) != 0 || c == '(') {
      ++i;
    } else if (Sql.compare(i, 2, "--") == 0) {
      const std::size_t end = Sql.find('\n', i);
      i = end == std::string::npos ? Sql.size() : end + 1;
    } else if (Sql.compare(i, 2, "/*") == 0) {
      const std::size_t end = Sql.find("*/", i + 2);
      i = end == std::string::npos ? Sql.size() : end + 2;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < Sql.size() && std::isalpha(static_cast<unsigned char>(Sql[end])) != 0) ++end;
  return host::UpperCase(Sql.substr(i, end - i));
}

bool ReturnsRows(const std::string& Sql) {
  const std::string word = FirstWord(Sql);
  return word == "SELECT" || word == "WITH" || word == "VALUES" || word == "PRAGMA";
}

void RunSql(Desk& desk, const SqlOptions& Options) {
  std::vector<ParamValue> params;
  for (const std::string& p : Options.Params) params.push_back(ParseParam(p));
  if (Options.Raw && !params.empty()) UsageError("--raw", "a statement sent as it is takes no --param");
  kx::TKxQuery* query = desk.NewQuery(Options.Database, Options.Statement);
  if (Options.Raw) {
    // A procedure's body names its own parameters (:a): they are the server's, not ours.
    query->SetParamCheck(false);
    query->SetSQLText(Options.Statement);
  }
  for (const ParamValue& p : params) SetParam(query->ParamByName(p.Name), p);
  if (ReturnsRows(Options.Statement)) {
    query->Open();
    auto writer = MakeRowWriter(desk.Format, desk.Out);
    WriteDataSet(query, {}, -1, *writer);
    return;
  }
  query->ExecSQL();
  const std::int32_t rows = query->RowsAffected();
  if (rows < 0) {
    desk.Out << "Statement executed\n";
  } else {
    desk.Out << rows << (rows == 1 ? " row affected\n" : " rows affected\n");
  }
}

void WriteOutputParams(Desk& desk, kx::TKxStoredProc* proc) {
  std::vector<host::TParam*> outputs;
  for (int i = 0; i < proc->ParamCount(); ++i) {
    host::TParam* p = proc->GetParams()->Items(i);
    const host::TParamType type = p->GetParamType();
    if (type == host::ptOutput || type == host::ptInputOutput || type == host::ptResult) outputs.push_back(p);
  }
  if (outputs.empty()) return;
  std::vector<std::string> names;
  std::vector<Cell> cells;
  for (host::TParam* p : outputs) {
    names.push_back(p->GetName());
    cells.push_back(ParamCell(p));
  }
  auto writer = MakeRowWriter(desk.Format, desk.Out);
  writer->Begin(names);
  writer->Row(cells);
  writer->End();
}

void RunProc(Desk& desk, const SqlOptions& Options) {
  std::vector<ParamValue> params;
  for (const std::string& p : Options.Params) params.push_back(ParseParam(p));
  kx::TKxSqlDatabase* database = desk.SqlDatabase(Options.Database);
  auto* proc = host::TComponent::Create<kx::TKxStoredProc>(desk.Owner());
  proc->SetName(desk.ComponentName("Proc"));
  proc->SetDatabaseName(database->GetDatabaseName());
  proc->SetStoredProcName(Options.Statement);
  for (const ParamValue& p : params) SetParam(proc->ParamByName(p.Name), p);
  // Opening runs the call; a procedure that returns no rows says so after it ran, with its
  // output values in the parameters.
  bool rows = true;
  try {
    proc->Open();
  } catch (const kx::ENoResultSet&) {
    rows = false;
  }
  WriteOutputParams(desk, proc);
  if (rows) {
    auto writer = MakeRowWriter(desk.Format, desk.Out);
    WriteDataSet(proc, {}, -1, *writer);
  } else if (proc->ParamCount() == 0) {
    desk.Out << "Procedure " << Options.Statement << " executed\n";
  }
}

}  // namespace

void AddSqlCommands(CLI::App& App, Desk& desk) {
  auto o = std::make_shared<SqlOptions>();
  CLI::App* sql = App.add_subcommand("sql", "run a SQL statement with named parameters (:name)");
  sql->add_option("DB", o->Database, "named database, ODBC DSN, or connection string (DRIVER=... / DSN=...)")
      ->required();
  sql->add_option("STATEMENT", o->Statement, "the statement")->required();
  sql->add_option("--param", o->Params, "a parameter value: NAME=VALUE or NAME:TYPE=VALUE (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  sql->add_flag("--raw", o->Raw, "send the statement as it is, without :name parameters (CREATE PROCEDURE)");
  sql->callback([&desk, o] { RunSql(desk, *o); });

  CLI::App* proc = App.add_subcommand("proc", "call a stored procedure; shows output parameters and rows");
  proc->add_option("DB", o->Database, "named database, ODBC DSN, or connection string")->required();
  proc->add_option("NAME", o->Statement, "the procedure")->required();
  proc->add_option("--param", o->Params, "an input value: NAME=VALUE or NAME:TYPE=VALUE (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  proc->callback([&desk, o] { RunProc(desk, *o); });
}

}  // namespace kxdesk
