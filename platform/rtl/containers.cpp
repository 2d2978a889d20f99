/*
 * Implements the runtime's list containers, all of which report misuse by throwing. TList holds
 * untyped pointers and calls Notify whenever a non-null entry enters or leaves. TStrings builds
 * name=value access, line text, delimited text and stream or file loading on a few virtual
 * primitives (Get, Put, Insert, Delete, GetObject, PutObject, Count). TStringList stores
 * string/object pairs in a vector, can keep them sorted with binary search and a duplicate policy,
 * and fires OnChanging/OnChange only outside BeginUpdate/EndUpdate blocks. TBits is a growable bit
 * vector, and TByteArray is a reference-counted byte buffer that copies on resize and can be
 * stored in raw pointer-sized slots.
 */
#include "platform/rtl/containers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/rtl/classesconsts.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/strings.h"

namespace host {

// ---------------------------------------------------------------------------------------------
// TList

TList::~TList() {
  // Descendants that own their entries free them in their own destructors: Notify is no
  // longer theirs here.
  FItems.clear();
}

// Formats Message with Data and throws EListError, so it never returns and callers can treat it as
// a guard.
void TList::Error(const char* Message, std::int64_t Data) {
  throw EListError(Format(Message, {static_cast<long long>(Data)}));
}

// The valid range is 0..Count()-1, so an empty list rejects every index.
void TList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) Error(rtlconsts::SListIndexError, Index);
}

// The index is taken before push_back, so it is the new entry's position. Notify runs after the
// entry is already in the list.
int TList::Add(void* Item) {
  int index = Count();
  FItems.push_back(Item);
  if (Item != nullptr) Notify(Item, lnAdded);
  return index;
}

// Index may equal Count(), which appends; anything past that is refused.
void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > Count()) Error(rtlconsts::SListIndexError, Index);
  FItems.insert(FItems.begin() + Index, Item);
  if (Item != nullptr) Notify(Item, lnAdded);
}

// The entry is erased before Notify, so a handler already sees the list without it.
void TList::Delete(int Index) {
  CheckIndex(Index);
  void* item = FItems[Index];
  FItems.erase(FItems.begin() + Index);
  if (item != nullptr) Notify(item, lnDeleted);
}

// Only the first occurrence goes, and its notification comes from Delete. Returns the position it
// had, or -1 if absent.
int TList::Remove(void* Item) {
  int index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

// Returns nullptr both when Item is absent and when a nullptr entry is extracted. A found non-null
// item is announced as extracted, not deleted.
void* TList::Extract(void* Item) {
  int index = IndexOf(Item);
  if (index < 0) return nullptr;
  FItems.erase(FItems.begin() + index);
  if (Item != nullptr) Notify(Item, lnExtracted);
  return Item;
}

// SetCount(0) deletes from the end, so each non-null entry is announced before the storage is
// released.
void TList::Clear() {
  SetCount(0);
  FItems.shrink_to_fit();
}

// Matches by pointer identity and returns the first match, or -1.
int TList::IndexOf(const void* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[Index1], FItems[Index2]);
}

// Nothing is announced. For [a,b,c,d,e], Move(1,3) rotates b past c and d to give [a,c,d,b,e], and
// Move(3,1) gives [a,d,b,c,e].
void TList::Move(int CurIndex, int NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  auto first = FItems.begin();
  if (CurIndex < NewIndex) {
    std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
  } else if (CurIndex > NewIndex) {
    std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
  }
}

void TList::Pack() {
  // Only nullptr entries go, and those are never announced.
  FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

// The sort is stable: entries that Compare reports as equal keep their order. Compare returns a
// negative value for "less", and nothing is announced.
void TList::Sort(const TListSortCompare& Compare) {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](void* a, void* b) { return Compare(a, b) < 0; });
}

// Growing pads with nullptr entries, which are never announced.
void TList::SetCount(int NewCount) {
  if (NewCount < 0) Error(rtlconsts::SListCountError, NewCount);
  if (NewCount > Count()) {
    FItems.resize(NewCount, nullptr);
  } else {
    // From the end, one at a time, so that each deleted entry is announced.
    while (Count() > NewCount) Delete(Count() - 1);
  }
}

