// Reading an info file through the file-system interface.
#include "plan/info_file.h"

namespace rnmap {

Status LoadInfoFile(FileSystem& fs, const std::string& path, CRenameList& list,
                    InfoParseReport* report) {
  std::string data;
  Status s = fs.ReadFile(path, &data);
  if (!s.ok()) return s;
  InfoParseReport r = list.AppendInfoLines(data);
  if (report) *report = r;
  return Status::OK();
}

}  // namespace rnmap
