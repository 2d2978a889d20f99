/*
 * Holds the parameters of SQL statements and turns colon markers in SQL text into "?"
 * placeholders. A TParam keeps a variant value together with a field type, a bound flag, and a
 * size, precision and scale. The typed setters fix the type and then store the value through
 * SetValue. GetData, SetData and GetDataSize move the value to and from the native buffer layout
 * of that type. TParams is the collection of parameters, and its owner dataset gives error
 * context. It finds parameters with SameFieldName, so several may share a name, and the name-based
 * setters reach all of them. ParseSQL runs ReplaceSQLParameters and can add one untyped parameter
 * per marker, in the order the markers appear.
 */
#include "platform/db/params.h"

#include <cstring>
#include <utility>

#include "platform/db/dataset.h"

namespace host {

namespace {

// Maps the variant's base type, with its flag bits masked off, to a field type. The signed 8-bit
// and 16-bit kinds and the unsigned byte give ftSmallint, and unsigned 32-bit gives ftInteger. Any
// kind not listed, such as null or empty, gives ftUnknown.
TFieldType TypeOfVariant(const Variant& Value) {
  switch (Value.VType() & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varWord:
      return ftWord;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varInt64:
    case varUInt64:
      return ftLargeint;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftCurrency;
    case varFMTBcd:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varString:
    case varOleStr:
    case varUString:
      return ftString;
    default:
      return ftUnknown;
  }
}

// These are the characters allowed in an unquoted name after the colon. Every byte at or above
// 0x80 counts, so multibyte UTF-8 names are taken whole.
bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || c >= 0x80;
}

}  // namespace

// ---- TParam -------------------------------------------------------------------------------

TParam::TParam(TCollection* Collection) : TCollectionItem(Collection) {}

// Also sets the direction; the type stays ftUnknown until it is set.
TParam::TParam(TParams* Params, TParamType ParamType) : TCollectionItem(Params), FParamType(ParamType) {}

// Null when the owning collection is not a TParams.
TParams* TParam::GetParams() const { return dynamic_cast<TParams*>(Collection()); }

TDataSet* TParam::GetDataSet() const {
  TParams* params = GetParams();
  return params != nullptr ? params->GetDataSet() : nullptr;
}

// Changed(false) reports the edit to the collection as a change of this item only.
void TParam::SetName(const std::string& Value) {
  FName = Value;
  Changed(false);
}

void TParam::TypeError(std::string_view TypeName) const {
  DatabaseErrorFmt(SParamAccessError, {FName, TypeName}, GetDataSet());
}

// Setting the current type again returns early and converts nothing, and a null or empty value is
// left alone. Otherwise the value is rebuilt, so "12" switched to ftInteger becomes 12, while
// "abc" throws and becomes null. Types not listed, such as BLOB and bytes, keep the variant
// unchanged.
void TParam::SetDataType(TFieldType Value) {
  if (Value == FDataType) return;
  FDataType = Value;
  if (GetIsNull()) return;
  // Keep the value in the kind the new type stands for; a value that does not convert is lost.
  try {
    switch (Value) {
      case ftString: case ftFixedChar: case ftWideString: case ftMemo: case ftFmtMemo:
        FData = Variant(FData.AsString());
        break;
      case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
        FData = Variant(FData.AsInteger());
        break;
      case ftLargeint:
        // The cast selects the long long overload of the Variant constructor.
        FData = Variant(static_cast<long long>(FData.AsInt64()));
        break;
      case ftFloat:
        FData = Variant(FData.AsDouble());
        break;
      case ftCurrency: case ftBCD:
        FData = Variant(FData.AsCurrency());
        break;
      case ftBoolean:
        FData = Variant(FData.AsBoolean());
        break;
      case ftDate: case ftTime: case ftDateTime:
        FData = Variant(VarToDateTime(FData));
        break;
      default:
        break;
    }
  } catch (const EVariantError&) {
    FData = Null();
  }
}

// The type is inferred only while it is ftUnknown, so ftString given the integer 5 stays ftString
// holding 5. A null value infers ftUnknown, leaving the type untyped, but it still marks the
// parameter bound.
void TParam::SetValue(const Variant& Value) {
  FData = Value;
  if (FDataType == ftUnknown) FDataType = TypeOfVariant(Value);
  FBound = true;
}

