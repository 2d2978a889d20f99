// Shared set-up of the record-level package's tests: a temporary engine home with named
// databases, a raw record-manager session to build tables with, and helpers for the
// components (a form to own them, a table stand-in that names its table in errors).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/mgi.h"
#include "record/mdxtables.h"
#include "tests/support/engine_home.h"

namespace rcxtest {

// Column types as native type << 8 | class.
inline constexpr std::uint32_t kBit = 0x0701;
inline constexpr std::uint32_t kTinyint = 0x0002;
inline constexpr std::uint32_t kTinyintUnsigned = 0x0E02;
inline constexpr std::uint32_t kSmallint = 0x0103;
inline constexpr std::uint32_t kWord = 0x0E03;
inline constexpr std::uint32_t kInteger = 0x0104;
inline constexpr std::uint32_t kAutoInc = 0x0F04;
inline constexpr std::uint32_t kCurrency = 0x1305;
inline constexpr std::uint32_t kSingle = 0x0206;
inline constexpr std::uint32_t kDouble = 0x0207;
inline constexpr std::uint32_t kTimestamp = 0x1408;
inline constexpr std::uint32_t kBinary = 0x0009;
inline constexpr std::uint32_t kFixed = 0x000A;
inline constexpr std::uint32_t kBlob = 0x150B;
inline constexpr std::uint32_t kMemo = 0x150C;
inline constexpr std::uint32_t kDate = 0x0365;
inline constexpr std::uint32_t kTime = 0x0466;
inline constexpr std::uint32_t kDecimal = 0x0867;
inline constexpr std::uint32_t kBigint = 0x0167;
inline constexpr std::uint32_t kVarText = 0x0B68;
inline constexpr std::uint32_t kVarBinary = 0x0A6A;

struct Column {
  const char* name;
  std::uint32_t coltyp;
  std::uint32_t max;
  std::int16_t precision = 0;
  std::int16_t scale = 0;
  std::uint32_t grbit = 0;
};

// The message of the exception the call raises, or "<no exception>".
template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const host::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// The system data-source file of this test program. The installer fixes its folder at its
// first use in a process, so the program points ODBCSYSINI at one folder before any test runs
// (the test homes then change the variable to no effect).
std::string SystemOdbcIni();

// A component that stands for a record-level table in error messages.
class FakeTable : public host::TComponent, public kx::IKxRcxTable {
 public:
  using host::TComponent::TComponent;
  std::string GetTableName() const override { return TableName; }
  const std::string& GetDatabaseName() const override { return DatabaseName; }
  std::string TableName;
  std::string DatabaseName;
};

// A temporary engine home with the named database TESTDB and a raw session on it.
class RecordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kx::detail::SetMgiLibraryFile(std::string(KX_TEST_LIB_DIR) + "/libmgicli78.so");
  }

  void SetUp() override {
    AddDatabase("TESTDB");
    ASSERT_EQ(VoskBeginSession(&ses, "", "", ""), 0);
    ASSERT_EQ(VoskOpenDatabase(ses, "localhost\tTESTDB", &db, 0, "", ""), 0);
    form = host::TComponent::Create<host::TComponent>(nullptr);
    form->SetName("Form1");
  }

  void TearDown() override {
    delete form;
    if (ses != 0) VoskEndSession(ses);
  }

  void AddDatabase(const std::string& name) {
    TSqlDbFlags flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SQLAddDatabaseName2(name.c_str(), flags, 1, "", 1, "", 0, "", ""), 0) << name;
  }

  // Creates a table and returns it opened on the raw session.
  std::uint32_t MakeTable(const char* name, const std::vector<Column>& columns, const char* indexColumn = nullptr,
                          std::uint32_t indexFlags = RCX_IDX_PRIMARY | RCX_IDX_UNIQUE) {
    std::uint32_t h = 0;
    EXPECT_EQ(VoskCreateTable(ses, db, name, &h), 0);
    for (const Column& c : columns) {
      RCX_COLUMNDEF def{};
      def.Struct = sizeof def;
      def.coltyp = c.coltyp;
      def.Max = c.max;
      def.Precision = c.precision;
      def.Scale = c.scale;
      def.grbit = c.grbit;
      std::uint32_t id = 0;
      EXPECT_EQ(VoskCreateColumn(ses, h, c.name, &def, &id), 0) << c.name;
    }
    EXPECT_EQ(VoskCloseTable(ses, h), 0);
    EXPECT_EQ(VoskOpenTable(ses, db, name, 0, 0, &h), 0);
    if (indexColumn != nullptr) {
      std::string spec = std::string("+") + indexColumn + '\0' + '\0';
      EXPECT_EQ(VoskCreateIndex(ses, h, (std::string(indexColumn) + "_IDX").c_str(), indexFlags, spec.data(),
                                static_cast<std::int32_t>(spec.size()), 0),
                0);
    }
    return h;
  }

  kxtest::EngineHome home;
  std::uint32_t ses = 0;
  std::uint32_t db = 0;
  host::TComponent* form = nullptr;
};

}  // namespace rcxtest