void TList::SetCapacity(int NewCapacity) {
  // A capacity below Count() is refused. Asking for less than the current capacity only requests a
  // shrink through shrink_to_fit.
  if (NewCapacity < Count()) Error(rtlconsts::SListCapacityError, NewCapacity);
  if (NewCapacity > Capacity()) {
    FItems.reserve(NewCapacity);
  } else {
    FItems.shrink_to_fit();
  }
}

void* TList::Items(int Index) const {
  CheckIndex(Index);
  return FItems[Index];
}

// The old entry is announced as deleted before the new one is announced as added, even when both
// are the same pointer.
void TList::Put(int Index, void* Item) {
  CheckIndex(Index);
  void* old = FItems[Index];
  FItems[Index] = Item;
  if (old != nullptr) Notify(old, lnDeleted);
  if (Item != nullptr) Notify(Item, lnAdded);
}

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::Error(const char* Message, std::int64_t Data) {
  // Throws EStringListError with Message formatted around Data.
  throw EStringListError(Format(Message, {static_cast<long long>(Data)}));
}

// The generic Put replaces the line by deleting and reinserting it, inside one update scope. The
// line's object is read first so it survives the swap.
void TStrings::Put(int Index, const std::string& S) {
  TObject* object = GetObject(Index);
  TUpdateScope update(*this);
  Delete(Index);
  InsertObject(Index, S, object);
}

// The base class stores no objects: this always yields nullptr and PutObject ignores its
// arguments.
TObject* TStrings::GetObject(int /*Index*/) const { return nullptr; }

void TStrings::PutObject(int /*Index*/, TObject* /*AObject*/) {}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

// Appends through Insert at Count() and reports that position.
int TStrings::Add(const std::string& S) {
  int index = Count();
  Insert(index, S);
  return index;
}

// The object goes to whatever index Add reports.
int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int index = Add(S);
  PutObject(index, AObject);
  return index;
}

// For example, with '=' as separator, AddPair("a","1") adds the line "a=1".
int TStrings::AddPair(const std::string& Name, const std::string& Value) {
  return Add(Name + FNameValueSeparator + Value);
}

// A linear search through CompareStrings, so a descendant's case rule applies. The base rule is
// case-insensitive.
int TStrings::IndexOf(std::string_view S) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    if (CompareStrings(Get(i), S) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    if (GetObject(i) == AObject) return i;
  }
  return -1;
}

// Built from Put and PutObject under one update scope, so listeners see a single change. String
// and object are saved before either slot is overwritten.
void TStrings::Exchange(int Index1, int Index2) {
  TUpdateScope update(*this);
  std::string s1 = Get(Index1);
  TObject* o1 = GetObject(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, s1);
  PutObject(Index2, o1);
}

// CurIndex is checked by Get, while NewIndex must be valid in the list as it stands before the
// Delete. Reinserting at NewIndex after the Delete leaves the line at exactly that final position.
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TUpdateScope update(*this);
  std::string s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  if (NewIndex < 0 || NewIndex >= Count()) Error(rtlconsts::SListIndexError, NewIndex);
  Delete(CurIndex);
  InsertObject(NewIndex, s, o);
}

