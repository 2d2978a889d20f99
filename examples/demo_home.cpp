#include "examples/demo_home.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace demo {

namespace fs = std::filesystem;

DemoHome::DemoHome() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string tmpl = (tmp / "kxdemo-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder in " + tmp.string());
  root_ = tmpl;
  fs::create_directories(home());
  fs::create_directories(data());
  fs::create_directories(root_ + "/odbc");

  // Our driver, as the build registered it; the private system and user DSN files start empty.
  const std::string ini = root_ + "/odbc/odbcinst.ini";
#ifdef KX_DEMO_ODBCINST_INI
  fs::copy_file(KX_DEMO_ODBCINST_INI, ini, ec);
  if (ec) odbcProblem_ = std::string("the build's driver list ") + KX_DEMO_ODBCINST_INI + " is missing";
#else
  odbcProblem_ = "this build does not name the ODBC driver's file";
#endif
  if (!odbcProblem_.empty()) std::ofstream(ini).close();
  std::ofstream(root_ + "/odbc/odbc.ini").close();
  std::ofstream(root_ + "/odbc/user.ini").close();
  // Before any ODBC call: the installer reads ODBCSYSINI once.
  ::setenv("KX_ENGINE_HOME", home().c_str(), 1);
  ::setenv("ODBCSYSINI", (root_ + "/odbc").c_str(), 1);
  ::setenv("ODBCINI", (root_ + "/odbc/user.ini").c_str(), 1);
}

DemoHome::~DemoHome() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace demo
