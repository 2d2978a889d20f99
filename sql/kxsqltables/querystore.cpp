// What the query keeps with the component beside its properties (the opaque "Data" block of
// SQLBinary), and the field lists of its master-detail link.
#include "platform/db/dataset.h"
#include "platform/rtl/stream.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

// Keeps FSQLBinary as the opaque "Data" block. The reader replaces it with the whole stream and
// the writer writes it unchanged. The last argument stores the property only while the block is
// non-empty.
void TKxQuery::DefineProperties(TFiler* Filer) {
  TKxSQLDataSet::DefineProperties(Filer);
  Filer->DefineBinaryProperty(
      "Data",
      [this](TStream& Stream) {
        // A negative stream size is clamped to 0, which leaves an empty block.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(Stream.Size(), 0)));
        if (!data.empty()) Stream.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
        FSQLBinary = std::move(data);
      },
      [this](TStream& Stream) {
        if (!FSQLBinary.empty()) Stream.WriteBuffer(FSQLBinary.data(), static_cast<std::int64_t>(FSQLBinary.size()));
      },
      !FSQLBinary.empty());
}

// A parameter counts only when a master field has its name. The detail field is added only when
// this dataset also has a field of that name, so the two lists can differ in length.
void TKxQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSource* source = GetDataSource();
  TDataSet* master = source != nullptr ? source->GetDataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    const std::string& name = FParams->Items(i)->GetName();
    TField* masterField = master->FindField(name);
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (TField* own = FindField(name)) DetailFields.push_back(own);
  }
}

}  // namespace kx
