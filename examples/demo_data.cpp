/*
 * Builds the demo's two tables and fills them with rows drawn from a private pseudo-random
 * sequence, so a given seed gives the same data with any standard library. NewTable configures a
 * closed table for the demo's session and database. CreateTables defines the fields and indexes
 * and creates both tables. LoadSample opens each table and appends rows inside a Transaction
 * guard, which commits only when its Commit is reached and otherwise rolls back as the guard goes
 * out of scope. LoadSample expects the tables from CreateTables to exist already.
 */
#include "examples/demo_data.h"

#include <array>
#include <memory>

#include "platform/rtl/datetime.h"
#include "record/mdxtables.h"

namespace demo {

namespace {

// A small generator of its own, so that the sample is the same with every standard library.
class Sequence {
 public:
  // Any seed is accepted; LoadSample passes a fixed one, which is what makes the sample
  // repeatable.
  explicit Sequence(std::uint64_t Seed) : state_(Seed) {}
  std::uint32_t Next() {
    // One 64-bit linear congruential step; unsigned overflow wraps modulo 2^64 by the language's
    // rules, and the step relies on that wrap.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps bits 33 to 63 of the state, so every result is below 2^31.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Maps a draw into 0..Limit-1 by remainder, so Limit must be positive; Below(12) yields 0..11,
  // which callers shift by one to get a month.
  std::int32_t Below(std::int32_t Limit) { return static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(Limit)); }

