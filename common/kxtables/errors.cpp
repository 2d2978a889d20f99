/*
 * Composes the library's exception messages and keeps engine errors and their diagnostic entries
 * tied to each other. maybePeriod and nameAndOwnerName build the separator and component clause
 * that EKxDatabaseError's constructor appends when its owner is a component. A TKxDBError built
 * with an owner appends itself to that exception's FErrors, which then owns it; each entry keeps a
 * back-pointer, and both sides clear or update it so neither deletes the other twice. Copying an
 * engine error clones every entry through CloneEntry and adopts the copies, while moving swaps the
 * lists and repoints the owners. The raise helpers at the end prefix a named component and throw
 * EKxDatabaseError.
 */
#include "common/kxtables/errors.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>
#include <utility>

#include "common/kxconst.h"
#include "platform/rtl/codepage.h"

namespace kx {

namespace {

// Characters, not bytes: a single multi-byte character needs no separator either.
std::size_t CharacterCount(std::string_view text) {
  // Every byte except a UTF-8 continuation byte (top bits 10) starts a character: "ab" counts 2,
  // while the two bytes "\xC3\xA9" count 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasName(const host::TComponent* component) {
  return component != nullptr && !component->Name().empty();
}

}  // namespace

std::string maybePeriod(std::string_view text) {
  // Example: "Disk full" gets ". ", "Disk full." gets "", and "x" gets "" because it has fewer
  // than two characters.
  if (CharacterCount(text) < 2) return {};
  if (text.ends_with(".") || text.ends_with(". ")) return {};
  return ". ";
}

std::string nameAndOwnerName(const host::TComponent* component) {
  if (component == nullptr) return {};
  // An unnamed component gets the fixed text and never an owner clause, even when its owner has a
  // name.
  if (component->Name().empty()) return SDynamicallyCreatedNoOwner.Text();
  std::string clause = host::Format(SErrCompName.Text(), {host::FormatArg(component->Name())});
  const host::TComponent* owner = component->Owner();
  // A component without an owner, or with an unnamed one, gets the component clause alone.
  if (HasName(owner)) {
    clause += ", ";
    clause += host::Format(SErrCompOwnerName.Text(), {host::FormatArg(owner->Name())});
  }
  return clause;
}

// ---- EKxDatabaseError ---------------------------------------------------------------------

namespace {

std::string WithComponentClause(host::TPersistent* owner, const std::string& message) {
  // A null owner, or a TPersistent that is not a TComponent, leaves the message unchanged. With an
  // empty message, as EKxDBEngineError passes, maybePeriod gives "" and the result is the
  // component clause alone.
  auto* component = dynamic_cast<host::TComponent*>(owner);
  if (component == nullptr) return message;
  return message + maybePeriod(message) + nameAndOwnerName(component);
}

}  // namespace

EKxDatabaseError::EKxDatabaseError(host::TPersistent* owner, const std::string& message)
    : host::EDatabaseError(WithComponentClause(owner, message)), FOwner(owner) {}

std::unique_ptr<host::Exception> EKxDatabaseError::Clone() const {
  return std::make_unique<EKxDatabaseError>(*this);
}

// Throws a new object of this exact class, so raising through a base reference keeps the dynamic
// type.
void EKxDatabaseError::Raise() const { throw EKxDatabaseError(*this); }

// ---- TKxDBError ---------------------------------------------------------------------------

TKxDBError::TKxDBError(EKxDBEngineError* owner, std::int32_t nativeError, std::string_view message)
    : FNativeError(nativeError), FMessage(message) {
  // Without an owner, FOwner keeps its null default and the destructor leaves every list alone.
  if (owner != nullptr) {
    owner->FErrors.emplace_back(this);
    FOwner = owner;
  }
}

TKxDBError::TKxDBError(EKxDBEngineError* owner, std::int32_t nativeError, const char* message)
    : TKxDBError(owner, nativeError, message != nullptr ? std::string_view(message) : std::string_view()) {}

// FOwner is not copied; the copy stays null until Adopt sets it.
TKxDBError::TKxDBError(const TKxDBError& other)
    : FNativeError(other.FNativeError), FMessage(other.FMessage) {}

TKxDBError::~TKxDBError() {
  // Still listed: a descendant's constructor failed after the base appended the entry, or
  // the entry is deleted directly. Either way the list must stop owning it.
  if (FOwner != nullptr) {
    auto& list = FOwner->FErrors;
    // Found by address. release() comes before erase so the unique_ptr does not delete an object
    // that is already being destroyed.
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it != list.end()) {
      it->release();
      list.erase(it);
    }
  }
}

std::unique_ptr<TKxDBError> TKxDBError::CloneEntry() const {
  // Plain new is used because the copy constructor is protected, and make_unique cannot reach it.
  return std::unique_ptr<TKxDBError>(new TKxDBError(*this));
}

// ---- EKxDBEngineError ---------------------------------------------------------------------

EKxDBEngineError::EKxDBEngineError(host::TComponent* owner) : EKxDatabaseError(owner, std::string()) {}

EKxDBEngineError::EKxDBEngineError(const EKxDBEngineError& other) : EKxDatabaseError(other) {
  try {
    FErrors.reserve(other.FErrors.size());
    for (const auto& entry : other.FErrors) {
      std::unique_ptr<TKxDBError> copy = entry->CloneEntry();
      // A descendant entry that does not override CloneEntry would be sliced here.
      [[maybe_unused]] const TKxDBError& copied = *copy;
      [[maybe_unused]] const TKxDBError& original = *entry;
      // The check runs only in builds without NDEBUG.
      assert(typeid(copied) == typeid(original));
      // Adopt points the copy's FOwner at this new exception.
      Adopt(std::move(copy));
    }
  } catch (...) {
    // FreeErrors clears each adopted copy's back-pointer before deleting it, so the entry
    // destructors do not search a list that is being torn down.
    FreeErrors();
    throw;
  }
}

