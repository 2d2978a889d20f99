// An in-memory record store seen through the expression field interface: the fixture of the
// parser and evaluator tests, the fuzz target and the filter benchmark.
//
// Each record is one byte block. Every field has a null-flag byte (1 = has a value) followed
// by its value in a fixed native form: text NUL-terminated in Size + 1 bytes; ftSmallint,
// ftWord and ftBoolean 2 bytes; ftInteger and ftAutoInc 4; ftLargeint 8; ftFloat and
// ftCurrency an 8-byte double; ftBCD the 8-byte currency integer; dates an 8-byte date-time
// double; ftBytes Size bytes; BLOB types Size bytes of text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/kxparser.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

namespace kxtest {

// Size is the byte length for text, BLOB and ftBytes fields. For the fixed-size types Width
// ignores it, so Dec's 4 does not change its 9 bytes. Origin is used only when names are matched
// against origins.
struct MemFieldDef {
  MemFieldDef(std::string name, host::TFieldType type, int size = 0, host::TFieldKind kind = host::fkData,
              std::string origin = {})
      : Name(std::move(name)), Type(type), Size(size), Kind(kind), Origin(std::move(origin)) {}
  std::string Name;
  host::TFieldType Type;
  int Size;
  host::TFieldKind Kind;
  std::string Origin;
};

// Needed because MemField keeps a reference to its owner, and Slot, defined after the resolver,
// calls Record().
class MemRecordResolver;

// A field holds no value of its own. It reads and writes through its owner's current record, so
// SetRecord switches what every field sees at once.
class MemField : public kx::TExprField {
 public:
  MemField(MemRecordResolver& owner, int index, MemFieldDef def, std::size_t offset)
      : FOwner(owner), FIndex(index), FDef(std::move(def)), FOffset(offset) {}

  std::string GetFieldName() const override { return FDef.Name; }
  host::TFieldType GetDataType() const override { return FDef.Type; }
  int GetSize() const override { return FDef.Size; }
  int GetIndex() const override { return FIndex; }
  // Data fields are numbered from 1 (Qty gives 1). Calculated and internal-calc fields, such as
  // Calc and IntCalc, give -1.
  int GetFieldNo() const override { return FDef.Kind == host::fkData ? FIndex + 1 : -1; }
  host::TFieldKind GetFieldKind() const override { return FDef.Kind; }
  std::string GetOrigin() const override { return FDef.Origin; }

  bool IsNull() const override;
  host::Variant GetAsVariant() const override;
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  void SetAsVariant(const host::Variant& value) override;
  void ReadScalar(kx::TExprScalar& out) const override;

  // Bytes the field takes in a record, null flag included.
  static std::size_t Width(const MemFieldDef& def) {
    // Worked widths: Name (ftString, 20) takes 1 + 20 + 1 = 22 bytes, Raw (ftBytes, 8) takes 9,
    // and Dec takes 9 whatever its Size. The default branch covers text, BLOB and any other type,
    // and reserves one byte more than Size for the terminating zero.
    switch (def.Type) {
      case host::ftSmallint: case host::ftWord: case host::ftBoolean: return 1 + 2;
      case host::ftInteger: case host::ftAutoInc: return 1 + 4;
      case host::ftLargeint: case host::ftFloat: case host::ftCurrency: case host::ftBCD:
      case host::ftDate: case host::ftTime: case host::ftDateTime: return 1 + 8;
      case host::ftBytes: case host::ftVarBytes: return 1 + static_cast<std::size_t>(def.Size);
      default: return 1 + static_cast<std::size_t>(def.Size) + 1;
    }
  }
  std::size_t Offset() const { return FOffset; }
  const MemFieldDef& Def() const { return FDef; }

 private:
  std::uint8_t* Slot() const;
  MemRecordResolver& FOwner;
  int FIndex;
  MemFieldDef FDef;
  std::size_t FOffset;
};

class MemRecordResolver : public kx::TExprFieldResolver {
 public:
  // Fields are packed with no padding: each starts where the previous one ends. From
  // AllTypesFields: Qty at 0 (5 bytes), Name at 5 (22), Price at 27 (9), Active at 36.
  explicit MemRecordResolver(std::vector<MemFieldDef> defs, host::TComponent* component = nullptr)
      : FComponent(component) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      // The width is taken before defs[i] is moved into the field.
      const std::size_t width = MemField::Width(defs[i]);
      FFields.push_back(std::make_unique<MemField>(*this, static_cast<int>(i), std::move(defs[i]), offset));
      offset += width;
    }
    FRecordSize = offset;
    // The record starts all zero, so every null flag is 0 and every field reads as null until it
    // is set.
    FOwnRecord.assign(FRecordSize, 0);
    // FOwnRecord is never resized after this, so the pointer stays valid for the resolver's
    // lifetime.
    FRecord = FOwnRecord.data();
  }

  host::TComponent* GetComponent() const override { return FComponent; }
  int GetFieldCount() const override { return static_cast<int>(FFields.size()); }
  // An index out of range gives nullptr rather than an error.
  kx::TExprField* GetField(int index) override {
    return index >= 0 && index < GetFieldCount() ? FFields[static_cast<std::size_t>(index)].get() : nullptr;
  }
  // A linear scan with case-insensitive matching. The first field with the name wins. Only field
  // names are compared here, not origins.
  kx::TExprField* FindField(std::string_view name) override {
    for (auto& f : FFields)
      if (host::SameText(f->GetFieldName(), name)) return f.get();
    return nullptr;
  }

  std::size_t RecordSize() const { return FRecordSize; }
  // The record the fields read and write (not owned); the resolver's own one by default.
  void SetRecord(std::uint8_t* record) { FRecord = record; }
  std::uint8_t* Record() const { return FRecord; }
  // The cast relies on the field coming from this resolver, whose fields are all MemField.
  MemField& Field(std::string_view name) { return static_cast<MemField&>(FieldByName(name)); }

  // Writes a value into the current record (Null/Empty clear the field).
  void Set(std::string_view name, const host::Variant& value) { Field(name).SetAsVariant(value); }
  // Clears whichever record SetRecord last installed, not necessarily the resolver's own.
  void Clear() { std::memset(FRecord, 0, FRecordSize); }

 private:
  host::TComponent* FComponent;
  std::vector<std::unique_ptr<MemField>> FFields;
  std::size_t FRecordSize = 0;
  std::vector<std::uint8_t> FOwnRecord;
  std::uint8_t* FRecord = nullptr;
};

