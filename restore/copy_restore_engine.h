// The restore of a tree that must not be touched (a read-only disc, an ISO
// image): the tree is copied into a new or empty destination, the copy is
// given its old names as a restore of every subdirectory would, then the
// names no record covered are converted (when asked) and the directories
// get their times. Step by step like the other engines, so that a dialog
// stays responsive and a stop comes between two steps; it never touches a
// GUI. Its reports come to the RestoreSink as facts, like the restore's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "restore/restore_engine.h"
#include "restore/tree_copy.h"

namespace rnmap {

struct CopyRestoreOptions {
  // A directory (a mounted disc, any read-only tree) or an ISO 9660 image
  // file. Never written to.
  std::string source;
  // A directory that does not exist (it is made) or is empty, not within
  // the source; or one a run from the same source stopped in, which is
  // then continued from where the log kCopyLogName left it.
  std::string dest;
  // What the restore of the copy takes: the code page and its detection,
  // the recoding, the dry run, m_bDeleteInfo (the records' copies are
  // deleted once restored). Every subdirectory is always restored.
  RestoreOptions restore;
  // Whether the total of the bytes to copy is counted first when the source
  // is a directory (one more walk over it; an image knows its total).
  bool countTotal = true;
};

class CCopyRestoreEngine {
 public:
  enum class Phase {
    kNone,     // not begun, or refused to begin
    kIndex,    // an image's directory read, a piece per step; nothing written yet
    kCount,    // a directory source walked for its total of bytes
    kCopy,     // entries copied, a file's contents a chunk per step
    kRestore,  // the copy restored (a dry run: the source looked at)
    kFinish,   // names no record covered converted, directories' times set
    kDone,
  };

  // `fs` and `sink` must outlive the engine.
  CCopyRestoreEngine(FileSystem& fs, RestoreSink& sink);
  ~CCopyRestoreEngine();
  CCopyRestoreEngine(const CCopyRestoreEngine&) = delete;
  CCopyRestoreEngine& operator=(const CCopyRestoreEngine&) = delete;

  // Looks at the source and the destination and, unless it is a dry run,
  // makes the destination when it is missing. False when the run cannot
  // start (a source that is neither a directory nor a readable image, a
  // destination not empty or within the source...): the reason went to the
  // sink as a failure, and nothing was written. An image's directory is
  // read by the first steps, before the destination is made: an image that
  // proves unreadable there refuses the run as Begin would
  // (refusedToStart()).
  bool Begin(const CopyRestoreOptions& options);
  // One step of the current phase: nonzero while work remains.
  int Step();
  // Finishes what a stopped run leaves: a file copied in part is removed,
  // the listings still open are closed. What is done stays, with the
  // records and the copy's log, for the same run to continue.
  void End();

  Phase phase() const { return phase_; }

  struct Counts {
    TreeCopy::Counts copy;
    uint64_t totalBytes = 0;  // 0 while unknown
    // The copy stopped on a failure every later write would meet too (no
    // space left, a failing destination) or an image that cannot be read
    // further: the restore did not run.
    bool copyBrokeOff = false;
    CRestoreEngine::Counts restore;
    FinishCounts finish;
    // Warnings of the run outside its restore (whose own are in
    // restore.warnings): the image's index, the copy, the last pass.
    uint64_t warnings = 0;
    // Continuing a stopped run: the phase it continued in (kCopy, kRestore
    // or kFinish), kNone for a run begun afresh.
    Phase continued = Phase::kNone;
  };
  const Counts& counts() const;
  // True once Begin refused to start, or the copy's restore refused (its
  // record held by a replacement).
  bool refused() const;
  // True once the run refused before writing anything: in Begin, or while
  // the image's directory was read.
  bool refusedToStart() const;
  // Whether the whole run did all it was asked: nothing refused, stopped,
  // left uncopied, unrestored or unconverted.
  bool complete() const;

 private:
  struct Impl;
  Phase phase_ = Phase::kNone;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rnmap
