/*
 * Maintains the component tree. Each component registers in a process-wide registry keyed by a
 * creation serial, owns its children through unique_ptr, and exchanges insert and remove
 * notifications with its owner's tree and with its free-notification partners. Destruction has two
 * steps. A destroying delete announces the removal while the full object still exists. The
 * destructor then frees the children, leaves the owner and unregisters, and a repeated step does
 * nothing. LoadComponents brackets property setting with the loading and reading states, using
 * registry serials to skip components freed meanwhile. TCollection owns TCollectionItem objects
 * the same way, and items take themselves out of the list when freed.
 */
#include "platform/rtl/component.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/rtl/classesconsts.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace host {

// ---------------------------------------------------------------------------------------------
// Registry of live components

namespace {

// Set by DeferNextInsertNotification and taken by the next TComponent constructor on this thread,
// which then holds back its opInsert until Announce.
thread_local bool tDeferInsert = false;

}  // namespace

void detail::DeferNextInsertNotification(bool Value) { tDeferInsert = Value; }

// Components by creation serial: the map's order is the creation order. Never destroyed, so
// that components freed during the program's exit still find it.
struct ComponentRegistry {
  std::mutex Lock;
  std::map<std::uint64_t, TComponent*> Live;
  std::uint64_t NextSerial = 1;

  // Allocated once and never freed; the function-local static makes the first use thread-safe.
  static ComponentRegistry& Get() {
    static auto* registry = new ComponentRegistry();
    return *registry;
  }

  // Serials start at 1 and only grow, so 0 can mean unregistered and no two components ever share
  // a serial.
  void Add(TComponent* c) {
    std::lock_guard<std::mutex> guard(Lock);
    c->FSerial = NextSerial++;
    Live.emplace(c->FSerial, c);
  }

  void Remove(TComponent* c) {
    std::lock_guard<std::mutex> guard(Lock);
    Live.erase(c->FSerial);
  }

  // Both serial and address must match: a new component at a freed one's address has a different
  // serial and is not taken for it.
  bool IsLive(std::uint64_t serial, const TComponent* c) {
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Live.find(serial);
    return it != Live.end() && it->second == c;
  }
};

std::vector<TComponent*> LiveComponents() {
  ComponentRegistry& registry = ComponentRegistry::Get();
  std::lock_guard<std::mutex> guard(registry.Lock);
  std::vector<TComponent*> result;
  result.reserve(registry.Live.size());
  for (const auto& entry : registry.Live) result.push_back(entry.second);
  return result;
}

int LiveComponentCount() {
  ComponentRegistry& registry = ComponentRegistry::Get();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return static_cast<int>(registry.Live.size());
}

