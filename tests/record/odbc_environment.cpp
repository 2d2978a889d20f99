// The ODBC installer's system folder of this test program, fixed before any test runs.
#include <odbcinst.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/record/record_fixture.h"

namespace rcxtest {
namespace {

std::string& OdbcFolder() {
  static std::string folder;
  return folder;
}

class OdbcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxrecord-odbc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    OdbcFolder() = tmpl;
    std::ofstream(tmpl + "/odbc.ini").flush();
    std::ofstream(tmpl + "/odbcinst.ini").flush();
    ::setenv("ODBCSYSINI", tmpl.c_str(), 1);
    char value[8];
    SQLGetPrivateProfileString("none", "none", "", value, sizeof value, "odbc.ini");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(OdbcFolder(), ec);
  }
};

[[maybe_unused]] ::testing::Environment* const kOdbcEnvironment =
    ::testing::AddGlobalTestEnvironment(new OdbcEnvironment);

}  // namespace

std::string SystemOdbcIni() { return OdbcFolder() + "/odbc.ini"; }

}  // namespace rcxtest
