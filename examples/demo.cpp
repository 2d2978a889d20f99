// kxdemo: the library at work on a fresh machine. It makes a private engine home in a temporary
// folder, creates a database with two related tables through TKxTable, fills them with a sample
// generated the same way every run, and then shows the record-level operations an application
// uses every day, the same data through SQL over ODBC (a query with a parameter, a stored
// procedure, an update object), batch moves both ways between the engines and the audit log. Each
// step that fails says why in one line; the program always ends cleanly.
//
// KX_DEMO_ROWS sets the number of orders (30,000 by default; the smoke test uses fewer).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "examples/demo_data.h"
#include "examples/demo_home.h"
#include "examples/demo_sql.h"
#include "platform/db/datalink.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"

namespace {

using demo::NewTable;
using host::Variant;

// Lets std::unique_ptr own host components: Owned<T> deletes the component when it leaves scope,
// as with ShowStructure's table and main's application object.
struct ComponentDeleter {
  void operator()(host::TComponent* c) const { delete c; }
};
template <class T>
using Owned = std::unique_ptr<T, ComponentDeleter>;

// Runs one step of the showcase; a failure becomes one line and the demo goes on.
bool Step(const char* title, const std::function<void()>& body) {
  // The title is printed before the body runs, so a failure line appears under the step it belongs
  // to.
  std::printf("\n%s\n", title);
  try {
    body();
    return true;
  } catch (const host::Exception& e) {
    // The two handlers differ only in where the text comes from: Message() on the host's
    // exception, what() on the standard one.
    std::printf("  could not finish this step: %s\n", e.Message().c_str());
  } catch (const std::exception& e) {
    std::printf("  could not finish this step: %s\n", e.what());
  }
  // Returning false lets main chain steps with && and skip a later step that needs an earlier
  // one's result.
  return false;
}

class Stopwatch {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  // Timing starts at construction, so a Stopwatch declared just before the timed work measures
  // only that work; steady_clock ignores wall-clock changes.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::int32_t OrdersWanted() {
  if (const char* rows = std::getenv("KX_DEMO_ROWS")) {
    // Text that is not a number parses as 0 and falls outside the range, so "abc" and "50" both
    // print the notice and give 30000; trailing characters are ignored, so "500x" gives 500.
    const long n = std::strtol(rows, nullptr, 10);
    if (n >= 60 && n <= 1000000) return static_cast<std::int32_t>(n);
    std::printf("KX_DEMO_ROWS=%s is not a number from 60 to 1000000; using 30000\n", rows);
  }
  return 30000;
}

const char* TypeName(host::TFieldType type) {
  // Only the field types of the demo tables get a name; any other prints as "other".
  switch (type) {
    case host::ftInteger: return "integer";
    case host::ftString: return "text";
    case host::ftDate: return "date";
    case host::ftCurrency: return "currency";
    case host::ftBCD: return "decimal";
    case host::ftFloat: return "float";
    case host::ftBoolean: return "boolean";
    default: return "other";
  }
}

std::string Customer(kx::TKxTable* t) {
  // snprintf cuts the line at the 160-byte buffer, so a long name shortens the line instead of
  // overrunning the buffer.
  char line[160];
  std::snprintf(line, sizeof line, "#%-5d %-18s %-8s since %s, credit %.2f%s", t->FieldByName("ID")->GetAsInteger(),
                t->FieldByName("NAME")->GetAsString().c_str(), t->FieldByName("CITY")->GetAsString().c_str(),
                t->FieldByName("SINCE")->GetAsString().c_str(), t->FieldByName("CREDIT")->GetAsFloat(),
                t->FieldByName("ACTIVE")->GetAsBoolean() ? "" : " (inactive)");
  return line;
}

std::string Order(kx::TKxTable* t) {
  char line[160];
  std::snprintf(line, sizeof line, "order #%-6d customer #%-5d %s %9.2f %s", t->FieldByName("ID")->GetAsInteger(),
                t->FieldByName("CUSTOMER_ID")->GetAsInteger(), t->FieldByName("ORDERED")->GetAsString().c_str(),
                t->FieldByName("AMOUNT")->GetAsFloat(), t->FieldByName("STATUS")->GetAsString().c_str());
  return line;
}

int CountFromFirst(kx::TKxTable* t) {
  int n = 0;
  // Counts the records that the current index, range and filter let through. It leaves the cursor
  // at the end, so callers move with First or Last before reading a record.
  for (t->First(); !t->GetEof(); t->Next()) ++n;
  return n;
}

void ShowStructure(host::TComponent* owner, const char* name) {
  // Owned frees this table when the function returns, so each call opens and releases its own
  // handle.
  Owned<kx::TKxTable> t(NewTable(owner, name, "Structure"));
  t->Open();
  std::string columns;
  for (int i = 0; i < t->GetFieldCount(); ++i) {
    host::TField* f = t->GetFields()->Fields(i);
    columns += (i > 0 ? ", " : "") + f->GetFieldName() + " " + TypeName(f->GetDataType());
    if (f->GetDataType() == host::ftString) columns += "(" + std::to_string(f->GetSize()) + ")";
  }
  // Index definitions are refreshed from the open table before they are read.
  t->UpdateIndexDefs();
  std::string indexes;
  for (int i = 0; i < t->GetIndexDefs()->Count(); ++i) {
    const host::TIndexDef* d = t->GetIndexDefs()->Items(i);
    indexes += (i > 0 ? ", " : "") + d->GetName() + "(" + d->GetFields() + ")";
  }
  // The second line gets an empty name column of the same width, so the index list lines up under
  // the field list.
  std::printf("  %-9s %s\n  %-9s indexes %s\n", name, columns.c_str(), "", indexes.c_str());
}

void ShowRecordLevel(host::TComponent* app, const demo::SampleSize& size) {
  const std::int32_t customersLoaded = size.Customers;
  Step("Browsing CUSTOMERS by the index BY_NAME (names ignore case)", [&] {
    // Tables in these steps take app as owner and are not deleted by the step; they go when app is
    // freed at the end of main.
    auto* t = NewTable(app, "CUSTOMERS", "Browse");
    t->SetIndexName("BY_NAME");
    t->Open();
    t->First();
    for (int i = 0; i < 3 && !t->GetEof(); ++i, t->Next()) std::printf("  %s\n", Customer(t).c_str());
    std::printf("  ...\n");
    t->Last();
    std::printf("  %s\n", Customer(t).c_str());
    // Changing the index of an open table changes the order, so First now gives the lowest
    // CITY;NAME key.
    t->SetIndexName("BY_CITY");
    t->First();
    std::printf("  by CITY;NAME the first is %s\n", Customer(t).c_str());
  });

  Step("FindKey on the primary index", [&] {
    auto* t = NewTable(app, "CUSTOMERS", "Find");
    t->Open();
    // With 3000 customers loaded, FindKey looks for 1500 and then 3001; the message text treats a
    // hit on 3001 as unexpected.
    const std::int32_t wanted = customersLoaded / 2;
    if (t->FindKey({Variant(wanted)})) std::printf("  FindKey(%d): %s\n", wanted, Customer(t).c_str());
    const std::int32_t missing = customersLoaded + 1;
    std::printf("  FindKey(%d): %s\n", missing, t->FindKey({Variant(missing)}) ? "found?" : "not found, the cursor stays");
  });

  Step("A range on BY_CITY: the customers in Cork", [&] {
    auto* t = NewTable(app, "CUSTOMERS", "Range");
    t->SetIndexName("BY_CITY");
    t->Open();
    // Equal start and end keys restrict the table to the records whose BY_CITY key is Cork.
    t->SetRange({Variant(std::string("Cork"))}, {Variant(std::string("Cork"))});
    const int n = CountFromFirst(t);
    // CountFromFirst left the cursor past the last record, so First is needed before reading the
    // first name.
    t->First();
    std::printf("  %d customers, from %s\n", n, t->FieldByName("NAME")->GetAsString().c_str());
    t->Last();
    std::printf("  %*s to %s\n", n > 999 ? 5 : 3, "", t->FieldByName("NAME")->GetAsString().c_str());
    t->CancelRange();
    // After CancelRange the count covers the whole table again.
    std::printf("  range cancelled: %d customers in all\n", t->GetRecordCount());
  });

  Step("A filter the engine evaluates: big returned orders", [&] {
    auto* t = NewTable(app, "ORDERS", "Filter");
    t->Open();
    t->SetFilter("STATUS = 'returned' and AMOUNT >= 1990");
    // The watch starts before SetFiltered, so the time includes switching the filter on as well as
    // walking every matching order.
    Stopwatch watch;
    t->SetFiltered(true);
    const int n = CountFromFirst(t);
    std::printf("  Filter %s: %d orders in %.0f ms\n", t->GetFilter().c_str(), n, watch.Seconds() * 1000);
    t->First();
    if (!t->GetEof()) std::printf("  first: %s\n", Order(t).c_str());
  });

  Step("Locate", [&] {
    auto* t = NewTable(app, "CUSTOMERS", "Locate");
    t->Open();
    // loCaseInsensitive together with loPartialKey matches any NAME that begins with "greta n", in
    // any case.
    if (t->Locate("NAME", Variant(std::string("greta n")), {host::loCaseInsensitive, host::loPartialKey}))
      std::printf("  first NAME like 'greta n*' (any case): %s\n", Customer(t).c_str());
    // Two fields separated by ';' take an array of values in the same order; the empty options ask
    // for exact equality on both fields.
    if (t->Locate("CITY;ACTIVE", host::VarArrayOf({Variant(std::string("Faro")), Variant(false)}), {}))
      std::printf("  first inactive customer in Faro:     %s\n", Customer(t).c_str());
    std::printf("  a customer named 'Nobody': %s\n",
                t->Locate("NAME", Variant(std::string("Nobody")), {}) ? "found?" : "not found");
  });

  Step("Master-detail: each customer's orders follow the customer", [&] {
    auto* customers = NewTable(app, "CUSTOMERS", "Master");
    customers->Open();
    // The data source links the master to the detail: orders then shows only the rows whose
    // BY_CUSTOMER key matches the current customer's ID.
    auto* source = host::TComponent::Create<host::TDataSource>(app);
    source->SetDataSet(customers);
    auto* orders = NewTable(app, "ORDERS", "Detail");
    orders->SetIndexName("BY_CUSTOMER");
    orders->SetMasterSource(source);
    orders->SetMasterFields("ID");
    orders->Open();
    // Starts at customer 7; each customers->Next in the loop moves the master, and the detail
    // follows without being reopened.
    customers->FindKey({Variant(7)});
    for (int shown = 0; shown < 2; ++shown, customers->Next()) {
      std::printf("  %s\n", Customer(customers).c_str());
      double total = 0;
      int n = 0;
      // All of the customer's orders are summed and counted, but only the first two are printed.
      for (orders->First(); !orders->GetEof(); orders->Next(), ++n) {
        total += orders->FieldByName("AMOUNT")->GetAsFloat();
        if (n < 2) std::printf("      %s\n", Order(orders).c_str());
      }
      std::printf("      %d orders, %.2f in all\n", n, total);
    }
    // The detail is detached before the step ends, so later moves of CUSTOMERS no longer drive it.
    orders->SetMasterSource(nullptr);
  });

  Step("Cached updates, applied to both tables in one transaction", [&] {
    auto* customers = NewTable(app, "CUSTOMERS", "CachedCustomers");
    auto* orders = NewTable(app, "ORDERS", "CachedOrders");
    // Cached updates are set before the tables open; edits, deletes and appends then stay in the
    // tables until ApplyUpdates or CancelUpdates.
    customers->SetCachedUpdates(true);
    orders->SetCachedUpdates(true);
    customers->Open();
    orders->Open();
    // One past the number of orders loaded: with 30000 orders, the new order is 30001.
    const std::int32_t newOrder = size.Orders + 1;
    customers->FindKey({Variant(7)});
    customers->Edit();
    customers->FieldByName("CREDIT")->SetAsFloat(customers->FieldByName("CREDIT")->GetAsFloat() + 250);
    customers->Post();
    if (orders->FindKey({Variant(3)})) orders->Delete();
    orders->Append();
    orders->FieldByName("ID")->SetAsInteger(newOrder);
    orders->FieldByName("CUSTOMER_ID")->SetAsInteger(7);
    orders->FieldByName("AMOUNT")->SetAsFloat(99.5);
    orders->FieldByName("STATUS")->SetAsString("open");
    orders->Post();
    std::printf("  pending: a credit raised, order #%d added, order #3 deleted\n", newOrder);
    kx::TKxDatabase* database = customers->GetRcxDatabase();
    // One call sends the pending changes of both tables.
    database->ApplyUpdates({customers, orders});
    // The check uses a separate handle with no owner, freed by Owned, so it reads what the engine
    // holds rather than a cached view.
    Owned<kx::TKxTable> check(NewTable(nullptr, "ORDERS", "Check"));
    check->Open();
    std::printf("  applied; a fresh look at ORDERS: #%d %s, #3 %s\n", newOrder,
                check->FindKey({Variant(newOrder)}) ? "is there" : "is missing",
                check->FindKey({Variant(3)}) ? "still there" : "gone");

    // Two changes, one of which the engine must refuse: an order number already taken.
    customers->FindKey({Variant(8)});
    customers->Edit();
    customers->FieldByName("CITY")->SetAsString("Lyon");
    customers->Post();
    orders->Append();
    orders->FieldByName("ID")->SetAsInteger(1);
    orders->FieldByName("CUSTOMER_ID")->SetAsInteger(8);
    orders->FieldByName("AMOUNT")->SetAsFloat(10);
    // Post only caches the record; the duplicate ID 1 is rejected when the updates are applied.
    orders->Post();
    std::printf("  pending: customer #8 moves to Lyon, a second order #1\n");
    // The refusal is caught here, so the step goes on to show that both tables still hold their
    // pending changes.
    try {
      database->ApplyUpdates({customers, orders});
      std::printf("  applied?\n");
    } catch (const host::Exception& e) {
      std::printf("  refused: %s\n", e.Message().c_str());
    }
    std::printf("  nothing lost: updates still pending in CUSTOMERS %s, ORDERS %s\n",
                customers->GetUpdatesPending() ? "yes" : "no", orders->GetUpdatesPending() ? "yes" : "no");
    // Discarding both caches leaves the engine's rows as they were, which the fresh read of
    // customer 8 below prints.
    customers->CancelUpdates();
    orders->CancelUpdates();
    Owned<kx::TKxTable> people(NewTable(nullptr, "CUSTOMERS", "CheckCustomers"));
    people->Open();
    people->FindKey({Variant(8)});
    std::printf("  cancelled; the engine still has customer #8 in %s\n",
                people->FieldByName("CITY")->GetAsString().c_str());
  });
}

}  // namespace

