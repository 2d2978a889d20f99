// The demo's database: CUSTOMERS and ORDERS, created with TKxTable and filled with a sample
// generated the same way on every run.
#pragma once

#include <cstdint>
#include <string>

#include "common/kxtables/database.h"
#include "record/mdxtables/table.h"

namespace demo {

inline constexpr const char* kSessionName = "Demo";
inline constexpr const char* kDatabaseName = "SHOP";

// A transaction on Database for the guard's lifetime: rolled back unless committed, so work
// that fails half-way leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(kx::TKxAbsDatabase* Database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() { database_->Commit(); }

 private:
  kx::TKxAbsDatabase* database_;
};

// A closed table of the demo's database, owned by Owner (nullptr: by the caller).
kx::TKxTable* NewTable(host::TComponent* Owner, const char* TableName, const char* ComponentName);

// Creates CUSTOMERS (ID, NAME, CITY, SINCE, CREDIT, ACTIVE; indexes on ID, NAME and CITY+NAME)
// and ORDERS (ID, CUSTOMER_ID, ORDERED, AMOUNT, STATUS; indexes on ID and CUSTOMER_ID+ID).
void CreateTables();

struct SampleSize {
  std::int32_t Customers;
  std::int32_t Orders;
};

// Fills both tables, each in one transaction, and reports the rows written.
SampleSize LoadSample(std::int32_t Orders);

}  // namespace demo
