// Alias lists: the aliases a session has added, changed or dropped, each with its parameters.
#include "common/kxtables/session.h"

#include <utility>

#include "platform/rtl/scope.h"

namespace kx {

// ---- TAliasItem, TAliasList --------------------------------------------------------------

TAliasItem::TAliasItem(std::string Name, const host::TStrings* Params, bool IsAdd)
    : FName(std::move(Name)), FParams(std::make_unique<host::TStringList>()), FIsAdd(IsAdd) {
  // A null Params leaves the item with an empty parameter list.
  if (Params != nullptr) FParams->Assign(Params);
}

TAliasList::~TAliasList() { Clear(); }

int TAliasList::AddAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  auto item = std::make_unique<TAliasItem>(Name, Params, IsAdd);
  // The unique_ptr keeps ownership until AddObject returns, so a throwing AddObject frees the
  // item; every line's text is empty, so items are found by name through IndexOfAlias instead.
  const int index = AddObject(std::string(), item.get());
  static_cast<void>(item.release());
  return index;
}

TAliasItem* TAliasList::Items(int Index) const { return host::As<TAliasItem>(GetObject(Index)); }

// A linear scan: with duplicate names the first match wins, and -1 means no alias has that name.
int TAliasList::IndexOfAlias(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto* item = dynamic_cast<const TAliasItem*>(GetObject(i));
    if (item != nullptr && item->GetName() == Name) return i;
  }
  return -1;
}

host::TStringList* TAliasList::GetParams(std::string_view Name) const {
  const int index = IndexOfAlias(Name);
  return index < 0 ? nullptr : Items(index)->GetParams();
}

void TAliasList::SetParams(std::string_view Name, const host::TStrings* List) {
  // An unknown name is ignored and nothing is added.
  if (host::TStringList* params = GetParams(Name); params != nullptr) params->Assign(List);
}

void TAliasList::Delete(int Index) {
  host::TObject* item = GetObject(Index);
  // The object is read before its line goes and is deleted after, since the list owns its items.
  host::TStringList::Delete(Index);
  delete item;
}

void TAliasList::Clear() {
  std::vector<host::TObject*> items;
  items.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) items.push_back(GetObject(i));
  // Items are gathered first and freed only after the base list is empty.
  host::TStringList::Clear();
  for (host::TObject* item : items) delete item;
}

void TAliasList::PutObject(int Index, host::TObject* AObject) {
  host::TObject* old = GetObject(Index);
  host::TStringList::PutObject(Index, AObject);
  // Putting back the same object keeps it alive instead of deleting it.
  if (old != AObject) delete old;
}

void TAliasList::Assign(const host::TPersistent* Source) {
  const auto* source = dynamic_cast<const TAliasList*>(Source);
  if (source == nullptr) {
    // Lines without items, or items that another list owns, cannot make an alias list.
    AssignError(Source);
  }
  if (source == this) return;
  // The whole copy is built before this list is touched, so a failure while copying leaves this
  // list unchanged.
  TAliasList copy;
  for (int i = 0; i < source->Count(); ++i) {
    const TAliasItem* item = source->Items(i);
    copy.AddAlias(item->GetName(), item->GetParams(), item->GetIsAdd());
  }
  host::TUpdateScope update(*this);
  Clear();
  // Moves the copies over; `copy` then holds no items.
  for (int i = 0; i < copy.Count(); ++i) {
    AddObject(std::string(), copy.GetObject(i));
  }
  // Only the base lines are cleared, so the destructor's Clear finds no items to delete and the
  // moved items survive in this list.
  copy.host::TStringList::Clear();
}

}  // namespace kx