// Byte 0 of the slot is the null flag. The value starts at byte 1.
inline std::uint8_t* MemField::Slot() const { return FOwner.Record() + FOffset; }

inline bool MemField::IsNull() const { return Slot()[0] == 0; }

// Values are read with memcpy because packed offsets are not aligned; Name, for example, starts at
// 5. Any nonzero boolean is true. ftBCD turns the stored integer back into a Currency.
inline host::Variant MemField::GetAsVariant() const {
  const std::uint8_t* p = Slot();
  if (p[0] == 0) return host::Null();
  ++p;
  switch (FDef.Type) {
    case host::ftSmallint: { std::int16_t v; std::memcpy(&v, p, 2); return host::Variant(v); }
    case host::ftWord: { std::uint16_t v; std::memcpy(&v, p, 2); return host::Variant(v); }
    case host::ftBoolean: { std::uint16_t v; std::memcpy(&v, p, 2); return host::Variant(v != 0); }
    case host::ftInteger: case host::ftAutoInc: { std::int32_t v; std::memcpy(&v, p, 4); return host::Variant(v); }
    case host::ftLargeint: { std::int64_t v; std::memcpy(&v, p, 8); return host::Variant(v); }
    case host::ftFloat: case host::ftCurrency: { double v; std::memcpy(&v, p, 8); return host::Variant(v); }
    case host::ftBCD: { std::int64_t v; std::memcpy(&v, p, 8); return host::Variant(host::Currency::FromRaw(v)); }
    case host::ftDate: case host::ftTime: case host::ftDateTime: {
      double v; std::memcpy(&v, p, 8); return host::Variant(host::TDateTime(v));
    }
    case host::ftBytes: case host::ftVarBytes:
      return host::Variant(std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(FDef.Size)));
    default:
      // Reads up to the first zero byte. The extra byte Width reserves after Size is never written
      // by SetAsVariant, so a zero is always found.
      return host::Variant(std::string(reinterpret_cast<const char*>(p)));
  }
}

// GetAsVariant's value without the Variant; text is read in place.
inline void MemField::ReadScalar(kx::TExprScalar& out) const {
  // Text is returned as a view into the record. It stays valid only while that record is unchanged
  // and still installed. ftBCD, the date types, ftBytes and ftBlob are left to the base
  // implementation, while ftMemo is read here.
  const std::uint8_t* p = Slot();
  if (p[0] == 0) {
    out.Kind = host::varNull;
    return;
  }
  ++p;
  switch (FDef.Type) {
    case host::ftSmallint: { std::int16_t v; std::memcpy(&v, p, 2); out.Kind = host::varSmallint; out.Int = v; return; }
    case host::ftWord: { std::uint16_t v; std::memcpy(&v, p, 2); out.Kind = host::varWord; out.Int = v; return; }
    case host::ftBoolean: { std::uint16_t v; std::memcpy(&v, p, 2); out.Kind = host::varBoolean; out.Bool = v != 0; return; }
    case host::ftInteger: case host::ftAutoInc: { std::int32_t v; std::memcpy(&v, p, 4); out.Kind = host::varInteger; out.Int = v; return; }
    case host::ftLargeint: { std::int64_t v; std::memcpy(&v, p, 8); out.Kind = host::varInt64; out.Int = v; return; }
    case host::ftFloat: case host::ftCurrency: { double v; std::memcpy(&v, p, 8); out.Kind = host::varDouble; out.Real = v; return; }
    case host::ftString: case host::ftFixedChar: case host::ftWideString: case host::ftMemo: case host::ftFmtMemo:
      out.Kind = host::varString;
      out.Text = std::string_view(reinterpret_cast<const char*>(p));
      return;
    default:
      kx::TExprField::ReadScalar(out);
  }
}