void TStrings::AddStrings(const TStrings* Strings) {
  if (Strings == nullptr) return;
  // Adding a list to itself must not chase its own growing end.
  int n = Strings->Count();
  TUpdateScope update(*this);
  // Going through AddObject lets a sorted descendant place or reject each line.
  for (int i = 0; i < n; ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
}

// Lines are compared exactly with !=, not through CompareStrings, and objects are ignored.
bool TStrings::Equals(const TStrings* Strings) const {
  if (Strings == nullptr || Strings->Count() != Count()) return false;
  for (int i = 0, n = Count(); i < n; ++i) {
    if (Get(i) != Strings->Get(i)) return false;
  }
  return true;
}

// Another TStrings replaces this content. Any other source goes to TPersistent::Assign.
void TStrings::Assign(const TPersistent* Source) {
  if (const auto* source = dynamic_cast<const TStrings*>(Source)) {
    // Without this, Clear would empty the source before it is read.
    if (source == this) return;
    TUpdateScope update(*this);
    Clear();
    AddStrings(source);
    return;
  }
  TPersistent::Assign(Source);
}

int TStrings::CompareStrings(std::string_view S1, std::string_view S2) const {
  return AnsiCompareText(S1, S2);
}

// Takes the text before the first separator. A line without one yields an empty name.
std::string TStrings::Names(int Index) const {
  std::string s = Get(Index);
  std::size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// Only the first separator splits the line, so "a=b=c" (with '=') has the value "b=c".
std::string TStrings::ValueFromIndex(int Index) const {
  std::string s = Get(Index);
  std::size_t p = s.find(FNameValueSeparator);
  // A line without a separator has no value (its whole text is not a name either).
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Lines without a separator are skipped, and names are compared through CompareStrings.
int TStrings::IndexOfName(std::string_view Name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    std::string s = Get(i);
    std::size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), Name) == 0) return i;
  }
  return -1;
}

