// Status: the result of a file-system operation, carrying the operation, the
// path(s) and the errno so that a report can name what failed and why.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace rnmap {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success

  static Status OK() { return Status(); }
  // `op` is a short verb ("rename", "open", "write", ...); `path2` is the
  // second path of a two-path operation (the new name of a rename).
  static Status FromErrno(std::string_view op, std::string_view path, int err,
                          std::string_view path2 = {}) {
    Status s;
    s.code_ = err == 0 ? EIO : err;
    s.op_ = op;
    s.path_ = path;
    s.path2_ = path2;
    return s;
  }

  bool ok() const { return code_ == 0; }
  bool IsNotFound() const { return code_ == ENOENT; }
  bool IsExists() const { return code_ == EEXIST; }
  int code() const { return code_; }
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  const std::string& path2() const { return path2_; }

  // "rename 'a' -> 'b': File exists". Paths are given as the raw bytes they
  // are; a front end that shows them converts them for display itself.
  std::string ToString() const;
  // The system's text for the errno alone ("File exists").
  std::string Reason() const;

 private:
  int code_ = 0;
  std::string op_;
  std::string path_;
  std::string path2_;
};

}  // namespace rnmap
