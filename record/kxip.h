// Kxip: the table component for a grid and edit-control suite that looks for a ControlType
// list on datasets (see common/kxtables/controltype.h). Everything else is TKxTable's.
#pragma once

#include "common/kxtables/controltype.h"
#include "record/mdxtables/table.h"

namespace kx {

class TwwKxTable : public TKxControlTypeHost<TKxTable> {
 public:
  using TKxControlTypeHost<TKxTable>::TKxControlTypeHost;
};

}  // namespace kx
