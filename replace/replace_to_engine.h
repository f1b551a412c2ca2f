// A replacement that leaves its source alone: the plan is made on SOURCE as
// an in-place run makes it, the run is carried out on a staging view of
// SOURCE (nothing is written there), and the result goes to DEST: a new or
// empty directory that receives a copy of the tree under the new names with
// the records inside, or an ISO 9660 image (DEST ending in ".iso") whose
// every name is a Level 1 name. Step by step like the other engines; it
// never touches a GUI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "replace/replace_engine.h"
#include "restore/tree_copy.h"

namespace rnmap {

struct ReplaceToOptions {
  std::string source;  // a directory; never written to
  // A directory that does not exist (it is made) or is empty, or a file
  // name ending in ".iso" where nothing is yet. Never within the source.
  std::string dest;
  // The plan's options. An image takes only the ISO 9660 rule, and always
  // records the letter case of the names it keeps: the image holds them in
  // upper case.
  ReplaceOptions replace;
  // The image's volume identifier (A-Z, 0-9, '_', at most 32); empty: the
  // source's own name in upper case where it is one, else "RNMAP".
  std::string volume;
};

// Whether `dest` names an image to write: it ends in ".iso", in any case.
bool IsImageDestination(std::string_view dest);

class CReplaceToEngine {
 public:
  enum class Phase {
    kNone,    // not begun, or refused to begin
    kScan,    // the plan is being made
    kStage,   // the plan carried out on the staging view
    kCopy,    // into a directory: the tree copied under its new names
    kFinish,  // into a directory: the records written, directories' times set
    kBuild,   // into an image: its tree built
    kWrite,   // into an image: the image written, a piece per step
    kDone,
  };

  // `fs` and `sink` must outlive the engine.
  CReplaceToEngine(FileSystem& fs, ReplaceSink& sink);
  ~CReplaceToEngine();
  CReplaceToEngine(const CReplaceToEngine&) = delete;
  CReplaceToEngine& operator=(const CReplaceToEngine&) = delete;

  // Looks at the source and the destination and begins the search. False
  // when the run cannot start (a source that is no directory, a
  // destination that is taken or lies within the source, an image with
  // another rule or a bad volume name): said to the sink as kBlocked,
  // nothing written.
  bool BeginScan(const ReplaceToOptions& options);
  int ScanStep();
  void EndScan();
  // As CReplaceEngine::blocked(), and true after a refused BeginScan.
  bool blocked() const;
  const CRenameList& plan() const;

  // Makes the destination (a directory) or the image's file under a
  // temporary name beside it. False when that fails (said as a failure).
  bool BeginExecute();
  // One step: a plan entry, an entry of the source, a piece of a file or of
  // the image. Nonzero while work remains.
  int ExecuteStep();
  // Ends the run. An image that is not complete is removed: nothing stays
  // under DEST's name or beside it. A directory keeps what was copied.
  void EndExecute();

  Phase phase() const { return phase_; }
  bool toImage() const;

  struct Counts {
    CReplaceEngine::Counts replace;  // the plan and its staged run
    TreeCopy::Counts copy;           // into a directory
    // Into an image: objects put in it, those left out (each said), and the
    // image's bytes written of its total.
    uint64_t imageEntries = 0;
    uint64_t leftOut = 0;
    uint64_t imageBytes = 0;
    uint64_t imageTotal = 0;
    // Failures besides the copy's: the image's writer, the records.
    uint64_t failed = 0;
  };
  Counts counts() const;
  // Whether the whole run did all it was asked: DEST holds the complete
  // result and nothing was reported as failed or left out.
  bool complete() const;

  struct Impl;

 private:
  Phase phase_ = Phase::kNone;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rnmap