// The first character must be an ASCII letter or "_", the rest letters, digits or "_": "_a1"
// passes, while "1a" and "" do not.
bool IsValidIdent(std::string_view Name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (Name.empty() || !alpha(Name[0])) return false;
  return std::all_of(Name.begin() + 1, Name.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// ---------------------------------------------------------------------------------------------
// TComponent: construction and destruction

TComponent::TComponent(TComponent* AOwner) {
  // The flag is read and reset at once, so it covers only this construction, including one that
  // throws.
  const bool deferred = tDeferInsert;
  tDeferInsert = false;
  // Registered before joining the owner, so the undo in the catch below has a serial to remove.
  ComponentRegistry::Get().Add(this);
  if (AOwner == nullptr) return;
  try {
    AOwner->Insert(this);
    if (AOwner->FComponentState.Contains(csDesigning)) SetDesigning(true);
    if (deferred) {
      FInsertPending = true;
    } else {
      AOwner->Notification(this, opInsert);
    }
  } catch (...) {
    // This constructor fails: no destructor will run, so undo what it did.
    if (FOwner != nullptr) FOwner->Remove(this);
    Unregister();
    throw;
  }
}

void* TComponent::operator new(std::size_t Size) { return ::operator new(Size); }

void TComponent::operator delete(void* Memory) noexcept { ::operator delete(Memory); }

// The removal is announced while the whole derived object is still alive, so overrides of
// Destroying, BeforeDestruction and Notification still run. dynamic_cast<void*> gives the start of
// the complete object for freeing.
void TComponent::operator delete(TComponent* Instance, std::destroying_delete_t) {
  Instance->StartDestruction();
  void* memory = dynamic_cast<void*>(Instance);
  Instance->~TComponent();
  ::operator delete(memory);
}

void TComponent::StartDestruction() {
  // Runs once per object, whether entered from delete or from the destructor.
  if (FDestructionStarted) return;
  FDestructionStarted = true;
  Destroying();
  BeforeDestruction();
  AnnounceRemoval();
}

void TComponent::BeforeDestruction() {}

TComponent::~TComponent() {
  // Without the early step (a component that is a member or a local variable) the removal is
  // announced now, when only the TComponent part is left.
  StartDestruction();
  // Partners that asked for notice while the derived destructors ran.
  RemoveFreeNotifications();
  // Children go before this component leaves its owner and the registry.
  DestroyComponents();
  if (FOwner != nullptr) FOwner->Remove(this);
  Unregister();
}

void TComponent::AnnounceRemoval() {
  RemoveFreeNotifications();
  if (FOwner != nullptr) {
    // An owner whose tree never heard of the component is not told of its removal either.
    if (!FInsertPending) FOwner->Notification(this, opRemove);
    // Checked again because the owner's notification handlers may already have taken this
    // component out.
    if (FOwner != nullptr) FOwner->Remove(this);
  }
  Unregister();
}

void TComponent::Unregister() {
  // FSerial 0 marks an unregistered component, so repeated calls do nothing.
  if (FSerial != 0) {
    ComponentRegistry::Get().Remove(this);
    FSerial = 0;
  }
}

// Sends the opInsert held back at construction, at most once; InsertComponent clears the flag when
// it notifies by itself.
void TComponent::Announce() {
  if (!FInsertPending) return;
  FInsertPending = false;
  if (FOwner != nullptr) FOwner->Notification(this, opInsert);
}

void TComponent::Destroying() {
  // Marks the whole owned subtree as destroying, each component once.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (auto& c : FComponents) c->Destroying();
}

void TComponent::DestroyComponents() {
  // Takes the last child each time. Either removal releases it from the list, so the delete below
  // is its only free.
  while (!FComponents.empty()) {
    TComponent* instance = FComponents.back().get();
    // Only components that take part in free notification are announced: the others' removal
    // concerns nobody but the owner, which is going as well.
    if (instance->FComponentState.Contains(csFreeNotification) ||
        FComponentState.ContainsAll({csDesigning, csInline})) {
      RemoveComponent(instance);
    } else {
      Remove(instance);
    }
    delete instance;
  }
}

// ---------------------------------------------------------------------------------------------
// TComponent: the owned list

bool TComponent::Owns(const TComponent* AComponent) const {
  return std::any_of(FComponents.begin(), FComponents.end(),
                     [&](const std::unique_ptr<TComponent>& c) { return c.get() == AComponent; });
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.emplace_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find_if(FComponents.begin(), FComponents.end(),
                         [&](const std::unique_ptr<TComponent>& c) { return c.get() == AComponent; });
  if (it != FComponents.end()) {
    // Ownership goes to the caller (or to a destruction already under way).
    static_cast<void>(it->release());
    FComponents.erase(it);
  }
  // The owner pointer is cleared only if it still points here.
  if (AComponent->FOwner == this) AComponent->FOwner = nullptr;
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) {
    throw EListError(Format(rtlconsts::SListIndexError, {Index}));
  }
  return FComponents[Index].get();
}

int TComponent::ComponentIndex() const {
  if (FOwner == nullptr) return -1;
  const auto& list = FOwner->FComponents;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

void TComponent::SetComponentIndex(int Value) {
  if (FOwner == nullptr) return;
  int current = ComponentIndex();
  if (current < 0) return;
  auto& list = FOwner->FComponents;
  int count = static_cast<int>(list.size());
  // Out-of-range targets are clamped: in a list of 4, index 10 moves the component to 3 and -2
  // moves it to 0.
  Value = std::clamp(Value, 0, count - 1);
  if (Value == current) return;
  std::unique_ptr<TComponent> self = std::move(list[current]);
  list.erase(list.begin() + current);
  list.insert(list.begin() + Value, std::move(self));
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // An empty name never matches, so unnamed components never clash.
  if (AName.empty()) return nullptr;
  for (const auto& c : FComponents) {
    if (SameText(c->FName, AName)) return c.get();
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent == nullptr) throw EComponentError(rtlconsts::SNilComponent);
  if (AComponent->FOwner == this) return;
  // Walks up from this owner; finding AComponent among the ancestors, or as this itself, would
  // make a loop in the tree.
  for (const TComponent* owner = this; owner != nullptr; owner = owner->FOwner) {
    if (owner == AComponent) throw EComponentError(Format(rtlconsts::SOwnerCycle, {AComponent->FName}));
  }
  // The rename check looks only at our own components' renames: a newcomer's name is checked
  // here, before it leaves its former owner.
  if (FindComponent(AComponent->FName) != nullptr) {
    throw EComponentError(Format(rtlconsts::SDuplicateName, {AComponent->FName}));
  }
  ValidateRename(AComponent, std::string(), AComponent->FName);
  // Leaving the former owner sends it opRemove before the new owner takes over.
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  // opInsert goes out right here, so a deferred one must not follow later.
  AComponent->FInsertPending = false;
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr) throw EComponentError(rtlconsts::SNilComponent);
  if (AComponent->FOwner != this) {
    throw EComponentError(Format(rtlconsts::SNotOwned, {AComponent->FName, FName}));
  }
  // Receivers hear of the removal while the component is still owned; afterwards the caller owns
  // it.
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

// ---------------------------------------------------------------------------------------------
// TComponent: names, state, notification

void TComponent::SetName(const std::string& NewName) {
  if (FName == NewName) return;
  // An empty name is allowed; any other name must be an identifier.
  if (!NewName.empty() && !IsValidIdent(NewName)) {
    throw EComponentError(Format(rtlconsts::SInvalidName, {NewName}));
  }
  if (FOwner != nullptr) {
    FOwner->ValidateRename(this, FName, NewName);
  } else {
    // Without an owner no sibling can clash, and the base check passes because AComponent is null.
    ValidateRename(nullptr, FName, NewName);
  }
  ChangeName(NewName);
}

// Only a component owned here is checked against its siblings; a duplicate raises EComponentError.
void TComponent::ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName) {
  // A change of case only is not a clash with oneself.
  if (AComponent != nullptr && !SameText(CurName, NewName) && AComponent->FOwner == this &&
      FindComponent(NewName) != nullptr) {
    throw EComponentError(Format(rtlconsts::SDuplicateName, {NewName}));
  }
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value) {
    FComponentState.Include(csDesigning);
  } else {
    FComponentState.Exclude(csDesigning);
  }
  if (SetChildren) {
    // With SetChildren the whole owned subtree follows.
    for (auto& c : FComponents) c->SetDesigning(Value, true);
  }
}