// Returns an empty string both for a missing name and for an empty value.
std::string TStrings::Values(std::string_view Name) const {
  int index = IndexOfName(Name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

namespace {

// Only a TStringList with Sorted on counts, since only it refuses Put.
bool IsSortedList(const TStrings* list) {
  const auto* sl = dynamic_cast<const TStringList*>(list);
  return sl != nullptr && sl->Sorted();
}

}  // namespace

// Writes Line at Index in a way that also works on a sorted TStringList, whose Put would throw.
void TStrings::ReplaceLine(int Index, const std::string& Line) {
  if (IsSortedList(this)) {
    // The new text may belong elsewhere in the order: take the line out and add it again.
    // If the list refuses the new text (a duplicate), the old line goes back in.
    TObject* object = GetObject(Index);
    std::string old = Get(Index);
    TUpdateScope update(*this);
    Delete(Index);
    try {
      AddObject(Line, object);
    } catch (...) {
      AddObject(old, object);
      // The exception still reaches the caller, but only after the old line has been restored.
      throw;
    }
  } else {
    Put(Index, Line);
  }
}

// An empty Value deletes the line. Otherwise the line is rebuilt with the same name, so a line "x"
// without a separator becomes "=1" for the value "1" (with '=').
void TStrings::SetValueFromIndex(int Index, const std::string& Value) {
  if (Value.empty()) {
    Delete(Index);
  } else {
    ReplaceLine(Index, Names(Index) + FNameValueSeparator + Value);
  }
}

// An empty Value removes an existing pair. Otherwise the pair is rewritten if present and appended
// if not.
void TStrings::SetValues(std::string_view Name, const std::string& Value) {
  int index = IndexOfName(Name);
  if (Value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index >= 0) {
    ReplaceLine(index, std::string(Name) + FNameValueSeparator + Value);
  } else {
    Add(std::string(Name) + FNameValueSeparator + Value);
  }
}

// Every line, the last included, is followed by FLineBreak, and an empty list gives "".
std::string TStrings::Text() const {
  std::string result;
  for (int i = 0, n = Count(); i < n; ++i) {
    result += Get(i);
    result += FLineBreak;
  }
  return result;
}

// CR, LF and CRLF each end a line. "a\r\nb\n" gives "a","b" with no trailing empty line, while
// "\n\n" gives two empty lines.
void TStrings::SetText(std::string_view Value) {
  TUpdateScope update(*this);
  Clear();
  std::size_t p = 0;
  while (p < Value.size()) {
    std::size_t start = p;
    while (p < Value.size() && Value[p] != '\r' && Value[p] != '\n') ++p;
    Add(std::string(Value.substr(start, p - start)));
    if (p < Value.size() && Value[p] == '\r') ++p;
    if (p < Value.size() && Value[p] == '\n') ++p;
  }
}

namespace {

// Counts the codes 1..32 (control characters and space) as blank; NUL is not blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= ' '; }

// Wraps s in quote and doubles each inner quote, so a"b becomes "a""b" with '"'.
std::string QuotedStr(const std::string& s, char quote) {
  std::string result(1, quote);
  for (char c : s) {
    result += c;
    if (c == quote) result += c;
  }
  result += quote;
  return result;
}

// An entry is quoted only if it holds NUL, the quote, the delimiter or, when not strict, a blank.
// ["a b","c"] with ',' and '"' gives "a b" in quotes followed by ,c.
std::string JoinDelimited(const TStrings& list, char delimiter, char quote, bool strict) {
  int n = list.Count();
  // A single empty entry must not read back as no entry at all.
  if (n == 1 && list.Get(0).empty()) return std::string(2, quote);
  std::string result;
  for (int i = 0; i < n; ++i) {
    std::string s = list.Get(i);
    bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == '\0' || c == quote || c == delimiter || (!strict && IsBlank(c));
    });
    if (i > 0) result += delimiter;
    result += needsQuotes ? QuotedStr(s, quote) : s;
  }
  return result;
}

// Outside strict mode, blanks around entries are skipped and an unquoted entry also ends at a
// blank. "a b,c" gives "a","b","c", while strict mode gives "a b","c". "a,,b" gives "a","","b",
// and empty input adds nothing.
void SplitDelimited(TStrings& list, std::string_view value, char delimiter, char quote, bool strict) {
  std::size_t p = 0;
  const std::size_t n = value.size();
  auto skipBlanks = [&] {
    if (!strict) {
      while (p < n && IsBlank(value[p])) ++p;
    }
  };
  skipBlanks();
  while (p < n) {
    std::string s;
    if (value[p] == quote) {
      // A quoted entry: a doubled quote stands for one; an unterminated one runs to the end.
      ++p;
      while (p < n) {
        if (value[p] == quote) {
          if (p + 1 < n && value[p + 1] == quote) {
            s += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += value[p++];
      }
    } else {
      std::size_t start = p;
      while (p < n && value[p] != delimiter && (strict || static_cast<unsigned char>(value[p]) > ' ')) ++p;
      s.assign(value.substr(start, p - start));
    }
    list.Add(s);
    skipBlanks();
    if (p < n && value[p] == delimiter) {
      // A delimiter at the very end stands for a last, empty entry.
      if (p + 1 == n) list.Add(std::string());
      ++p;
      skipBlanks();
    }
  }
}

}  // namespace

// Uses this list's own delimiter, quote and strictness settings.
std::string TStrings::DelimitedText() const {
  return JoinDelimited(*this, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// Replaces the whole content within one update, so listeners see a single change.
void TStrings::SetDelimitedText(std::string_view Value) {
  TUpdateScope update(*this);
  Clear();
  SplitDelimited(*this, Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// Always uses comma, double quote and non-strict splitting, whatever the delimiter properties say.
std::string TStrings::CommaText() const { return JoinDelimited(*this, ',', '"', false); }

void TStrings::SetCommaText(std::string_view Value) {
  TUpdateScope update(*this);
  Clear();
  SplitDelimited(*this, Value, ',', '"', false);
}

// Only the outermost BeginUpdate/EndUpdate pair calls SetUpdateState.
void TStrings::BeginUpdate() {
  // The state change may be refused (an OnChanging handler raising): count only afterwards.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (FUpdateCount == 0) return;
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream* Stream) {
  // Reads only what remains after the stream's current position.
  std::int64_t size = Stream->Size() - Stream->Position();
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (!text.empty()) Stream->ReadBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  std::string_view view(text);
  // A leading UTF-8 byte order mark is dropped so it does not end up in the first line.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  SetText(view);
}

// Writes Text() as is: no byte order mark, and a line break after the last line.
void TStrings::SaveToStream(TStream* Stream) const {
  std::string text = Text();
  Stream->WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& FileName) {
  // The stream exists only for this call.
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

// ---------------------------------------------------------------------------------------------
// TStringList

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) Error(rtlconsts::SListIndexError, Index);
}

// Positional edits are refused while Sorted is on, because they could break the order.
void TStringList::CheckNotSorted() const {
  if (FSorted) Error(rtlconsts::SSortedListError, 0);
}

std::string TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[Index].FString;
}

// Changing runs before the write and Changed after it; both stay silent during an update.
void TStringList::Put(int Index, const std::string& S) {
  CheckNotSorted();
  CheckIndex(Index);
  Changing();
  FList[Index].FString = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[Index].FObject;
}

// Allowed even when sorted, because objects do not affect the order.
void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FList[Index].FObject = AObject;
  Changed();
}

void TStringList::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

// Index may equal Count(), which appends.
void TStringList::InsertObject(int Index, const std::string& S, TObject* AObject) {
  CheckNotSorted();
  if (Index < 0 || Index > Count()) Error(rtlconsts::SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

// Does no checks: callers validate or compute Index first.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, Item{S, AObject});
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  FList.erase(FList.begin() + Index);
  Changed();
}

// Clearing an already empty list fires no events.
void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  FList.clear();
  FList.shrink_to_fit();
  Changed();
}

int TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// Unsorted lists append. Sorted lists insert at Find's lower bound: for ["a","c"], Add("b") lands
// at 1. On a match, dupIgnore returns the existing index and drops the object, dupError throws,
// and dupAccept inserts before the equal entries.
int TStringList::AddObject(const std::string& S, TObject* AObject) {
  int index = Count();
  if (FSorted && Find(S, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        return index;
      case dupError:
        Error(rtlconsts::SDuplicateString, 0);
      case dupAccept:
        break;
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

// Sorted lists bisect and report the first of any equal entries.
int TStringList::IndexOf(std::string_view S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int index = 0;
  return Find(S, index) ? index : -1;
}

// Sets Index to the match, or to the insertion point when nothing matches.
bool TStringList::Find(std::string_view S, int& Index) const {
  if (!FSorted) {
    // Without an order there is nothing to bisect; a plain search keeps the answer right.
    Index = TStrings::IndexOf(S);
    if (Index >= 0) return true;
    Index = Count();
    return false;
  }
  // Lower bound: with duplicates, the first of the equal entries.
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    // Written this way so low+high cannot overflow. For ["a","b","b","c"], "b" ends with Index 1
    // found, and "ba" with Index 3 not found.
    int mid = low + (high - low) / 2;
    int c = CompareStrings(FList[mid].FString, S);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) found = true;
    }
  }
  Index = low;
  return found;
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckNotSorted();
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[Index1], FList[Index2]);
  Changed();
}

// Both indexes are validated before any event. The rotation works as in TList::Move.
void TStringList::Move(int CurIndex, int NewIndex) {
  CheckNotSorted();
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (CurIndex == NewIndex) return;
  Changing();
  auto first = FList.begin();
  if (CurIndex < NewIndex) {
    std::rotate(first + CurIndex, first + CurIndex + 1, first + NewIndex + 1);
  } else {
    std::rotate(first + NewIndex, first + CurIndex, first + CurIndex + 1);
  }
  Changed();
}

// Lists with fewer than two items fire no events.
void TStringList::SortItems(const std::function<bool(const Item&, const Item&)>& Less) {
  if (FList.size() < 2) return;
  Changing();
  std::stable_sort(FList.begin(), FList.end(), Less);
  Changed();
}

// Goes through CompareStrings, so the current case-sensitivity applies; equal strings keep their
// order.
void TStringList::Sort() {
  SortItems([this](const Item& a, const Item& b) { return CompareStrings(a.FString, b.FString) < 0; });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  CheckNotSorted();
  if (FList.size() < 2) return;
  // The comparison speaks of indexes into the list; sort a permutation and apply it.
  std::vector<int> order(FList.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
  // FList is untouched until every comparison has run, so Compare always sees the original
  // indexes.
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(FList.size());
  for (int i : order) sorted.push_back(std::move(FList[i]));
  FList = std::move(sorted);
  Changed();
}

// Turning Sorted on sorts first, so if a handler throws, the flag stays off. Existing duplicates
// stay whatever FDuplicates says, and turning it off keeps the current order.
void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  // The flag changes before the resort so that Sort uses the new rule.
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

// Only ever grows the reserve; a smaller value has no effect on storage.
void TStringList::SetCapacity(int Value) {
  if (Value < Count()) Error(rtlconsts::SListCapacityError, Value);
  FList.reserve(Value);
}

int TStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

// Fires only outside updates, so a batch reports once through SetUpdateState instead.
void TStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) {
    // A copy: the handler may replace itself.
    TNotifyEvent handler = FOnChanging;
    handler(this);
  }
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && FOnChange) {
    TNotifyEvent handler = FOnChange;
    handler(this);
  }
}