// Only FBound tells this apart from a parameter that was never given a value.
void TParam::Clear() {
  FData = Null();
  FBound = true;
}

// Each typed getter returns a zero value for a null parameter instead of converting it. Non-null
// values are converted by the variant, which can throw on a mismatch.
std::string TParam::GetAsString() const { return GetIsNull() ? std::string() : VarToStr(FData); }

void TParam::SetAsString(const std::string& Value) {
  // Keeps the two other text types; any other type, ftMemo included, becomes ftString.
  if (FDataType != ftFixedChar && FDataType != ftWideString) FDataType = ftString;
  SetValue(Variant(Value));
}

std::int32_t TParam::GetAsInteger() const { return GetIsNull() ? 0 : FData.AsInteger(); }

void TParam::SetAsInteger(std::int32_t Value) {
  // ftAutoInc is kept; any other type becomes ftInteger.
  if (FDataType != ftAutoInc) FDataType = ftInteger;
  SetValue(Variant(Value));
}

// No range check is done here; the value is narrowed to 16 bits only when GetData writes it.
void TParam::SetAsSmallInt(std::int32_t Value) {
  FDataType = ftSmallint;
  SetValue(Variant(Value));
}

void TParam::SetAsWord(std::int32_t Value) {
  FDataType = ftWord;
  SetValue(Variant(Value));
}

std::int64_t TParam::GetAsLargeInt() const { return GetIsNull() ? 0 : FData.AsInt64(); }

void TParam::SetAsLargeInt(std::int64_t Value) {
  FDataType = ftLargeint;
  SetValue(Variant(static_cast<long long>(Value)));
}

double TParam::GetAsFloat() const { return GetIsNull() ? 0.0 : FData.AsDouble(); }

void TParam::SetAsFloat(double Value) {
  FDataType = ftFloat;
  SetValue(Variant(Value));
}

Currency TParam::GetAsCurrency() const { return GetIsNull() ? Currency() : FData.AsCurrency(); }

void TParam::SetAsCurrency(Currency Value) {
  FDataType = ftCurrency;
  SetValue(Variant(Value));
}

TBcd TParam::GetAsBCD() const { return GetIsNull() ? IntegerToBcd(0) : FData.AsBcd(); }

void TParam::SetAsBCD(const TBcd& Value) {
  FDataType = ftBCD;
  SetValue(Variant(Value));
}

// The && stops at a null value, so AsBoolean is never reached for one.
bool TParam::GetAsBoolean() const { return !GetIsNull() && FData.AsBoolean(); }

void TParam::SetAsBoolean(bool Value) {
  FDataType = ftBoolean;
  SetValue(Variant(Value));
}

TDateTime TParam::GetAsDateTime() const { return GetIsNull() ? TDateTime() : VarToDateTime(FData); }

void TParam::SetAsDateTime(TDateTime Value) {
  FDataType = ftDateTime;
  SetValue(Variant(Value));
}

void TParam::SetAsDate(TDateTime Value) {
  FDataType = ftDate;
  SetValue(Variant(Value));
}

void TParam::SetAsTime(TDateTime Value) {
  FDataType = ftTime;
  SetValue(Variant(Value));
}

void TParam::SetAsMemo(const std::string& Value) {
  FDataType = ftMemo;
  SetValue(Variant(Value));
}

// A variant array is read over the bounds of its first dimension, and each element is cut to a
// byte. Any other value is taken as a string and its bytes are copied, which is the form SetAsBlob
// and SetAsBytes store.
TBytes TParam::GetAsBytes() const {
  if (GetIsNull()) return {};
  if (FData.IsArray()) {
    TBytes result;
    for (int i = FData.LowBound(1); i <= FData.HighBound(1); ++i) {
      result.push_back(static_cast<std::uint8_t>(FData.GetElement(i).AsInteger()));
    }
    return result;
  }
  const std::string text = FData.AsString();
  return TBytes(text.begin(), text.end());
}

// The bytes go into a string variant built from the range, so zero bytes inside are kept.
void TParam::SetAsBlob(const TBytes& Value) {
  FDataType = ftBlob;
  SetValue(Variant(std::string(Value.begin(), Value.end())));
}