void TComponent::SetReading(bool Value) {
  if (Value) {
    FComponentState.Include(csReading);
  } else {
    FComponentState.Exclude(csReading);
  }
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // A removed component is also dropped from this one's free-notification links.
  if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // Last to first; a receiver may free components, so the index is kept within the list.
  int i = ComponentCount() - 1;
  while (i >= 0) {
    FComponents[i]->Notification(AComponent, Operation);
    --i;
    // Example: with 5 children, the call at index 4 frees three of them. i becomes 3, then is
    // pulled back to the last index, 1.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Siblings under one owner already hear of each other through the owner's Notification
  // broadcast, so the two-way link is made only otherwise. Each list holds a partner at most once.
  if (FOwner == nullptr || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
    }
    auto& theirs = AComponent->FFreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
    AComponent->FComponentState.Include(csFreeNotification);
  }
  // This side is flagged even when no link was made; DestroyComponents reads the flag to decide
  // whether to announce the removal.
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  std::erase(FFreeNotifies, AComponent);
  std::erase(AComponent->FFreeNotifies, this);
}

void TComponent::RemoveFreeNotifications() {
  // Partners are taken one at a time because a partner's Notification may change this list.
  while (!FFreeNotifies.empty()) {
    TComponent* partner = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The partner forgets us before it hears of it, whether or not its override calls ours.
    std::erase(partner->FFreeNotifies, this);
    partner->Notification(this, opRemove);
  }
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

void CollectTree(TComponent* c, std::vector<TComponent*>& out) {
  // Skips components already collected, so a root inside another root's tree is loaded once.
  if (std::find(out.begin(), out.end(), c) != out.end()) return;
  out.push_back(c);
  for (int i = 0; i < c->ComponentCount(); ++i) CollectTree(c->Components(i), out);
}

}  // namespace

