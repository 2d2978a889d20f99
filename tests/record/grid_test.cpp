// The record-level grid-control descendant: its ControlType list (cases shared with the SQL
// package's descendants in tests/support/controltype_cases.h).
#include "record/kxip.h"
#include "tests/support/controltype_cases.h"

namespace kxtest {

INSTANTIATE_TYPED_TEST_SUITE_P(Record, ControlTypeCases, testing::Types<kx::TwwKxTable>);

}  // namespace kxtest