 private:
  std::uint64_t state_;
};

constexpr std::array kFirstNames = {"Ada",   "Bruno", "Chloe", "Dmitri", "Elena", "Farid", "Greta", "Hugo",
                                    "Ines",  "Jonas", "Keiko", "Liam",   "Mara",  "Nils",  "Olga",  "Pavel",
                                    "Quinn", "Rosa",  "Sven",  "Tara",   "Umar",  "Vera",  "Wim",   "Yusuf"};
constexpr std::array kLastNames = {"Abbott", "Berg",  "Costa",  "Dahl",    "Evans",  "Fischer", "Garcia",
                                   "Horvat", "Ivanov", "Jensen", "Kowalski", "Larsen", "Moreau",  "Novak",
                                   "Olsen",  "Petit",  "Quist",  "Rossi",   "Silva",  "Tanaka",  "Varga"};
constexpr std::array kCities = {"Aarhus", "Bilbao", "Cork",  "Dresden", "Espoo",  "Faro",
                                "Genoa",  "Haarlem", "Izmir", "Krakow",  "Lyon",   "Malmo"};
// "paid" fills three of the six slots, so about half of the orders draw it, and open, shipped and
// returned a sixth each.
constexpr std::array kStatuses = {"open", "shipped", "paid", "paid", "paid", "returned"};

template <std::size_t N>
const char* Pick(Sequence& seq, const std::array<const char*, N>& from) {
  // N is the array's own length, so the drawn index is always in range.
  return from[static_cast<std::size_t>(seq.Below(static_cast<std::int32_t>(N)))];
}

}  // namespace

// Starts the transaction at once; the guard only keeps the pointer and does not own the database.
Transaction::Transaction(kx::TKxAbsDatabase* Database) : database_(Database) { database_->StartTransaction(); }

// Rolls back only while a transaction is still in progress; an exception from Rollback is
// swallowed because this destructor may run during stack unwinding, where a second exception would
// end the program.
Transaction::~Transaction() {
  if (!database_->GetInTransaction()) return;
  try {
    database_->Rollback();
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

// Returns an unopened table; with a null Owner the caller must free it, which the callers here do
// through std::unique_ptr.
kx::TKxTable* NewTable(host::TComponent* Owner, const char* TableName, const char* ComponentName) {
  auto* table = host::TComponent::Create<kx::TKxTable>(Owner);
  table->SetName(ComponentName);
  table->SetSessionName(kSessionName);
  table->SetDatabaseName(kDatabaseName);
  table->SetTableName(TableName);
  return table;
}

void CreateTables() {
  std::unique_ptr<kx::TKxTable> customers(NewTable(nullptr, "CUSTOMERS", "CreateCustomers"));
  host::TFieldDefs* fields = customers->GetFieldDefs();
  fields->Add("ID", host::ftInteger, 0, true);
  fields->Add("NAME", host::ftString, 40, true);
  fields->Add("CITY", host::ftString, 20);
  fields->Add("SINCE", host::ftDate);
  fields->Add("CREDIT", host::ftCurrency);
  fields->Add("ACTIVE", host::ftBoolean);
  host::TIndexDefs* indexes = customers->GetIndexDefs();
  indexes->Add("PK_CUSTOMERS", "ID", {host::ixPrimary, host::ixUnique});
  indexes->Add("BY_NAME", "NAME", {host::ixCaseInsensitive});
  // Ordered by city, then by name within each city.
  indexes->Add("BY_CITY", "CITY;NAME", {});
  customers->CreateTable();

  std::unique_ptr<kx::TKxTable> orders(NewTable(nullptr, "ORDERS", "CreateOrders"));
  fields = orders->GetFieldDefs();
  fields->Add("ID", host::ftInteger, 0, true);
  fields->Add("CUSTOMER_ID", host::ftInteger, 0, true);
  fields->Add("ORDERED", host::ftDate);
  fields->Add("AMOUNT", host::ftFloat);
  fields->Add("STATUS", host::ftString, 10);
  indexes = orders->GetIndexDefs();
  indexes->Add("PK_ORDERS", "ID", {host::ixPrimary, host::ixUnique});
  // Can be unique because ID alone is already unique.
  indexes->Add("BY_CUSTOMER", "CUSTOMER_ID;ID", {host::ixUnique});
  orders->CreateTable();
}

// Customers are a sixth of Orders but at least 10: Orders 300 gives 50 customers, Orders 30 gives
// 10. Both loops draw from one sequence, so the order rows depend on every customer draw before
// them; changing or reordering any draw changes all later rows.
SampleSize LoadSample(std::int32_t Orders) {
  SampleSize size{Orders / 6 > 10 ? Orders / 6 : 10, Orders};
  Sequence seq(20260101);
  {
    // Each table lives in its own block, so it is freed and its transaction ended before the next
    // table is opened.
    std::unique_ptr<kx::TKxTable> customers(NewTable(nullptr, "CUSTOMERS", "LoadCustomers"));
    customers->Open();
    // Commit comes only after the loop, so a failure on any row leaves the guard to roll back
    // every customer appended so far.
    Transaction transaction(customers->GetRcxDatabase());
    host::TField* id = customers->FieldByName("ID");
    host::TField* name = customers->FieldByName("NAME");
    host::TField* city = customers->FieldByName("CITY");
    host::TField* since = customers->FieldByName("SINCE");
    host::TField* credit = customers->FieldByName("CREDIT");
    host::TField* active = customers->FieldByName("ACTIVE");
    for (std::int32_t i = 1; i <= size.Customers; ++i) {
      customers->Append();
      id->SetAsInteger(i);
      name->SetAsString(std::string(Pick(seq, kFirstNames)) + " " + Pick(seq, kLastNames));
      city->SetAsString(Pick(seq, kCities));
      // Years 2015 to 2024, and a day of at most 28, so every month gives a valid date.
      since->SetAsDateTime(host::EncodeDate(2015 + seq.Below(10), 1 + seq.Below(12), 1 + seq.Below(28)));
      // Credit is a multiple of 500 from 500 to 10000.
      credit->SetAsFloat(500.0 * (1 + seq.Below(20)));
      // About nine customers in ten are active.
      active->SetAsBoolean(seq.Below(10) != 0);
      customers->Post();
    }
    transaction.Commit();
  }
  {
    std::unique_ptr<kx::TKxTable> orders(NewTable(nullptr, "ORDERS", "LoadOrders"));
    orders->Open();
    Transaction transaction(orders->GetRcxDatabase());
    host::TField* id = orders->FieldByName("ID");
    host::TField* customer = orders->FieldByName("CUSTOMER_ID");
    host::TField* ordered = orders->FieldByName("ORDERED");
    host::TField* amount = orders->FieldByName("AMOUNT");
    host::TField* status = orders->FieldByName("STATUS");
    for (std::int32_t i = 1; i <= size.Orders; ++i) {
      orders->Append();
      id->SetAsInteger(i);
      // Customer IDs run 1..size.Customers, so every order refers to a customer written above.
      customer->SetAsInteger(1 + seq.Below(size.Customers));
      ordered->SetAsDateTime(host::EncodeDate(2024 + seq.Below(2), 1 + seq.Below(12), 1 + seq.Below(28)));
      // Amounts run from 5.00 (500/100) to 2004.99 (200499/100) in whole cents.
      amount->SetAsFloat(static_cast<double>(500 + seq.Below(200000)) / 100.0);
      status->SetAsString(Pick(seq, kStatuses));
      orders->Post();
    }
    transaction.Commit();
  }
  return size;
}

}  // namespace demo
