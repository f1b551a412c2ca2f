// What a restore may be given as its tree: the one judgement both front
// ends ask, so that they refuse the same things in the same words.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "report/report.h"

namespace rnmap {

// A restore's target: a directory, or a link the user named that leads to
// one. False with the reason in *why (kTargetUnseen, kTargetNotADirectory).
bool CheckRestoreTarget(FileSystem& fs, const std::string& dir, Report* why);

}  // namespace rnmap
