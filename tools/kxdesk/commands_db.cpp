// kxdesk db: named databases (the engine's aliases, kept by the administration store) and
// ODBC data sources, on this machine or on a server given with --server.
//
// Everything goes through the sessions: a record-level session for named databases and a SQL
// session for DSNs, each pointed at the server when one is named, so the administration
// library does the work and its statuses come back as the library's own errors.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/rtl/component.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "sql/kxsqltables.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"

namespace kxdesk {

namespace {

// Options for reaching a server. An empty field means the option was not given. PointAtServer
// copies only the non-empty fields, and AliasSession looks at Server and User to decide whether a
// separate session is needed.
struct ServerOptions {
  std::string Server;
  std::string User;
  std::string Password;
};

// Binds --server, --user and --password on one subcommand to the given struct. Every subcommand
// that accepts them calls this, and all of them write into the same ServerOptions of their group.
void AddServerOptions(CLI::App* Command, ServerOptions& Options) {
  Command->add_option("--server", Options.Server, "a server's name (default: this machine)")->type_name("NAME");
  Command->add_option("--user", Options.User, "the server's administrator")->type_name("NAME");
  Command->add_option("--password", Options.Password, "the administrator's password")->type_name("TEXT");
}

// Works for both session types because it only calls setters that both TKxSession and
// TKxSqlSession are given here. The login prompt is switched off on every call. User, password and
// server name are then set only when they were given, so an empty option leaves the session's own
// value in place.
template <class Session>
void PointAtServer(Session* session, const ServerOptions& Options) {
  session->SetServerAdminLoginPrompt(false);
  if (!Options.User.empty()) session->SetServerAdminUser(Options.User);
  if (!Options.Password.empty()) session->SetServerAdminPassword(Options.Password);
  if (!Options.Server.empty()) session->SetServerName(Options.Server);
}

// The record-level session that manages named databases on the chosen server.
kx::TKxSession* AliasSession(Desk& desk, const ServerOptions& Options) {
  // Without --server and --user the desk's own session is returned and used as it is; --password
  // alone does not change this. Otherwise a new session is created on each call.
  if (Options.Server.empty() && Options.User.empty()) return desk.Session();
  // Created with desk.Owner() as its owner. The pointer is not kept here, and callers do not free
  // it.
  auto* session = host::TComponent::Create<kx::TKxSession>(desk.Owner());
  session->SetSessionName("KxDeskServer");
  PointAtServer(session, Options);
  return session;
}

// A SQL session of its own for data sources: the package's default session stays as it is.
kx::TKxSqlSession* DsnSession(Desk& desk, const ServerOptions& Options, bool UserDsn) {
  // Unlike AliasSession, a new SQL session is created on every call, even with no server options
  // at all.
  auto* session = host::TComponent::Create<kx::TKxSqlSession>(desk.Owner());
  session->SetSessionName("KxDeskDsn");
  // --user-dsn chooses whether the user store or the system store is updated.
  session->SetUpdateDsnType(UserDsn ? kx::dsnUser : kx::dsnSystem);
  PointAtServer(session, Options);
  return session;
}

// Writes the paired flags as the upper-case words the params hold. ParamIsTrue compares with
// SameText, so "true" or "True" also count as true, and any other text reads as false.
std::string TrueFalse(bool Value) { return Value ? "TRUE" : "FALSE"; }

bool ParamIsTrue(const host::TStrings& Params, const char* Name) {
  return host::SameText(Params.Values(Name), "TRUE");
}

// ---- named databases -------------------------------------------------------------------------

struct DatabaseOptions {
  // One instance is shared by list, create, change and drop. Each switch pair (Bound/Unbound,
  // Integrity/NoIntegrity) has three states: both false means the setting is left out. Existing is
  // bound only on create.
  ServerOptions Server;
  std::string Name;
  std::string Dictionary;
  std::string Data;
  bool Bound = false;
  bool Unbound = false;
  bool Integrity = false;
  bool NoIntegrity = false;
  bool Existing = false;
};

// The session may be the desk's shared one. Its config mode is therefore switched to persistent
// only for the listing and then put back.
void ListDatabases(Desk& desk, const ServerOptions& Options) {
  kx::TKxSession* session = AliasSession(desk, Options);
  const kx::TConfigMode saved = session->GetConfigMode();
  session->SetConfigMode(kx::TConfigMode{kx::cfmPersistent});
  // The destructor restores the saved mode when the function leaves scope, including when
  // GetAliasNames, GetAliasParams or the writer throws.
  struct Restore {
    kx::TKxSession* S;
    kx::TConfigMode M;
    ~Restore() { S->SetConfigMode(M); }
  } restore{session, saved};
  host::TStringList names;
  session->GetAliasNames(&names);
  auto writer = MakeRowWriter(desk.Format, desk.Out);
  writer->Begin({"NAME", "DICTIONARY", "DATA", "BOUND", "INTEGRITY"});
  for (int i = 0; i < names.Count(); ++i) {
    host::TStringList params;
    session->GetAliasParams(names.Get(i), &params);
    // DDF_PATH fills the DICTIONARY column and PATH fills the DATA column. BOUND and INTEGRITY go
    // through ParamIsTrue, so only a TRUE value shows as true.
    writer->Row({Cell::Of(names.Get(i)), Cell::Of(params.Values("DDF_PATH")), Cell::Of(params.Values("PATH")),
                 Cell::OfBool(ParamIsTrue(params, "BOUND")), Cell::OfBool(ParamIsTrue(params, "INTEGRITY"))});
  }
  writer->End();
}

// The conflicting pairs are checked before any line is added. After that, only the options that
// were given produce lines. Example: --data /d --unbound gives "PATH=/d" and "BOUND=FALSE". With
// no options at all the list stays empty.
void DatabaseParams(const DatabaseOptions& Options, host::TStringList& params) {
  if (Options.Bound && Options.Unbound) UsageError("--bound", "--bound and --unbound exclude each other");
  if (Options.Integrity && Options.NoIntegrity) UsageError("--integrity", "--integrity and --no-integrity exclude each other");
  if (!Options.Dictionary.empty()) params.Add("DDF_PATH=" + Options.Dictionary);
  if (!Options.Data.empty()) params.Add("PATH=" + Options.Data);
  // Either flag of a pair produces the line, and its value is TRUE only for the positive flag:
  // --unbound alone writes BOUND=FALSE.
  if (Options.Bound || Options.Unbound) params.Add("BOUND=" + TrueFalse(Options.Bound));
  if (Options.Integrity || Options.NoIntegrity) params.Add("INTEGRITY=" + TrueFalse(Options.Integrity));
}

// Without --existing, CREATE_DDF=TRUE is always added. The fallback line below is therefore
// reached only for --existing with no other settings.
void CreateDatabase(Desk& desk, const DatabaseOptions& Options) {
  host::TStringList params;
  DatabaseParams(Options, params);
  // A new database gets its (empty) database file now, unless it is registered over files that
  // are there already.
  if (!Options.Existing) params.Add("CREATE_DDF=TRUE");
  // The session needs one line at least, even when every setting is the default.
  if (params.Count() == 0) params.Add("INTEGRITY=TRUE");
  // The name and the params go to AddAlias of whichever session AliasSession picks, either the
  // desk's or a new server session.
  AliasSession(desk, Options.Server)->AddAlias(Options.Name, &params);
  desk.Out << "Database " << Options.Name << " created\n";
}

// --existing is not a change option, so at least one of the four settings must be given, or the
// command stops with a usage error.
void ChangeDatabase(Desk& desk, const DatabaseOptions& Options) {
  host::TStringList params;
  DatabaseParams(Options, params);
  if (params.Count() == 0) UsageError("db change", "nothing to change: give --dictionary, --data, --bound/--unbound or --integrity/--no-integrity");
  kx::TKxSession* session = AliasSession(desk, Options.Server);
  // Changing a database that does not exist would create it: it must be there first.
  if (!session->IsAlias(Options.Name)) throw DeskError("Database " + Options.Name + " not found");
  session->ModifyAlias(Options.Name, &params);
  desk.Out << "Database " << Options.Name << " changed\n";
}

// The existence check raises the tool's own "not found" error before DeleteAlias is called.
void DropDatabase(Desk& desk, const DatabaseOptions& Options) {
  kx::TKxSession* session = AliasSession(desk, Options.Server);
  if (!session->IsAlias(Options.Name)) throw DeskError("Database " + Options.Name + " not found");
  session->DeleteAlias(Options.Name);
  desk.Out << "Database " << Options.Name << " dropped (its files are kept)\n";
}

// ---- data sources ------------------------------------------------------------------------------

struct DsnOptions {
  // One instance is shared by every dsn subcommand. User decides both the store the session
  // updates and the IS_SYSTEM_DSN line that DsnParams writes.
  ServerOptions Server;
  std::string Name;
  std::string Database;
  std::string Description;
  std::string OpenMode;
  bool User = false;
};

// The session is a fresh one made for this call, so its config mode is set to persistent without
// being restored.
void ListDsns(Desk& desk, const DsnOptions& Options) {
  kx::TKxSqlSession* session = DsnSession(desk, Options.Server, Options.User);
  session->SetConfigMode(kx::TConfigMode{kx::cfmPersistent});
  host::TStringList names;
  session->GetAliasNames(&names);
  auto writer = MakeRowWriter(desk.Format, desk.Out);
  writer->Begin({"NAME", "DATABASE", "DESCRIPTION", "KIND", "DRIVER"});
  for (int i = 0; i < names.Count(); ++i) {
    host::TStringList params;
    session->GetAliasParams(names.Get(i), &params);
    // Only the word FALSE, in any case, makes these flags false, which is the reverse of
    // ParamIsTrue. An engine DSN shows DB in the DATABASE column, any other shows SERVER_DSN.
    const bool engine = !host::SameText(params.Values("IS_ENGINE_DSN"), "FALSE");
    const bool system = !host::SameText(params.Values("IS_SYSTEM_DSN"), "FALSE");
    writer->Row({Cell::Of(names.Get(i)), Cell::Of(engine ? params.Values("DB") : params.Values("SERVER_DSN")),
                 Cell::Of(params.Values("DESCRIPTION")), Cell::Of(system ? "system" : "user"),
                 Cell::Of(engine ? kx::KxSqlEngineDriver : kx::KxSqlClientDriver)});
  }
  writer->End();
}

// The kind lines are always added and the optional keys only when given. Example: --user-dsn
// --database Sales gives IS_ENGINE_DSN=TRUE, IS_SYSTEM_DSN=FALSE and DB=Sales.
void DsnParams(const DsnOptions& Options, host::TStringList& params) {
  params.Add("IS_ENGINE_DSN=TRUE");
  params.Add(std::string("IS_SYSTEM_DSN=") + (Options.User ? "FALSE" : "TRUE"));
  if (!Options.Database.empty()) params.Add("DB=" + Options.Database);
  if (!Options.Description.empty()) params.Add("DESCRIPTION=" + Options.Description);
  if (!Options.OpenMode.empty()) params.Add("OPEN_MODE=" + Options.OpenMode);
}

void CreateDsn(Desk& desk, const DsnOptions& Options) {
  // --database is required only here; change accepts a data source without it.
  if (Options.Database.empty()) UsageError("--database", "a data source needs the named database it opens");
  host::TStringList params;
  DsnParams(Options, params);
  DsnSession(desk, Options.Server, Options.User)->AddAlias(Options.Name, &params);
  desk.Out << "Data source " << Options.Name << " created\n";
}

// Because DsnParams always adds the two IS_ lines, a change also writes the user or system kind
// according to --user-dsn.
void ChangeDsn(Desk& desk, const DsnOptions& Options) {
  if (Options.Database.empty() && Options.Description.empty() && Options.OpenMode.empty()) {
    UsageError("db dsn change", "nothing to change: give --database, --description or --open-mode");
  }
  kx::TKxSqlSession* session = DsnSession(desk, Options.Server, Options.User);
  // Like a database, a data source must exist before it is changed.
  host::TStringList existing;
  session->GetDsnParams(Options.Name, &existing, true);
  host::TStringList params;
  DsnParams(Options, params);
  session->ModifyAlias(Options.Name, &params);
  desk.Out << "Data source " << Options.Name << " changed\n";
}

// Unlike DropDatabase there is no existence check here, so DeleteAlias alone decides what happens
// with an unknown name.
void DropDsn(Desk& desk, const DsnOptions& Options) {
  DsnSession(desk, Options.Server, Options.User)->DeleteAlias(Options.Name);
  desk.Out << "Data source " << Options.Name << " dropped\n";
}

}  // namespace

// The options live in shared_ptrs captured by the callbacks, so they outlive this function. CLI11
// fills them during parsing, before the chosen callback runs. desk is captured by reference and
// must outlive the parse.
void AddDbCommands(CLI::App& App, Desk& desk) {
  CLI::App* db = App.add_subcommand("db", "named databases and ODBC data sources");
  // Exactly one subcommand must be given under db.
  db->require_subcommand(1);

  // Shared by list, create, change and drop. Only the subcommand that was parsed runs its
  // callback.
  auto d = std::make_shared<DatabaseOptions>();
  CLI::App* list = db->add_subcommand("list", "list the named databases");
  AddServerOptions(list, d->Server);
  list->callback([&desk, d] { ListDatabases(desk, d->Server); });

  // Captures d by reference, which is safe because it is called only while this function builds
  // the commands. IsCreate adds --existing to create only.
  const auto settings = [&](CLI::App* c, bool IsCreate) {
    c->add_option("NAME", d->Name, "database name")->required();
    c->add_option("--dictionary", d->Dictionary, "folder of the database file (default: under the engine home)")
        ->type_name("DIR");
    c->add_option("--data", d->Data, "data folder (default: the dictionary folder)")->type_name("DIR");
    c->add_flag("--bound", d->Bound, "no other database may share its folders");
    c->add_flag("--unbound", d->Unbound, "its folders may be shared");
    c->add_flag("--integrity", d->Integrity, "referential integrity on (the default)");
    c->add_flag("--no-integrity", d->NoIntegrity, "referential integrity off");
    if (IsCreate) c->add_flag("--existing", d->Existing, "register a database file that exists already");
    AddServerOptions(c, d->Server);
  };
  CLI::App* create = db->add_subcommand("create", "create a named database");
  settings(create, true);
  create->callback([&desk, d] { CreateDatabase(desk, *d); });
  CLI::App* change = db->add_subcommand("change", "change a named database's settings");
  settings(change, false);
  change->callback([&desk, d] { ChangeDatabase(desk, *d); });
  CLI::App* drop = db->add_subcommand("drop", "drop a named database (its files are kept)");
  drop->add_option("NAME", d->Name, "database name")->required();
  AddServerOptions(drop, d->Server);
  drop->callback([&desk, d] { DropDatabase(desk, *d); });

  auto s = std::make_shared<DsnOptions>();
  CLI::App* dsn = db->add_subcommand("dsn", "ODBC data sources of the engine");
  dsn->require_subcommand(1);
  // --user-dsn and the server options are added to every dsn subcommand, including list and drop.
  const auto dsnCommon = [&](CLI::App* c) {
    c->add_flag("--user-dsn", s->User, "a user data source (default: a system one)");
    AddServerOptions(c, s->Server);
  };
  CLI::App* dsnList = dsn->add_subcommand("list", "list the data sources");
  dsnCommon(dsnList);
  dsnList->callback([&desk, s] { ListDsns(desk, *s); });
  const auto dsnSettings = [&](CLI::App* c) {
    c->add_option("NAME", s->Name, "data source name")->required();
    c->add_option("--database", s->Database, "the named database it opens")->type_name("DB");
    c->add_option("--description", s->Description, "a description")->type_name("TEXT");
    c->add_option("--open-mode", s->OpenMode, "Normal, Accelerated, ReadOnly or Exclusive")->type_name("MODE");
    dsnCommon(c);
  };
  CLI::App* dsnCreate = dsn->add_subcommand("create", "create a data source for a named database");
  dsnSettings(dsnCreate);
  dsnCreate->callback([&desk, s] { CreateDsn(desk, *s); });
  CLI::App* dsnChange = dsn->add_subcommand("change", "change a data source");
  dsnSettings(dsnChange);
  dsnChange->callback([&desk, s] { ChangeDsn(desk, *s); });
  CLI::App* dsnDrop = dsn->add_subcommand("drop", "drop a data source");
  dsnDrop->add_option("NAME", s->Name, "data source name")->required();
  dsnCommon(dsnDrop);
  dsnDrop->callback([&desk, s] { DropDsn(desk, *s); });
}

}  // namespace kxdesk
