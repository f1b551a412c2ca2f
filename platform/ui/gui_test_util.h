// Helpers for widget tests of the dialogs: a file system that lets a test
// act in the middle of a run (between two steps, as a user would), and the
// visible state of a dialog's controls in one line.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "testing/fault_file_system.h"
#include "platform/ui/dialog.h"

namespace rnmap {

// A FaultFileSystem that calls a hook on every rename and every listing
// entry, so a test can look at the dialog during a run or post a user action
// that the work loop dispatches before the next step.
class HookedFileSystem : public FaultFileSystem {
 public:
  explicit HookedFileSystem(FileSystem* base) : FaultFileSystem(base) {}

  std::function<void(int n)> onRename;    // n counts renames from 1
  std::function<void(int n)> onListNext;  // n counts listing entries from 1
  std::function<void(const std::string& rel)> onNewFile;  // a file a copy makes
  int renames = 0;
  int listed = 0;
  int newFiles = 0;

  Status NewFileBeneath(const std::string& base, const std::string& rel, bool executable,
                        std::unique_ptr<WritableFile>* out) override {
    ++newFiles;
    if (onNewFile) onNewFile(rel);
    return FaultFileSystem::NewFileBeneath(base, rel, executable, out);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    ++renames;
    if (onRename) onRename(renames);
    return FaultFileSystem::Rename(from, to);
  }
  Status RenameBeneath(const std::string& base, const std::string& from,
                       const std::string& to) override {
    ++renames;
    if (onRename) onRename(renames);
    return FaultFileSystem::RenameBeneath(base, from, to);
  }
  Status OpenDir(const std::string& dir, std::unique_ptr<DirHandle>* out) override {
    Status s = FaultFileSystem::OpenDir(dir, out);
    if (s.ok()) *out = std::make_unique<Counting>(this, std::move(*out));
    return s;
  }
  Status OpenDirBeneath(const std::string& base, const std::string& rel,
                        std::unique_ptr<DirHandle>* out) override {
    Status s = FaultFileSystem::OpenDirBeneath(base, rel, out);
    if (s.ok()) *out = std::make_unique<Counting>(this, std::move(*out));
    return s;
  }

 private:
  class Counting : public DirHandle {
   public:
    Counting(HookedFileSystem* fs, std::unique_ptr<DirHandle> base)
        : fs_(fs), base_(std::move(base)) {}
    bool Next(FindData* data, Status* error) override {
      const bool more = base_->Next(data, error);
      if (more) {
        ++fs_->listed;
        if (fs_->onListNext) fs_->onListNext(fs_->listed);
      }
      return more;
    }

   private:
    HookedFileSystem* fs_;
    std::unique_ptr<DirHandle> base_;
  };
};

// Clicks the button `id` of `dlg` as soon as the event loop (the work loop)
// runs, as a user's click between two steps would.
inline void PostClick(CDialog* dlg, int id) {
  QMetaObject::invokeMethod(
      dlg, [dlg, id] { static_cast<QAbstractButton*>(dlg->GetDlgItem(id))->click(); },
      Qt::QueuedConnection);
}

// "id:VE" per control: V visible or H hidden, E enabled or D disabled.
inline std::string ControlStates(const CDialog& dlg, std::initializer_list<int> ids) {
  std::string out;
  for (int id : ids) {
    QWidget* w = dlg.GetDlgItem(id);
    if (!out.empty()) out += ' ';
    out += std::to_string(id) + ':' + (w->isVisible() ? 'V' : 'H') + (w->isEnabled() ? 'E' : 'D');
  }
  return out;
}

}  // namespace rnmap