int main() {
  std::printf("Kestrin demo: an application's everyday data access\n");
  try {
    demo::DemoHome home;
    std::printf("Engine home %s (a temporary folder, removed at the end)\n", home.home().c_str());
    {
      // Every component the demo makes belongs to this one; it goes before the folder does.
      Owned<host::TComponent> app(host::TComponent::Create<host::TComponent>(nullptr));
      app->SetName("DemoApp");
      auto* session = host::TComponent::Create<kx::TKxSession>(app.get());
      session->SetName("DemoSession");
      session->SetSessionName(demo::kSessionName);
      // The alias maps demo::kDatabaseName to the data folder of the temporary home.
      session->AddStandardAlias(demo::kDatabaseName, home.data());

      // Stays {0, 0} if either set-up step fails; ShowRecordLevel is then not called.
      demo::SampleSize size{0, 0};
      // The && runs the sample load only after the tables were created; made is true only when
      // both steps finished.
      const bool made = Step("Database SHOP, tables created with TKxTable", [&] {
        demo::CreateTables();
        ShowStructure(app.get(), "CUSTOMERS");
        ShowStructure(app.get(), "ORDERS");
      }) && Step("Sample data", [&] {
        Stopwatch watch;
        size = demo::LoadSample(OrdersWanted());
        std::printf("  %d customers and %d orders, generated and written in %.1f s\n", size.Customers, size.Orders,
                    watch.Seconds());
      });
      if (made) {
        ShowRecordLevel(app.get(), size);
        // The SQL steps get this file path (kestrin.db inside the aliased data folder) and the
        // home's odbcProblem() result.
        const std::string file = home.data() + "/kestrin.db";
        Step("The same data through SQL: TKxQuery over ODBC with a parameter",
             [&] { demo::ShowSql(app.get(), file, home.odbcProblem()); });
        Step("A stored procedure of our SQL engine, called through TKxStoredProc",
             [&] { demo::ShowStoredProc(app.get(), file, home.odbcProblem()); });
        Step("An update object: a TKxQuery's cached changes written by statements of our own",
             [&] { demo::ShowUpdateObject(app.get(), file, home.odbcProblem()); });
        Step("A batch move from SQL into a record-level table of another database",
             [&] { demo::ShowBatchMove(app.get(), file, home.odbcProblem(), home.root() + "/archive"); });
        Step("A batch move the other way: record-level rows into a SQL table",
             [&] { demo::ShowMoveToSql(app.get(), file, home.odbcProblem()); });
        Step("The audit log of opening a table, a FindKey, a Locate and closing it", [&] { demo::ShowAuditLog(app.get(), home.root()); });
      }
    }
    // Reached only when nothing escaped the steps or the set-up.
    std::printf("\nDone; the temporary folder is removed.\n");
  } catch (const host::Exception& e) {
    std::printf("The demo could not go on: %s\n", e.Message().c_str());
  } catch (const std::exception& e) {
    std::printf("The demo could not go on: %s\n", e.what());
  }
  // The exit code is 0 whether or not a step, or the whole demo, failed.
  return 0;
}