inline std::string MemField::GetAsString() const {
  // A null field gives an empty string directly, without converting a Null variant.
  if (IsNull()) return {};
  return GetAsVariant().AsString();
}

inline bool MemField::GetAsBoolean() const {
  // A null field reads as false.
  if (IsNull()) return false;
  return GetAsVariant().AsBoolean();
}

inline void MemField::SetAsVariant(const host::Variant& value) {
  std::uint8_t* p = Slot();
  // The whole slot, flag included, is zeroed first. A shorter value therefore leaves no bytes of
  // the previous one, and Null or Empty leaves the field null.
  std::memset(p, 0, Width(FDef));
  if (value.IsNull() || value.IsEmpty()) return;
  p[0] = 1;
  ++p;
  switch (FDef.Type) {
    case host::ftSmallint: case host::ftWord: {
      // Both 16-bit types store the low 16 bits. Setting Small to -1 stores FF FF, which reads
      // back as int16 -1 for ftSmallint and as 65535 for ftWord.
      const auto v = static_cast<std::uint16_t>(value.AsInt64()); std::memcpy(p, &v, 2); break;
    }
    case host::ftBoolean: { const std::uint16_t v = value.AsBoolean() ? 1 : 0; std::memcpy(p, &v, 2); break; }
    case host::ftInteger: case host::ftAutoInc: {
      // Values beyond 32 bits are cut to their low 32 bits.
      const auto v = static_cast<std::int32_t>(value.AsInt64()); std::memcpy(p, &v, 4); break;
    }
    case host::ftLargeint: { const std::int64_t v = value.AsInt64(); std::memcpy(p, &v, 8); break; }
    case host::ftFloat: case host::ftCurrency: { const double v = value.AsDouble(); std::memcpy(p, &v, 8); break; }
    case host::ftBCD: { const std::int64_t v = value.AsCurrency().Raw(); std::memcpy(p, &v, 8); break; }
    case host::ftDate: case host::ftTime: case host::ftDateTime: {
      const double v = value.AsDateTime(); std::memcpy(p, &v, 8); break;
    }
    case host::ftBytes: case host::ftVarBytes: {
      const std::string s = value.AsString();
      // At most Size bytes are copied. The rest stays zero from the memset above.
      std::memcpy(p, s.data(), std::min(s.size(), static_cast<std::size_t>(FDef.Size)));
      break;
    }
    default: {
      // The text is cut to at most Size bytes without splitting a character, which keeps the
      // reserved terminating zero in place.
      const std::string s = host::Utf8Truncate(value.AsString(), static_cast<std::size_t>(FDef.Size));
      std::memcpy(p, s.data(), s.size());
      break;
    }
  }
}

// A field of every type the expression language meets, in this order.
inline std::vector<MemFieldDef> AllTypesFields() {
  using namespace host;
  // The position in this list is each field's index, which the expected buffers and the dependency
  // bits refer to. Inserting a field in the middle shifts every later index. Calc is refused in
  // expressions, while IntCalc is accepted.
  return {
      {"Qty", ftInteger},          {"Name", ftString, 20},     {"Price", ftFloat},
      {"Active", ftBoolean},       {"Small", ftSmallint},      {"W", ftWord},
      {"Amount", ftCurrency},      {"Dec", ftBCD, 4},          {"Born", ftDate},
      {"At", ftTime},              {"Stamp", ftDateTime},      {"Big", ftLargeint},
      {"Data", ftBlob, 40},        {"Raw", ftBytes, 8},        {"Notes", ftMemo, 40},
      {"Id", ftAutoInc},           {"Calc", ftInteger, 0, fkCalculated},
      {"Wide", ftWideString, 10},  {"Fixed", ftFixedChar, 5},  {"Order Date", ftDate},
      {"IntCalc", ftInteger, 0, fkInternalCalc},
  };
}

// The text formats of numbers, dates and times that the expression tests are written for.
inline void SetFixedTextFormats() {
  // Only these five settings are changed. Every other format keeps its current value.
  auto& fs = host::FormatSettings();
  fs.DecimalSeparator = '.';
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "yyyy/mm/dd";
  fs.LongTimeFormat = "hh:nn:ss";
}

// Fixes the user locale (case mapping is the locale's: Turkish lowers "I" to a dotless i)
// and the text formats for the guard's lifetime, then puts them back.
class FixedTextFormats {
 public:
  // The locale and formats are saved before either is changed, and the destructor restores both.
  FixedTextFormats() : FLocale(host::GetUserLocale()), FSaved(host::FormatSettings()) {
    host::SetUserLocale("en_US");
    SetFixedTextFormats();
  }
  ~FixedTextFormats() {
    host::SetUserLocale(FLocale);
    host::FormatSettings() = FSaved;
  }
  // Copying is deleted so that only one guard restores the saved state. A copy would restore it a
  // second time.
  FixedTextFormats(const FixedTextFormats&) = delete;
  FixedTextFormats& operator=(const FixedTextFormats&) = delete;

 private:
  std::string FLocale;
  host::TFormatSettings FSaved;
};

}  // namespace kxtest
