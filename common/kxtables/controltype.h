// The ControlType list of the grid-control descendants (TwwKxTable, TwwKxQuery,
// TwwKxStoredProc): a string list the component owns, which a grid and edit-control suite reads
// to choose how each field is edited. The library gives its lines no meaning.
//
// TKxControlTypeHost<Base> adds the list to any component class: assigning copies the lines
// (the list object is never replaced), and the lines are stored with the component as the
// binary property "ControlType" and read back from it.
#pragma once

#include <memory>

#include "platform/rtl/component.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/stream.h"

namespace kx {

// Writes Lines (line count, then each line's length and bytes, so a line may hold any byte).
void WriteControlTypeLines(const host::TStrings& Lines, host::TStream& Stream);
// Replaces Lines by those WriteControlTypeLines wrote; malformed data raises EReadError and
// leaves Lines as they were.
void ReadControlTypeLines(host::TStrings& Lines, host::TStream& Stream);
// Defines the property "ControlType" over Lines; stored only when there are lines.
void DefineControlTypeProperty(host::TFiler* Filer, host::TStrings& Lines);

template <class Base>
class TKxControlTypeHost : public Base {
 public:
  explicit TKxControlTypeHost(host::TComponent* AOwner)
      : Base(AOwner), FControlType(std::make_unique<host::TStringList>()) {}

  host::TStrings* GetControlType() const { return FControlType.get(); }
  void SetControlType(const host::TStrings* Value) { FControlType->Assign(Value); }

  void DefineProperties(host::TFiler* Filer) override {
    Base::DefineProperties(Filer);
    DefineControlTypeProperty(Filer, *FControlType);
  }

 private:
  std::unique_ptr<host::TStringList> FControlType;
};

}  // namespace kx
