// libFuzzer target: arbitrary SQL texts through the dataset framework's parameter scanner
// (host::ReplaceSQLParameters) in both cast modes, and through TParams::ParseSQL.
//
// What must hold for every text, besides the absence of crashes and sanitizer reports:
//   - both modes find the same names, in the same order;
//   - every "?" of the result is a "?" of the text or a parameter's marker: the count of "?"
//     grows by one per name, less the "?" inside the quoted names it took out;
//   - keeping casts, the result is a fixed point: scanning it again finds no parameter and
//     changes nothing (a marker never joins its neighbours into a new parameter, quote or
//     comment);
//   - ParseSQL with DoCreate makes one parameter per name, in order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/params.h"

namespace {

std::size_t Count(const std::string& s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string sql(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> names, castNames;
  const std::string plain = host::ReplaceSQLParameters(sql, names, false);
  const std::string casts = host::ReplaceSQLParameters(sql, castNames, true);
  if (names != castNames) __builtin_trap();

  std::size_t markersInNames = 0;
  for (const std::string& n : names) markersInNames += Count(n, '?');
  if (Count(plain, '?') + markersInNames != Count(sql, '?') + names.size()) __builtin_trap();
  if (Count(casts, '?') != Count(plain, '?')) __builtin_trap();
  if (plain.size() > casts.size()) __builtin_trap();

  std::vector<std::string> again;
  if (host::ReplaceSQLParameters(casts, again, true) != casts || !again.empty()) __builtin_trap();

  host::TParams params;
  if (params.ParseSQL(sql, true) != plain) __builtin_trap();
  if (params.Count() != static_cast<int>(names.size())) __builtin_trap();
  for (int i = 0; i < params.Count(); ++i)
    if (params.Items(i)->GetName() != names[static_cast<std::size_t>(i)]) __builtin_trap();
  return 0;
}
