// Kxsqlip: the query and stored-procedure components for a grid and edit-control suite that
// looks for a ControlType list on datasets (see common/kxtables/controltype.h). Everything
// else is the base component's.
#pragma once

#include "common/kxtables/controltype.h"
#include "sql/sqldataset.h"

namespace kx {

class TwwKxQuery : public TKxControlTypeHost<TKxQuery> {
 public:
  using TKxControlTypeHost<TKxQuery>::TKxControlTypeHost;
};

class TwwKxStoredProc : public TKxControlTypeHost<TKxStoredProc> {
 public:
  using TKxControlTypeHost<TKxStoredProc>::TKxControlTypeHost;
};

}  // namespace kx