void LoadComponents(std::initializer_list<TComponent*> Roots, const std::function<void()>& SetProperties) {
  struct Entry {
    TComponent* Component;
    std::uint64_t Serial;
  };
  std::vector<TComponent*> tree;
  for (TComponent* root : Roots) {
    if (root != nullptr) CollectTree(root, tree);
  }
  // The property code may free some of them: each is touched afterwards only while it lives.
  std::vector<Entry> entries;
  ComponentRegistry& registry = ComponentRegistry::Get();
  for (TComponent* c : tree) {
    // The serial is taken now, so a freed and replaced component can be told apart later.
    entries.push_back({c, c->FSerial});
    // Every component is in its loading and reading states before any property is set.
    c->Loading();
    c->SetReading(true);
  }
  try {
    if (SetProperties) SetProperties();
  } catch (...) {
    for (const Entry& e : entries) {
      // On failure the survivors leave the loading state without Loaded, and the exception goes
      // on.
      if (registry.IsLive(e.Serial, e.Component)) e.Component->EndLoading();
    }
    throw;
  }
  for (const Entry& e : entries) {
    if (registry.IsLive(e.Serial, e.Component)) e.Component->SetReading(false);
  }
  // Every component gets its Loaded even when an earlier one raised; the first error is passed on.
  std::exception_ptr first;
  for (const Entry& e : entries) {
    if (!registry.IsLive(e.Serial, e.Component)) continue;
    try {
      e.Component->Loaded();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    // Loaded itself may free the component, hence the second check.
    if (registry.IsLive(e.Serial, e.Component)) e.Component->EndLoading();
  }
  if (first) std::rethrow_exception(first);
}

// ---------------------------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* Collection) {
  if (Collection == nullptr) return;
  try {
    // InsertItem appends first and notifies afterwards, so if a notification throws, the item is
    // already in the list.
    Collection->InsertItem(this);
  } catch (...) {
    // No destructor will run for this object: take it back out of the list.
    if (FCollection != nullptr) static_cast<void>(FCollection->RemoveItem(this).release());
    throw;
  }
}

TCollectionItem::~TCollectionItem() {
  if (FCollection != nullptr) {
    TCollection* collection = FCollection;
    // This object is already being freed: the list gives up its ownership.
    static_cast<void>(collection->RemoveItem(this).release());
    collection->Changed();
  }
}

void TCollectionItem::SetCollection(TCollection* Value) {
  if (Value == FCollection) return;
  if (FCollection != nullptr) {
    TCollection* old = FCollection;
    // With nullptr the caller becomes the owner.
    std::unique_ptr<TCollectionItem> self = old->RemoveItem(this);
    // Ownership passes to the new collection (or to the caller, for nullptr).
    static_cast<void>(self.release());
    old->Changed();
  }
  if (Value != nullptr) Value->InsertItem(this);
}

int TCollectionItem::Index() const { return FCollection != nullptr ? FCollection->IndexOfItem(this) : -1; }

