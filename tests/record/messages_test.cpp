// Record-manager statuses as messages: the message table, the engine status derived from a
// record-manager status, the composition of EKxRcxEngineError's message with the component
// clause, named-database statuses, and a real duplicate-key failure.
#include <string>

#include "platform/rtl/application.h"
#include "record/mdxtables/table.h"
#include "tests/platform/memdataset.h"
#include "tests/record/record_fixture.h"

namespace rcxtest {
namespace {

TEST(RcxMessages, ErrDescriptExplainsSignedCodes) {
  struct Row {
    std::int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {-1001, "API not supported"},  {-1605, "Illegal duplicate key"}, {-1603, "Currency not on a record"},
      {-5222, "Invalid Code Page value"}, {1004, "Column is NULL-valued"}, {5211, "Options were ignored"},
      {-1004, ""},                   {1605, ""},                       {0, ""},
      {1, ""},                       {-2004, "Push-down filter accepted, keep index optimization"},
  };
  for (const Row& r : rows) EXPECT_EQ(kx::errDescript(r.code), r.text) << r.code;
  int explained = 0;
  for (std::size_t i = 0; i < kx::RcxMessageCount; ++i) {
    const kx::TRcxMessage m = *kx::RcxMessageAt(i);
    if (m.Code() != 0 && kx::errDescript(m.Code()) == m.Text()) ++explained;
  }
  EXPECT_EQ(explained, 93);
  EXPECT_EQ(kx::S_1.Text(), "Function Not Yet Implemented");
}

TEST(RcxMessages, TranslationsReachErrDescript) {
  kx::SetRcxMessageText(kx::S_1605, "Doppelter Schlüssel");
  EXPECT_EQ(kx::errDescript(-1605), "Doppelter Schlüssel");
  kx::ResetRcxMessageTexts();
  EXPECT_EQ(kx::errDescript(-1605), "Illegal duplicate key");
}

TEST(RcxMessages, EngineStatusOfARecordManagerStatus) {
  const std::pair<std::int32_t, std::int32_t> rows[] = {
      {-3099, -3099}, {-3100, 1899}, {-4999, 0},    {-4900, 99},   {-3899, 2000},
      {-3700, 3099},  {-3599, 7000}, {-3499, 8000}, {-3400, 8099}, {-5000, -1},
      {-1605, -1605}, {0, 0},        {1004, 1004},
  };
  for (const auto& [code, native] : rows) {
    EXPECT_EQ(kx::EKxRcxEngineError::ExtractMadrexErrorCode(code), native) << code;
  }
}

class MessageCompositionTest : public RecordTest {};

TEST_F(MessageCompositionTest, MessagesEndWithTheComponentInvolved) {
  auto* table = host::TComponent::Create<FakeTable>(form);
  table->SetName("Table1");
  table->TableName = "CUSTOMER";
  auto* unnamed = host::TComponent::Create<FakeTable>(form);
  auto* session = host::TComponent::Create<kx::TKxSession>(form);
  session->SetName("Session1");
  session->SetSessionName("S1");

  struct Row {
    const char* extended;
    std::int32_t code;
    host::TComponent* component;
    const char* expected;
  };
  const Row rows[] = {
      {"Duplicate key value.\r\n", -1605, table,
       "Duplicate key value. Illegal duplicate key. Table name is CUSTOMER. Component is Table1, owned by Form1"},
      {"", -1605, table, "Zirvel error -1605. Illegal duplicate key. Table name is CUSTOMER. Component is Table1, owned by Form1"},
      {"  \tLocked by another session . .\n", -5202, table,
       "Locked by another session. Record locked. Table name is CUSTOMER. Component is Table1, owned by Form1"},
      {"Something", -1004, form, "Something. Component is Form1"},
      {"", 1004, unnamed, "Zirvel error 1004. Column is NULL-valued. Cannot name the component"},
      {"Detail", -1104, session, "Detail. Invalid session handle. Session name is S1. Component is Session1, owned by Form1"},
      {"Detail", -1104, nullptr, "Detail. Invalid session handle"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(kx::detail::RcxErrorMessage(r.extended, r.code, r.component), r.expected) << r.expected;
  }
}

TEST_F(MessageCompositionTest, RealDuplicateKeyOnANamedTable) {
  auto* session = host::TComponent::Create<kx::TKxSession>(form);
  session->SetSessionName("Dup");
  auto* database = host::TComponent::Create<kx::TKxDatabase>(form);
  database->SetName("Database1");
  database->SetSessionName("Dup");
  database->SetDatabaseName("TESTDB");
  database->Open();
  auto* table = host::TComponent::Create<FakeTable>(form);
  table->SetName("Table1");
  table->TableName = "CUSTOMER";

  const std::uint32_t s = session->GetHandle();
  std::uint32_t h = 0;
  ASSERT_EQ(VoskCreateTable(s, database->GetHandle(), "CUSTOMER", &h), 0);
  RCX_COLUMNDEF def{};
  def.Struct = sizeof def;
  def.coltyp = kInteger;
  def.Max = 4;
  std::uint32_t id = 0;
  ASSERT_EQ(VoskCreateColumn(s, h, "ID", &def, &id), 0);
  ASSERT_EQ(VoskCloseTable(s, h), 0);
  ASSERT_EQ(VoskOpenTable(s, database->GetHandle(), "CUSTOMER", 0, 0, &h), 0);
  const std::string spec = std::string("+ID") + '\0' + '\0';
  ASSERT_EQ(VoskCreateIndex(s, h, "PK", RCX_IDX_PRIMARY | RCX_IDX_UNIQUE, spec.data(), 5, 0), 0);
  std::int32_t status = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(VoskInitUpdate(s, h, RCX_INIT_INSERT), 0);
    std::int32_t value = 1;
    ASSERT_EQ(VoskSetColumn(s, h, 1, &value, 4, 0, 0, nullptr), 0);
    status = VoskUpdateRecord(s, h);
  }
  ASSERT_EQ(status, kx::RCX_STATUS_DUPLICATE_KEY);

  try {
    kx::RcxDataSetCheck(table, session, status);
    FAIL() << "no exception";
  } catch (const kx::EKxRcxEngineError& e) {
    const std::string suffix = ". Illegal duplicate key. Table name is CUSTOMER. Component is Table1, owned by Form1";
    ASSERT_GT(e.Message().size(), suffix.size());
    EXPECT_EQ(e.Message().substr(e.Message().size() - suffix.size()), suffix) << e.Message();
    EXPECT_EQ(e.GetErrorCode(), -1605);
    ASSERT_EQ(e.GetErrorCount(), 1);
    const auto& entry = dynamic_cast<const kx::TKxRcxError&>(e.GetErrors(0));
    EXPECT_EQ(entry.GetErrorCode(), -1605);
    EXPECT_EQ(entry.GetNativeError(), -1605);
    EXPECT_FALSE(entry.GetMessage().empty()) << "the record manager's extended text";
    EXPECT_EQ(e.Message().substr(0, entry.GetMessage().size() - 1), entry.GetMessage().substr(0, entry.GetMessage().size() - 1));
    // Copies keep the entry's class.
    std::unique_ptr<host::Exception> copy = e.Clone();
    auto& again = dynamic_cast<kx::EKxRcxEngineError&>(*copy);
    EXPECT_EQ(dynamic_cast<const kx::TKxRcxError&>(again.GetErrors(0)).GetErrorCode(), -1605);
  }
  VoskCloseTable(s, h);
}

TEST_F(MessageCompositionTest, NamedDatabaseStatusesRaiseAdministrationErrors) {
  auto* session = host::TComponent::Create<kx::TKxSession>(form);
  session->SetName("Session1");
  session->SetSessionName("S1");
  const std::string clause = ". Session name is S1. Component is Session1, owned by Form1";
  try {
    session->Check(2301);
    FAIL() << "no exception";
  } catch (const kx::EKxRcxEngineError&) {
    FAIL() << "a named-database status is not an engine error";
  } catch (const kx::EKxDbAdminEngineError& e) {
    EXPECT_EQ(e.Message(), "Cannot locate the alias" + clause);
    EXPECT_EQ(e.GetErrorType(), kx::dbmeLocal);
  }
  EXPECT_NO_THROW(session->CheckDbNamesStat("X", 2310, false));
  EXPECT_EQ(ErrorOf([&] { session->CheckDbNamesStat("", 2310, true); }), "DB names API error 2310" + clause);
  EXPECT_EQ(ErrorOf([&] { session->CheckDbNamesStat("SALES", 2303, true); }),
            "The database name must be unique. Alias name: SALES" + clause);
  EXPECT_EQ(ErrorOf([&] { session->Check(0); }), "<no exception>");
}

TEST_F(MessageCompositionTest, TemporaryDatabasesNameTheTableThatUsesThem) {
  auto* appForm = host::TComponent::Create<host::TComponent>(host::Application());
  appForm->SetName("AppForm");
  auto* table = host::TComponent::Create<FakeTable>(appForm);
  table->SetName("Orders");
  table->TableName = "ORDERS";
  table->DatabaseName = "SALESDB";
  auto* database = host::TComponent::Create<kx::TKxDatabase>(form);
  database->SetDatabaseName("SALESDB");
  database->SetTemporary(true);
  EXPECT_EQ(kx::moreErrInfo(-1305, database),
            "No such table or object. Table name is ORDERS. Component is Orders, owned by AppForm");
  table->DatabaseName = "OTHER";
  EXPECT_EQ(kx::moreErrInfo(-1305, database), "No such table or object. Cannot name the component");
  database->SetName("Db1");
  EXPECT_EQ(kx::moreErrInfo(-1305, database), "No such table or object. Component is Db1, owned by Form1");
  // A temporary database with datasets names the first of them.
  auto* query = host::TComponent::Create<kxtest::MemDataSet>(form);
  query->SetName("Query1");
  database->RegisterClient(query);
  EXPECT_EQ(kx::moreErrInfo(-1305, database), "No such table or object. Component is Query1, owned by Form1");
  database->UnRegisterClient(query);
  database->SetTemporary(false);
  EXPECT_EQ(kx::moreErrInfo(0, database), "Component is Db1, owned by Form1");
  delete appForm;
}

// A table of a named database that does not exist: the database's message already ends with
// its own clause, and the table's clause follows it as a sentence of its own.
TEST_F(MessageCompositionTest, OpeningATableOfAMissingDatabaseAddsItsClauseAsASentence) {
  auto* table = host::TComponent::Create<kx::TKxTable>(form);
  table->SetName("Orders");
  table->SetDatabaseName("NO_SUCH_DATABASE");
  table->SetTableName("ORDERS");
  const std::string message = ErrorOf([&] { table->Open(); });
  EXPECT_NE(message.find("NO_SUCH_DATABASE"), std::string::npos) << message;
  const std::string clause = "Table name is ORDERS. Component is Orders, owned by Form1";
  ASSERT_GT(message.size(), clause.size() + 2) << message;
  EXPECT_EQ(message.substr(message.size() - clause.size() - 2), ". " + clause) << message;
}

TEST_F(MessageCompositionTest, DataSetChecks) {
  auto* table = host::TComponent::Create<FakeTable>(form);
  table->SetName("Table1");
  auto* session = host::TComponent::Create<kx::TKxSession>(form);
  session->SetSessionName("S2");
  EXPECT_EQ(ErrorOf([&] { kx::RcxCheckHandle(table, 0); }),
            "Cannot perform this operation on a closed dataset. Component is Table1, owned by Form1");
  EXPECT_NO_THROW(kx::RcxCheckHandle(table, 5));
  EXPECT_TRUE(kx::RcxCheckOpen(table, session, 0));
  int asked = 0;
  session->SetOnPassword([&](host::TObject*, bool& go) {
    ++asked;
    session->AddPassword("secret");
    go = true;
  });
  EXPECT_FALSE(kx::RcxCheckOpen(table, session, -1905)) << "a supplied password retries the open";
  EXPECT_EQ(asked, 1);
  session->SetOnPassword([](host::TObject*, bool& go) { go = false; });
  EXPECT_NE(ErrorOf([&] { kx::RcxCheckOpen(table, session, -1905); }).find("Invalid password"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { kx::RcxCheckOpen(table, session, -1305); }).find("No such table or object"),
            std::string::npos);
}

}  // namespace
}  // namespace rcxtest