EKxDBEngineError::EKxDBEngineError(EKxDBEngineError&& other) noexcept
    : EKxDatabaseError(std::move(static_cast<EKxDatabaseError&>(other))) {
  // The base move leaves FErrors alone. The swap hands other's entries to this still-empty list
  // and repoints both sides' FOwner.
  SwapErrors(other);
}

// Copy-and-swap: the parameter is built by copy or move. The old entries end up in `other`, owned
// by it, and are freed by its destructor.
EKxDBEngineError& EKxDBEngineError::operator=(EKxDBEngineError other) noexcept {
  static_cast<EKxDatabaseError&>(*this) = std::move(static_cast<EKxDatabaseError&>(other));
  SwapErrors(other);
  return *this;
}

// Entries are deleted only after their FOwner is nulled, so none of their destructors touches
// FErrors.
EKxDBEngineError::~EKxDBEngineError() { FreeErrors(); }

void EKxDBEngineError::Adopt(std::unique_ptr<TKxDBError> entry) {
  FErrors.push_back(std::move(entry));
  FErrors.back()->FOwner = this;
}

void EKxDBEngineError::SwapErrors(EKxDBEngineError& other) noexcept {
  FErrors.swap(other.FErrors);
  // Each entry must name the exception whose vector holds it; otherwise a directly deleted entry
  // would search the wrong list.
  for (auto& e : FErrors) e->FOwner = this;
  for (auto& e : other.FErrors) e->FOwner = &other;
}

void EKxDBEngineError::FreeErrors() noexcept {
  // Last added is freed first.
  while (!FErrors.empty()) {
    // The entry is moved out and popped before its back-pointer is cleared. It is deleted at the
    // end of the iteration, last added first.
    std::unique_ptr<TKxDBError> entry = std::move(FErrors.back());
    FErrors.pop_back();
    entry->FOwner = nullptr;
  }
}

TKxDBError& EKxDBEngineError::GetErrors(int index) const {
  // Negative indexes and indexes at or past the count raise EListError instead of reading outside
  // the vector.
  if (index < 0 || index >= GetErrorCount()) {
    throw host::EListError(host::Format("List index out of bounds (%d)", {host::FormatArg(index)}));
  }
  return *FErrors[static_cast<std::size_t>(index)];
}

std::unique_ptr<host::Exception> EKxDBEngineError::Clone() const {
  return std::make_unique<EKxDBEngineError>(*this);
}

void EKxDBEngineError::Raise() const { throw EKxDBEngineError(*this); }

// ---- EKxDbAdminEngineError ----------------------------------------------------------------

EKxDbAdminEngineError::EKxDbAdminEngineError(host::TComponent* owner) : EKxDBEngineError(owner) {}

EKxDbAdminEngineError::EKxDbAdminEngineError(host::TComponent* owner, TKxDbAdminEngineErrorTypes errorType)
    : EKxDBEngineError(owner), FErrorType(errorType) {}

EKxDbAdminEngineError::EKxDbAdminEngineError(host::TComponent* owner,
                                             TKxDbAdminEngineErrorTypes errorType,
                                             std::uint32_t errorCode, const std::string& message)
    : EKxDBEngineError(owner), FErrorType(errorType) {
  std::string text = message;
  // Example: code 5 with an empty message becomes SKxMGIError formatted with 5.
  if (text.empty()) text = host::Format(SKxMGIError.Text(), {host::FormatArg(errorCode)});
  const host::AnsiString engineText = host::ToSystemCodePage(text);
  // The pointer is not kept, because the constructor appends the entry to this exception's list,
  // which owns it. The entry stores the code-page text.
  new TKxDBError(this, static_cast<std::int32_t>(errorCode), std::string_view(engineText));
  // This replaces the component-clause message set by the base constructor.
  SetMessage(host::FromSystemCodePage(engineText));
}

std::unique_ptr<host::Exception> EKxDbAdminEngineError::Clone() const {
  return std::make_unique<EKxDbAdminEngineError>(*this);
}

void EKxDbAdminEngineError::Raise() const { throw EKxDbAdminEngineError(*this); }

// ---- helpers that raise -------------------------------------------------------------------

void KxDatabaseError(host::TComponent* owner, const std::string& message, host::TComponent* component) {
  // Example: component "Table1" with message "Bad" gives "Table1: Bad". EKxDatabaseError may then
  // append the owner's clause.
  if (HasName(component)) {
    throw EKxDatabaseError(owner, host::Format("%s: %s", {host::FormatArg(component->Name()),
                                                          host::FormatArg(message)}));
  }
  throw EKxDatabaseError(owner, message);
}

void KxDatabaseErrorFmt(host::TComponent* owner, const std::string& format,
                        std::span<const host::FormatArg> args, host::TComponent* component) {
  KxDatabaseError(owner, host::Format(format, args), component);
}

void KxDatabaseErrorFmt(host::TComponent* owner, const std::string& format,
                        std::initializer_list<host::FormatArg> args, host::TComponent* component) {
  // The span views the initializer list's own elements without copying them.
  KxDatabaseErrorFmt(owner, format, std::span<const host::FormatArg>(args.begin(), args.size()), component);
}

}  // namespace kx
