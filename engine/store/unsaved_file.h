// The writes a store could not put on disk before it was closed, as the text of a small file
// kept beside the database until the next start puts them in: a first line naming the format,
// then one line per value "TYPE KEY VALUE" (TYPE bool, int, double or text; the key and a text
// escaped so that each holds no space, line break or '%': "%XX" for such bytes), and a last
// line "end N" with the number of values, so that a file cut short is told from a whole one.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/store/typed_store.h"

namespace vx::store {

using Values = std::map<std::string, StoredValue>;

std::string encodeUnsaved(const Values& values);
// The values of a whole file; nullopt and *why when it is not one (a line of another form, a
// number that does not read back, cut short).
std::optional<Values> decodeUnsaved(std::string_view text, std::string* why);

}  // namespace vx::store