void TParam::SetAsBytes(const TBytes& Value) {
  // ftVarBytes is kept so its two-byte length prefix still applies in GetData and SetData.
  if (FDataType != ftVarBytes) FDataType = ftBytes;
  SetValue(Variant(std::string(Value.begin(), Value.end())));
}

// Matches the layouts GetData writes. "abc" gives 4 for its NUL, three ftVarBytes bytes give 5 for
// the 16-bit prefix, ftDate and ftTime give 4 for one part of a time stamp, and ftDateTime gives 8
// for the millisecond double.
int TParam::GetDataSize() const {
  switch (FDataType) {
    case ftUnknown:
      DatabaseErrorFmt(SUnknownFieldType, {FName}, GetDataSet());
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return static_cast<int>(GetAsString().size()) + 1;
    case ftBoolean:
    case ftSmallint:
    case ftWord:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftBCD:
      return static_cast<int>(sizeof(TBcd));
    case ftBytes:
      return static_cast<int>(GetAsBytes().size());
    case ftVarBytes:
      return static_cast<int>(GetAsBytes().size()) + 2;
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
      return static_cast<int>(GetAsBytes().size());
    default:
      DatabaseErrorFmt(SInvalidFieldType, {FName}, GetDataSet());
  }
}

// Buffer must hold GetDataSize() bytes. A null value writes nothing, so the buffer keeps whatever
// it held before.
void TParam::GetData(void* Buffer) const {
  if (GetIsNull()) return;
  // Copies sizeof of the argument, so the cast at each call fixes how many bytes are written.
  auto put = [Buffer](const auto& value) { std::memcpy(Buffer, &value, sizeof value); };
  switch (FDataType) {
    case ftUnknown:
      DatabaseErrorFmt(SUnknownFieldType, {FName}, GetDataSet());
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo: {
      const std::string text = GetAsString();
      std::memcpy(Buffer, text.c_str(), text.size() + 1);
      break;
    }
    case ftSmallint:
      put(static_cast<std::int16_t>(GetAsInteger()));
      break;
    case ftWord:
      put(static_cast<std::uint16_t>(GetAsInteger()));
      break;
    case ftBoolean:
      // True is written as -1 in a 16-bit slot; SetData reads any non-zero value back as true.
      put(static_cast<std::int16_t>(GetAsBoolean() ? -1 : 0));
      break;
    case ftInteger:
    case ftAutoInc:
      put(GetAsInteger());
      break;
    case ftLargeint:
      put(GetAsLargeInt());
      break;
    case ftFloat:
    // Currency goes out as a double, the form SetData reads back through Currency::FromDouble.
    case ftCurrency:
      put(GetAsFloat());
      break;
    case ftBCD: {
      put(GetAsBCD());
      break;
    }
    case ftDate:
      // Only the day part of the time stamp is written.
      put(DateTimeToTimeStamp(GetAsDateTime()).Date);
      break;
    case ftTime:
      put(DateTimeToTimeStamp(GetAsDateTime()).Time);
      break;
    case ftDateTime:
      // The whole stamp is written in milliseconds, the double that SetData reads for ftDateTime.
      put(TimeStampToMSecs(DateTimeToTimeStamp(GetAsDateTime())));
      break;
    case ftVarBytes: {
      const TBytes bytes = GetAsBytes();
      // The length is capped to fit the 16-bit prefix, so 70000 bytes write the prefix 65535 and
      // only that many bytes after it.
      const std::uint16_t length = static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF));
      std::memcpy(Buffer, &length, sizeof length);
      if (length > 0) std::memcpy(static_cast<std::uint8_t*>(Buffer) + 2, bytes.data(), length);
      break;
    }
    case ftBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle: {
      const TBytes bytes = GetAsBytes();
      // No terminator or length is written, so the size is known only from GetDataSize.
      if (!bytes.empty()) std::memcpy(Buffer, bytes.data(), bytes.size());
      break;
    }
    default:
      DatabaseErrorFmt(SInvalidFieldType, {FName}, GetDataSet());
  }
}

