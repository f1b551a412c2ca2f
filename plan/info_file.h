// Reading an info file through the file-system interface.
#pragma once

#include <string>

#include "plan/rename_list.h"
#include "platform/file_system.h"

namespace rnmap {

// Reads the info file at `path` into `list` (appending; callers empty it
// first). NotFound when there is no such file: the list is unchanged. Any
// other failure (cannot open, read error) is returned and the list is
// unchanged. `report` (optional) receives what the reader passed over.
Status LoadInfoFile(FileSystem& fs, const std::string& path, CRenameList& list,
                    InfoParseReport* report = nullptr);

}  // namespace rnmap