// BeginUpdate calls this before incrementing and EndUpdate after decrementing to zero, so the
// update counter is zero at both calls and the events fire once per outermost block.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating) {
    Changing();
  } else {
    Changed();
  }
}

// ---------------------------------------------------------------------------------------------
// TBits

void TBits::Error() { throw EBitsError(rtlconsts::SBitsIndexError); }

// A negative size is refused, and any new bits start false.
void TBits::SetSize(int Value) {
  if (Value < 0) Error();
  FBits.resize(static_cast<std::size_t>(Value), false);
}

// Reading past the end throws; only SetBits grows the vector.
bool TBits::Bits(int Index) const {
  if (Index < 0 || Index >= Size()) Error();
  return FBits[Index];
}

// Writing past the end grows the vector to Index+1: with Size 3, SetBits(7) gives Size 8, with
// bits 3..6 false.
void TBits::SetBits(int Index, bool Value) {
  if (Index < 0) Error();
  if (Index >= Size()) {
    // Index+1 would overflow int.
    if (Index == std::numeric_limits<int>::max()) Error();
    SetSize(Index + 1);
  }
  FBits[Index] = Value;
}

// Returns the index of the first false bit, or Size() when none is false (0 for an empty set).
int TBits::OpenBit() const {
  auto it = std::find(FBits.begin(), FBits.end(), false);
  return static_cast<int>(it - FBits.begin());
}

