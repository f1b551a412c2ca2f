// What a replacement may be given as its tree: the one judgement both front
// ends ask, so that they refuse the same things in the same words.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "report/report.h"

namespace rnmap {

// A replacement's target: a directory, named itself (a link to one is
// refused: links are never followed, the target's own name included), and
// not the root of the system unless `allowRoot`. False with the reason in
// *why (kTargetUnseen, kTargetIsLink, kTargetNotADirectory, kTargetIsRoot).
bool CheckReplaceTarget(FileSystem& fs, const std::string& dir, bool allowRoot, Report* why);

}  // namespace rnmap