void TCollectionItem::SetIndex(int Value) {
  if (FCollection == nullptr) return;
  FCollection->MoveItem(this, Value);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const {
  if (FCollection == nullptr) return ClassName();
  // Example: the item at index 2 of a collection whose path is "Items" gives "Items[2]".
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool AllItems) {
  // Nothing is reported while an update is in progress; AllItems reports the collection as a whole
  // by passing nullptr.
  if (FCollection != nullptr && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// ---------------------------------------------------------------------------------------------
// TCollection

TCollection::TCollection(TCollectionItemClass ItemClass, TPersistent* Owner)
    : FItemClass(ItemClass), FOwner(Owner) {}

TCollection::~TCollection() {
  // No Update or Notify from here: the collection is no longer whole.
  FUpdateCount = 1;
  while (!FItems.empty()) {
    std::unique_ptr<TCollectionItem> item = std::move(FItems.back());
    FItems.pop_back();
    // The item's FCollection is cleared before the unique_ptr frees it, so its destructor does not
    // reach back into this list.
    item->FCollection = nullptr;
  }
}

TCollectionItem* TCollection::Add() {
  if (FItemClass.Create == nullptr) throw EInvalidOperation(rtlconsts::SNoItemClass);
  // The item class's Create inserts the new item through the item constructor; the collection owns
  // the returned pointer.
  return FItemClass.Create(this);
}

TCollectionItem* TCollection::Insert(int Index) {
  if (Index < 0 || Index > Count()) throw EListError(Format(rtlconsts::SListIndexError, {Index}));
  // The new item is appended and then moved: Insert(1) on three items puts it at index 1, while
  // Insert(Count()) leaves it at the end.
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(int Index) {
  TCollectionItem* item = Items(Index);
  // Listeners hear cnDeleting first; the destructor then removes the item, which also sends
  // cnExtracting.
  Notify(item, cnDeleting);
  // The item's destructor takes it out of the list.
  delete item;
}

void TCollection::Clear() {
  // Each delete takes the last item out through its destructor, shortening the list until it is
  // empty.
  if (FItems.empty()) return;
  TUpdateScope update(*this);
  while (!FItems.empty()) delete FItems.back().get();
}

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(rtlconsts::SListIndexError, {Index}));
  return FItems[Index].get();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (const auto& item : FItems) {
    if (item->FID == ID) return item.get();
  }
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  // Unbalanced calls are ignored; Changed reports only when the count returns to zero.
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* Source) {
  if (const auto* source = dynamic_cast<const TCollection*>(Source)) {
    // Assigning to itself would clear the source, so it is skipped.
    if (source == this) return;
    TUpdateScope update(*this);
    Clear();
    // Each copy is created through this collection's own item class, then takes the source item's
    // values.
    for (const auto& item : source->FItems) Add()->Assign(item.get());
    return;
  }
  TPersistent::Assign(Source);
}

void TCollection::InsertItem(TCollectionItem* Item) {
  FItems.emplace_back(Item);
  Item->FCollection = this;
  // IDs only grow, so an ID is never reused within one collection, even after deletes.
  Item->FID = FNextID++;
  Notify(Item, cnAdded);
  Changed();
}

std::unique_ptr<TCollectionItem> TCollection::RemoveItem(TCollectionItem* Item) {
  // cnExtracting goes out before the item leaves. An item not in the list yields an empty pointer
  // but still loses its collection.
  Notify(Item, cnExtracting);
  int index = IndexOfItem(Item);
  std::unique_ptr<TCollectionItem> owned;
  if (index >= 0) {
    owned = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
  }
  Item->FCollection = nullptr;
  return owned;
}

void TCollection::MoveItem(TCollectionItem* Item, int NewIndex) {
  int current = IndexOfItem(Item);
  // A missing item or a move to its own index does nothing, and this test comes before the range
  // check.
  if (current < 0 || current == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= Count()) throw EListError(Format(rtlconsts::SListIndexError, {NewIndex}));
  std::unique_ptr<TCollectionItem> owned = std::move(FItems[current]);
  FItems.erase(FItems.begin() + current);
  FItems.insert(FItems.begin() + NewIndex, std::move(owned));
  // A move reports the whole collection as changed.
  Item->Changed(true);
}

int TCollection::IndexOfItem(const TCollectionItem* Item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].get() == Item) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace host
