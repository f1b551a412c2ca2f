// The record's format: writing a line, checking a line read back, and which
// names a line can hold.
#include "record/record.h"

#include "naming/names.h"

namespace rnmap {

namespace {

// Whether a separator byte occurs at all; only then is a code-page-aware
// split needed.
bool HasSeparatorByte(std::string_view s) {
  return s.find('\\') != std::string_view::npos || s.find('/') != std::string_view::npos;
}

}  // namespace

void AppendRecordLine(std::string* out, std::string_view dir, std::string_view oldName,
                      std::string_view newName) {
  out->reserve(out->size() + 2 * dir.size() + oldName.size() + newName.size() + 5);
  auto name = [out, dir](std::string_view n) {
    if (!dir.empty()) {
      out->append(dir);
      out->push_back('\\');
    }
    out->append(n);
  };
  name(oldName);
  out->push_back('\t');
  name(newName);
  out->append("\r\n");
}

bool RecordCannotHold(std::string_view name, const CodePage& cp) {
  // Asked of every name: a vectorised search for each byte beats one loop
  // testing all four.
  auto has = [name](char c) { return std::memchr(name.data(), c, name.size()) != nullptr; };
  if (has('\t') || has('\r') || has('\n')) return true;
  if (IsRecordName(name)) return true;
  // The reader drops a byte-order mark at a record's start, which an editor
  // may have added: a first line must not begin with one.
  if (name.substr(0, 3) == "\xEF\xBB\xBF") return true;
  if (!has('\\')) return false;
  for (const std::string& part : SplitRecordedName(name, cp)) {
    if (part.empty() || part == "." || part == "..") return true;
  }
  return false;
}

bool BreaksRecordedDirectory(std::string_view name, const CodePage& cp) {
  bool suspicious = name.find('\\') != std::string_view::npos;
  for (size_t i = 0; !suspicious && i < name.size();) {
    size_t n = cp.CharLen(name, i);
    suspicious = n == 1 && cp.IsLeadByte(static_cast<uint8_t>(name[i]));
    i += n;
  }
  if (!suspicious) return false;
  std::string probe(name);
  probe.append("\\x");
  std::vector<std::string> parts = SplitRecordedName(probe, cp);
  return parts.size() != 2 || parts[0] != name;
}

bool NamesARecord(std::string_view name) {
  // Byte by byte: find_first_of looks every byte up in its set with a call
  // of its own, and this runs on both names of every line of a record.
  auto nextCut = [name](size_t from) {
    for (size_t i = from; i < name.size(); ++i) {
      if (name[i] == '\\' || name[i] == '/') return i;
    }
    return std::string_view::npos;
  };
  size_t start = 0;
  for (;;) {
    size_t cut = nextCut(start);
    std::string_view part = name.substr(start, cut == std::string_view::npos ? cut : cut - start);
    if (IsRecordName(part)) return true;
    if (cut == std::string_view::npos) return false;
    start = cut + 1;
  }
}

Report RejectedLine(ReportId why, std::string record, std::string oldName, std::string newName) {
  auto line = [&](auto kind) -> Report {
    kind.record = std::move(record);
    kind.old_name = std::move(oldName);
    kind.new_name = std::move(newName);
    return kind;
  };
  switch (why) {
    case ReportId::kLineNulByte:
      return line(report::LineNulByte{});
    case ReportId::kLineAbsoluteName:
      return line(report::LineAbsoluteName{});
    case ReportId::kLineEmptyComponent:
      return line(report::LineEmptyComponent{});
    case ReportId::kLineDotComponent:
      return line(report::LineDotComponent{});
    case ReportId::kLineDotDotComponent:
      return line(report::LineDotDotComponent{});
    case ReportId::kLineTwoDirectories:
      return line(report::LineTwoDirectories{});
    case ReportId::kLineMovesEntry:
      return line(report::LineMovesEntry{});
    default:
      return line(report::LineEmptyName{});
  }
}

bool RecordLineChecker::Check(std::string_view oldName, std::string_view newName,
                              const CodePage& cp, Checked* out, ReportId* why) {
  if (oldName.empty() || newName.empty()) {
    *why = ReportId::kLineEmptyName;
    return false;
  }
  if (oldName.find('\0') != std::string_view::npos ||
      newName.find('\0') != std::string_view::npos) {
    *why = ReportId::kLineNulByte;
    return false;
  }
  auto absolute = [](std::string_view n) { return n[0] == '/' || n[0] == '\\'; };
  if (absolute(oldName) || absolute(newName)) {
    *why = ReportId::kLineAbsoluteName;
    return false;
  }
  auto badComponent = [why](std::string_view c) {
    if (c.empty()) {
      *why = ReportId::kLineEmptyComponent;
    } else if (c == "." || c == "..") {
      *why = c == "." ? ReportId::kLineDotComponent : ReportId::kLineDotDotComponent;
    } else {
      return false;
    }
    return true;
  };
  // The bytes before the name decide the character boundaries, so equal
  // bytes split alike whatever the code page.
  const size_t shared = prefix_.size();
  if (valid_ && newName.size() > shared && newName.compare(0, shared, prefix_) == 0 &&
      !HasSeparatorByte(newName.substr(shared))) {
    if (badComponent(newName.substr(shared))) return false;
  } else {
    valid_ = false;
    std::vector<std::string> parts = SplitRecordedName(newName, cp);
    for (const std::string& c : parts) {
      if (badComponent(c)) return false;
    }
    prefix_.assign(newName.substr(0, newName.size() - parts.back().size()));
    parts.pop_back();
    comps_ = std::move(parts);
    valid_ = true;
    changed_ = true;
  }
  const size_t start = prefix_.size();
  if (oldName.size() <= start || oldName.compare(0, start, newName, 0, start) != 0) {
    *why = ReportId::kLineTwoDirectories;
    return false;
  }
  const std::string_view oldLast = oldName.substr(start);
  if (oldLast.find('/') != std::string_view::npos) {
    *why = ReportId::kLineMovesEntry;
    return false;
  }
  if (HasSeparatorByte(oldLast)) {
    for (const std::string& c : SplitRecordedName(oldLast, cp)) {
      if (badComponent(c)) return false;
    }
  } else if (badComponent(oldLast)) {
    return false;
  }
  out->lastStart = start;
  // Said once, to the first line that passes in the new directory: the line
  // that split it may itself have been refused.
  out->newDirectory = changed_;
  changed_ = false;
  return true;
}

}  // namespace rnmap
