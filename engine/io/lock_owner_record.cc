// A lock's record is read the same way on every system; only what it says of
// a process is the system's.
#include <charconv>
#include <string>
#include <string_view>

#include "engine/io/lock_owner.h"

namespace vantrel {

std::string lockRecordField(const std::string& record, std::string_view key) {
  std::size_t at = 0;
  while (at < record.size()) {
    const std::size_t end = record.find('\n', at);
    const std::string_view line(record.data() + at,
                                (end == std::string::npos ? record.size() : end) - at);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
      return std::string(line.substr(key.size() + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::uint64_t lockOwnerProcess(const std::string& record) {
  const std::string text = lockRecordField(record, "pid");
  std::uint64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return pid;
}

}  // namespace vantrel