// Reads the native layout of DataType from Buffer, the reverse of GetData, so the type must be set
// before the call.
void TParam::SetData(const void* Buffer) {
  if (Buffer == nullptr) {
    Clear();
    return;
  }
  auto get = [Buffer](auto& value) { std::memcpy(&value, Buffer, sizeof value); };
  // The value is made here for the parameter and taken, not copied: the SQL package fills
  // its write-back parameters through this for every column of every row it writes. The type
  // is known (ftUnknown is refused), so SetValue's typing has nothing to do.
  auto set = [this](Variant&& Value) {
    FData = std::move(Value);
    FBound = true;
  };
  switch (FDataType) {
    case ftUnknown:
      DatabaseErrorFmt(SUnknownFieldType, {FName}, GetDataSet());
    // The text is read up to the first NUL, so the buffer must hold a terminated string.
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      set(Variant(std::string(static_cast<const char*>(Buffer))));
      break;
    case ftSmallint: {
      std::int16_t v;
      get(v);
      set(Variant(static_cast<int>(v)));
      break;
    }
    case ftWord: {
      std::uint16_t v;
      get(v);
      set(Variant(static_cast<int>(v)));
      break;
    }
    case ftBoolean: {
      std::int16_t v;
      get(v);
      set(Variant(v != 0));
      break;
    }
    case ftInteger:
    case ftAutoInc: {
      std::int32_t v;
      get(v);
      set(Variant(v));
      break;
    }
    case ftLargeint: {
      std::int64_t v;
      get(v);
      set(Variant(static_cast<long long>(v)));
      break;
    }
    case ftFloat: {
      double v;
      get(v);
      set(Variant(v));
      break;
    }
    case ftCurrency: {
      double v;
      get(v);
      set(Variant(Currency::FromDouble(v)));
      break;
    }
    case ftBCD: {
      TBcd v;
      get(v);
      set(Variant(v));
      break;
    }
    case ftDate: {
      TTimeStamp stamp;
      get(stamp.Date);
      // The day alone, with a time of zero, gives midnight of that day.
      stamp.Time = 0;
      set(Variant(TimeStampToDateTime(stamp)));
      break;
    }
    case ftTime: {
      TTimeStamp stamp;
      get(stamp.Time);
      // With DateDelta as the day count the date part is zero, so the result holds only the time
      // of day.
      stamp.Date = DateDelta;
      set(Variant(TimeStampToDateTime(stamp)));
      break;
    }
    case ftDateTime: {
      double v;
      get(v);
      set(Variant(TimeStampToDateTime(MSecsToTimeStamp(v))));
      break;
    }
    case ftVarBytes: {
      std::uint16_t length;
      // Two bytes of length come first, then that many payload bytes, as GetData writes them.
      std::memcpy(&length, Buffer, sizeof length);
      set(Variant(std::string(static_cast<const char*>(Buffer) + 2, length)));
      break;
    }
    // Fixed-length bytes carry no length, so FSize decides how many are read, and a negative size
    // reads none.
    case ftBytes:
      set(Variant(std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(std::max(0, FSize)))));
      break;
    default:
      DatabaseErrorFmt(SInvalidFieldType, {FName}, GetDataSet());
  }
}

// Memo and graphic types are kept, and any other type becomes ftBlob. A negative Size stores an
// empty value. Unlike SetData, this goes through SetValue.
void TParam::SetBlobData(const void* Buffer, int Size) {
  if (FDataType != ftMemo && FDataType != ftFmtMemo && FDataType != ftGraphic) FDataType = ftBlob;
  SetValue(Variant(std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(std::max(0, Size)))));
}

// The name is taken from the field after the value is assigned.
void TParam::AssignField(TField* Field) {
  if (Field == nullptr) return;
  AssignFieldValue(Field, Field->GetAsVariant());
  FName = Field->GetFieldName();
}

void TParam::AssignFieldValue(TField* Field, const Variant& Value) {
  if (Field == nullptr) return;
  // An ftAutoInc field is mapped to an ftInteger parameter.
  FDataType = Field->GetDataType() == ftAutoInc ? ftInteger : Field->GetDataType();
  FSize = Field->GetSize();
  // The type tells a BCD field apart first: the cast is far dearer, and an update object's
  // parameters are assigned from their fields for every row it applies.
  if (auto* bcd = FDataType == ftBCD ? dynamic_cast<TBCDField*>(Field) : nullptr) {
    FPrecision = bcd->GetPrecision();
    // The BCD field's size serves as the numeric scale.
    FNumericScale = bcd->GetSize();
  }
  // Null and empty both clear, leaving the parameter null but bound. SetValue infers a type only
  // if the field's own type was ftUnknown.
  if (Value.IsNull() || Value.IsEmpty()) {
    Clear();
  } else {
    SetValue(Value);
  }
}

