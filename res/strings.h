// The string table of the program.
#pragma once

#include <string>

namespace rnmap {

// The text of string resource `id` (UTF-8); empty when there is none, as
// LoadString leaves an empty string.
std::string LoadResourceString(int id);

}  // namespace rnmap