// ---------------------------------------------------------------------------------------------
// TByteArray

struct TByteArray::Block {
  // The creator's reference is counted from the start.
  std::atomic<long> Refs{1};
  std::vector<std::uint8_t> Bytes;
};

// The bytes are zero-filled, and the raw pointer returned carries the one initial reference.
TByteArray::Block* TByteArray::NewBlock(std::size_t Length) {
  auto block = std::make_unique<Block>();
  block->Bytes.resize(Length, 0);
  return block.release();
}

void TByteArray::AddRef(Block* b) noexcept {
  // Relaxed is enough, since the caller already holds a reference that keeps the block alive.
  if (b != nullptr) b->Refs.fetch_add(1, std::memory_order_relaxed);
}

void TByteArray::DropRef(Block* b) noexcept {
  // acq_rel makes every other holder's writes visible before the last one frees the block.
  if (b != nullptr && b->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The last reference: the block's owner is this very count.
    std::unique_ptr<Block> last(b);
  }
}

// Length 0 means no block at all: Length() is 0 and Data() is nullptr.
TByteArray::TByteArray(std::size_t Length) : FBlock(Length > 0 ? NewBlock(Length) : nullptr) {}

TByteArray::TByteArray(const void* Data, std::size_t Length) : TByteArray(Length) {
  // Data is not read when Length is 0.
  if (Length > 0) std::memcpy(FBlock->Bytes.data(), Data, Length);
}

// Copying shares the block; no bytes are copied.
TByteArray::TByteArray(const TByteArray& Other) noexcept : FBlock(Other.FBlock) { AddRef(FBlock); }

TByteArray::TByteArray(TByteArray&& Other) noexcept : FBlock(Other.FBlock) { Other.FBlock = nullptr; }

// When both already share a block, nothing changes. Otherwise the new reference is taken before
// the old one is dropped.
TByteArray& TByteArray::operator=(const TByteArray& Other) noexcept {
  if (FBlock != Other.FBlock) {
    AddRef(Other.FBlock);
    DropRef(FBlock);
    FBlock = Other.FBlock;
  }
  return *this;
}