// Only a TField destination takes the raw variant; any other destination goes to the base class.
void TParam::AssignTo(TPersistent* Dest) const {
  if (auto* field = dynamic_cast<TField*>(Dest)) {
    field->SetAsVariant(FData);
    return;
  }
  TPersistent::AssignTo(Dest);
}

// A TParam source is copied member by member, bound state included. A TField source goes through
// AssignField, and any other source goes to the base class.
void TParam::Assign(const TPersistent* Source) {
  if (const auto* param = dynamic_cast<const TParam*>(Source)) {
    FName = param->FName;
    FDataType = param->FDataType;
    FParamType = param->FParamType;
    FData = param->FData;
    FBound = param->FBound;
    FSize = param->FSize;
    FPrecision = param->FPrecision;
    FNumericScale = param->FNumericScale;
    Changed(false);
    return;
  }
  if (auto* field = dynamic_cast<const TField*>(Source)) {
    AssignField(const_cast<TField*>(field));
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TParams ------------------------------------------------------------------------------

TParams::TParams(TPersistent* Owner) : TCollection(TCollectionItemClass::Of<TParam>(), Owner) {}

// An unchecked downcast that relies on the collection being built with TParam as its item class.
TParam* TParams::Items(int Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }

// Null when the owner is not a dataset, and errors then carry no dataset.
TDataSet* TParams::GetDataSet() const { return dynamic_cast<TDataSet*>(GetOwner()); }

// On a new parameter the value is null, so SetDataType only records the type.
TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
  TParam* param = AddParameter();
  param->SetName(ParamName);
  param->SetDataType(FldType);
  param->SetParamType(ParamType);
  return param;
}

// A linear scan that returns the first match; later parameters of the same name are never
// returned.
TParam* TParams::FindParam(std::string_view Value) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameFieldName(Items(i)->GetName(), Value)) return Items(i);
  }
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view Value) const {
  TParam* param = FindParam(Value);
  if (param == nullptr) DatabaseErrorFmt(SParameterNotFound, {Value}, GetDataSet());
  return param;
}

void TParams::GetParamList(std::vector<TParam*>& List, std::string_view ParamNames) const {
  // ParamByName raises at the first missing name, after the earlier names have already been
  // appended to List.
  for (const std::string& name : SplitFieldNames(ParamNames)) List.push_back(ParamByName(name));
}

Variant TParams::GetParamValues(std::string_view ParamNames) const {
  std::vector<TParam*> params;
  GetParamList(params, ParamNames);
  // A single name gives the bare value rather than a one-element array, so "A" gives A's value and
  // "A;B" gives the array [A, B].
  if (params.size() == 1) return params[0]->GetValue();
  std::vector<Variant> values;
  for (TParam* param : params) values.push_back(param->GetValue());
  return VarArrayOf(values);
}

void TParams::SetParamValues(std::string_view ParamNames, const Variant& Value) {
  const std::vector<std::string> names = SplitFieldNames(ParamNames);
  // Sets every parameter with the name, unlike ParamByName, and raises when none matches.
  auto setAll = [this](const std::string& name, const Variant& value) {
    bool found = false;
    for (int i = 0; i < Count(); ++i) {
      if (SameFieldName(Items(i)->GetName(), name)) {
        Items(i)->SetValue(value);
        found = true;
      }
    }
    if (!found) DatabaseErrorFmt(SParameterNotFound, {name}, GetDataSet());
  };
  // A single name with an array value does not take this path: it needs a one-element array, and
  // that element is what gets set.
  if (names.size() == 1 && !Value.IsArray()) {
    setAll(names[0], Value);
    return;
  }
  // Otherwise Value must be an array with one element per name. Any mismatch raises
  // SParameterNotFound for the whole name list.
  if (!Value.IsArray() || Value.HighBound(1) - Value.LowBound(1) + 1 != static_cast<int>(names.size())) {
    DatabaseErrorFmt(SParameterNotFound, {ParamNames}, GetDataSet());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Elements are taken from the array's low bound, which need not be zero.
    setAll(names[i], Value.GetElement(Value.LowBound(1) + static_cast<int>(i)));
  }
}

