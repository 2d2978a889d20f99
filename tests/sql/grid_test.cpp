// The SQL package's grid-control descendants: their ControlType lists (cases shared with the
// record-level table in tests/support/controltype_cases.h).
#include "sql/kxsqlip.h"
#include "tests/support/controltype_cases.h"

namespace kxtest {

using SqlGridComponents = testing::Types<kx::TwwKxQuery, kx::TwwKxStoredProc>;
INSTANTIATE_TYPED_TEST_SUITE_P(Sql, ControlTypeCases, SqlGridComponents);

}  // namespace kxtest