TByteArray& TByteArray::operator=(TByteArray&& Other) noexcept {
  if (this != &Other) {
    DropRef(FBlock);
    FBlock = Other.FBlock;
    Other.FBlock = nullptr;
  }
  return *this;
}

TByteArray::~TByteArray() { DropRef(FBlock); }

std::size_t TByteArray::Length() const noexcept { return FBlock != nullptr ? FBlock->Bytes.size() : 0; }

// Length 0 drops the block. A sole owner resizes in place and keeps its bytes. A shared block is
// copied first: if two holders share 4 bytes and one calls SetLength(6), that one gets a new block
// with those 4 bytes plus 2 zeros, and the other keeps the old block alone.
void TByteArray::SetLength(std::size_t NewLength) {
  if (NewLength == 0) {
    DropRef(FBlock);
    FBlock = nullptr;
    return;
  }
  if (FBlock != nullptr && FBlock->Refs.load(std::memory_order_acquire) == 1) {
    FBlock->Bytes.resize(NewLength, 0);
    return;
  }
  Block* block = NewBlock(NewLength);
  if (FBlock != nullptr) {
    std::memcpy(block->Bytes.data(), FBlock->Bytes.data(), std::min(NewLength, FBlock->Bytes.size()));
  }
  DropRef(FBlock);
  FBlock = block;
}

// Writes through this pointer reach every holder of the same block.
std::uint8_t* TByteArray::Data() noexcept { return FBlock != nullptr ? FBlock->Bytes.data() : nullptr; }

const std::uint8_t* TByteArray::Data() const noexcept {
  return FBlock != nullptr ? FBlock->Bytes.data() : nullptr;
}

std::uint8_t& TByteArray::operator[](std::size_t Index) {
  // Out-of-range access throws ERangeError instead of touching memory.
  if (Index >= Length()) RangeError(Index);
  return FBlock->Bytes[Index];
}

std::uint8_t TByteArray::operator[](std::size_t Index) const {
  if (Index >= Length()) RangeError(Index);
  return FBlock->Bytes[Index];
}

void TByteArray::RangeError(std::size_t Index) {
  throw ERangeError(Format(rtlconsts::SByteIndexError, {static_cast<unsigned long long>(Index)}));
}

// Gives an unshared block with the same bytes; an empty array gives an empty one.
TByteArray TByteArray::Copy() const { return TByteArray(Data(), Length()); }

// An empty array reports 0.
long TByteArray::RefCount() const noexcept {
  return FBlock != nullptr ? FBlock->Refs.load(std::memory_order_acquire) : 0;
}

// Compares contents, not block identity.
bool TByteArray::operator==(const TByteArray& Other) const noexcept {
  return Length() == Other.Length() && (Length() == 0 || std::memcmp(Data(), Other.Data(), Length()) == 0);
}

// Slot is pointer-sized raw memory, and it afterwards owns one reference. Its previous bytes are
// overwritten without being released.
void TByteArray::Store(void* Slot, const TByteArray& Value) noexcept {
  AddRef(Value.FBlock);
  std::memcpy(Slot, &Value.FBlock, sizeof(Block*));
}

// Adds a reference for the returned array, and the slot keeps its own.
TByteArray TByteArray::Load(const void* Slot) noexcept {
  Block* block = nullptr;
  std::memcpy(&block, Slot, sizeof(Block*));
  AddRef(block);
  return TByteArray(block);
}

// Drops the slot's reference and zeroes the slot's bytes.
void TByteArray::Release(void* Slot) noexcept {
  Block* block = nullptr;
  std::memcpy(&block, Slot, sizeof(Block*));
  DropRef(block);
  std::memset(Slot, 0, sizeof(Block*));
}

// Dest gets its own reference to Source's block. Dest's previous bytes are overwritten, not
// released.
void TByteArray::CopySlot(void* Dest, const void* Source) noexcept {
  Block* block = nullptr;
  std::memcpy(&block, Source, sizeof(Block*));
  AddRef(block);
  std::memcpy(Dest, &block, sizeof(Block*));
}

}  // namespace host