// Assign copies name, type and direction as well as the value. Targets without a match keep their
// state, and sources without a match are ignored.
void TParams::AssignValues(const TParams* Value) {
  if (Value == nullptr) return;
  for (int i = 0; i < Value->Count(); ++i) {
    const TParam* source = Value->Items(i);
    for (int j = 0; j < Count(); ++j) {
      if (SameFieldName(Items(j)->GetName(), source->GetName())) Items(j)->Assign(source);
    }
  }
}

// Compares position by position, so the same parameters in another order are unequal. Values are
// compared only when both are non-null, since null-ness already matched.
bool TParams::IsEqual(const TParams* Value) const {
  if (Value == nullptr || Value->Count() != Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = Value->Items(i);
    if (a->GetName() != b->GetName() || a->GetDataType() != b->GetDataType() ||
        a->GetParamType() != b->GetParamType() || a->GetBound() != b->GetBound() ||
        a->GetIsNull() != b->GetIsNull()) {
      return false;
    }
    if (!a->GetIsNull() && !VarSameValue(a->GetValue(), b->GetValue())) return false;
  }
  return true;
}

// Scans the text once. Quotes, comments and "::" are recognised before colon markers, so a colon
// inside them never starts a parameter. For example, "a = :x and b = 'c:d'" gives "a = ? and b =
// 'c:d'" and the names {"x"}.
std::string ReplaceSQLParameters(const std::string& SQL, std::vector<std::string>& Names, bool KeepCasts) {
  std::string result;
  result.reserve(SQL.size());
  const std::size_t n = SQL.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = SQL[i];
    if (c == '\'' || c == '"' || c == '`') {
      // A literal or a quoted identifier, with doubled quotes inside.
      std::size_t j = i + 1;
      while (j < n) {
        if (SQL[j] == c) {
          // A doubled quote character stays inside the literal and is skipped as a pair.
          if (j + 1 < n && SQL[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // A quote that is never closed runs to the end of the text.
      const std::size_t end = j < n ? j + 1 : n;
      result.append(SQL, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && SQL[i + 1] == '-') {
      // A line comment is kept up to and including its newline, or up to the end of the text.
      const std::size_t nl = SQL.find('\n', i);
      const std::size_t end = nl == std::string::npos ? n : nl + 1;
      result.append(SQL, i, end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && SQL[i + 1] == '*') {
      const std::size_t close = SQL.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? n : close + 2;
      result.append(SQL, i, end - i);
      i = end;
    } else if (c == ':' && i + 1 < n && SQL[i + 1] == ':') {
      // "a::int" gives "a:int" by default and stays "a::int" with KeepCasts. Both colons are
      // consumed, so ":::x" gives a colon or cast followed by the parameter x.
      result += KeepCasts ? "::" : ":";
      i += 2;
    } else if (c == ':' && i + 1 < n && SQL[i + 1] == '"') {
      const std::size_t close = SQL.find('"', i + 2);
      // A quoted name with no closing quote is copied as text, adds no name and ends the scan.
      if (close == std::string::npos) {
        result.append(SQL, i, n - i);
        break;
      }
      // The name is the text between the quotes and may hold any character except a quote.
      Names.push_back(SQL.substr(i + 2, close - i - 2));
      result += '?';
      i = close + 1;
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(SQL[i + 1]))) {
      std::size_t j = i + 1;
      while (j < n && IsNameChar(static_cast<unsigned char>(SQL[j]))) ++j;
      Names.push_back(SQL.substr(i + 1, j - i - 1));
      result += '?';
      i = j;
    } else {
      // This also copies a colon that starts no parameter, such as ": x".
      result += c;
      ++i;
    }
  }
  return result;
}

std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
  std::vector<std::string> names;
  // Casts are not kept here, so "::" becomes ":".
  std::string result = ReplaceSQLParameters(SQL, names, false);
  if (DoCreate) {
    // One parameter is added per occurrence, so a name used twice gives two parameters; parameters
    // already in the list stay.
    for (const std::string& name : names) CreateParam(ftUnknown, name, ptUnknown);
  }
  return result;
}

}  // namespace host
