// Fuzzes the record reader with arbitrary bytes: it must never crash or
// read outside its input, and what it yields must be what a record line can
// hold. The input is handed over in a buffer of exactly its size so that the
// address sanitizer sees any read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "plan/rename_list.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  std::string_view bytes(copy.get(), size);

  rnmap::CRenameList list;
  rnmap::InfoParseReport report = list.AppendInfoLines(bytes);
  Check(report.entries == list.GetCount());

  size_t lineEnds = 0, tabs = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++lineEnds;
    tabs += bytes[i] == '\t';
  }
  // Every entry, bad line and empty line used up one line end.
  Check(report.entries + report.bad_lines.size() + report.empty_lines <= lineEnds);
  Check(report.entries <= tabs);

  size_t textBytes = 0;
  for (rnmap::POSITION pos = list.GetHeadPosition(); pos != rnmap::kNoPos;) {
    const rnmap::CRenameEntry& e = list.GetNext(pos);
    Check(e.m_nFlags == 0 && e.m_strDir.empty());
    for (std::string_view col : {e.m_strOld, e.m_strNew}) {
      Check(col.find_first_of("\t\r\n") == std::string_view::npos);
      textBytes += col.size();
    }
  }
  Check(textBytes <= size);

  // A record never begins with a byte-order mark (the reader drops one
  // there, and the replacement records no name that begins with one).
  if (list.GetCount() > 0 && list.GetAt(0).m_strOld.substr(0, 3) == "\xEF\xBB\xBF") return 0;
  // A list written back by the replacement's own writer reads back to the
  // same entries, in a per-directory record and below a directory of a
  // one-file record alike.
  std::string again, below;
  for (rnmap::POSITION pos = list.GetHeadPosition(); pos != rnmap::kNoPos;) {
    const rnmap::CRenameEntry& e = list.GetNext(pos);
    rnmap::AppendRecordLine(&again, {}, e.m_strOld, e.m_strNew);
    rnmap::AppendRecordLine(&below, "D", e.m_strOld, e.m_strNew);
  }
  rnmap::CRenameList second;
  second.AppendInfoLines(again);
  Check(second.GetCount() == list.GetCount());
  rnmap::POSITION a = list.GetHeadPosition(), b = second.GetHeadPosition();
  while (a != rnmap::kNoPos) {
    const rnmap::CRenameEntry& x = list.GetNext(a);
    const rnmap::CRenameEntry& y = second.GetNext(b);
    Check(x.m_strOld == y.m_strOld && x.m_strNew == y.m_strNew);
  }
  size_t n = 0;
  rnmap::ReadRecordLines(below, [&](std::string_view o, std::string_view w) {
    const rnmap::CRenameEntry& x = list.GetAt(n++);
    Check(o.substr(0, 2) == "D\\" && o.substr(2) == x.m_strOld);
    Check(w.substr(0, 2) == "D\\" && w.substr(2) == x.m_strNew);
  });
  Check(n == list.GetCount());
  return 0;
}
