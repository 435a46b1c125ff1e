// An iCalendar file read as a stream: the calendar is cut at its direct children
// (BEGIN/END at depth one, found on the unfolded lines), and batches of whole children
// are handed on as small calendars of their own, each with the file's calendar
// properties and every VTIMEZONE seen so far. Only one batch is held at a time.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "internal/calib_batches.h"
#include "internal/permit.h"

namespace permit {
namespace {

constexpr size_t kReadBlock = 65536;
// Of a logical line, as much unfolded text as telling BEGIN, END and UID lines needs.
constexpr size_t kKeyPrefix = 256;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

class Splitter {
 public:
  Splitter(const StreamLimits& limits, const BatchFn& on_batch)
      : batches_(limits, on_batch) {}

  // One physical line with its line end (the last of the input may have none).
  int PhysicalLine(std::string_view line) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && have_logical_) {
      raw_.append(line);
      if (key_.size() < kKeyPrefix) key_.append(Trimmed(line.substr(1)));
      return Guard();
    }
    int rc = EndLogical();
    if (rc != 0) return rc;
    raw_.assign(line);
    key_.assign(Trimmed(line.substr(0, kKeyPrefix)));
    have_logical_ = true;
    return Guard();
  }

  int Finish() {
    int rc = EndLogical();
    if (rc != 0) return rc;
    if (!seen_calendar_) return kNotACalendar;
    if (depth_ >= 1) {
      // A calendar cut short: its whole children go on, the one cut is dropped, and
      // the reading fails.
      child_.clear();
      rc = Flush(true);
      return rc != 0 ? rc : kCutShort;
    }
    return rc;
  }

 private:
  int Guard() const {
    return raw_.size() + child_.size() > batches_.limits().max_batch_bytes ? kTooLarge : 0;
  }

  int EndLogical() {
    if (!have_logical_) return 0;
    have_logical_ = false;
    std::string_view key = key_;
    if (depth_ == 0) {
      if (EqualsNoCase(key, "BEGIN:VCALENDAR")) {
        seen_calendar_ = true;
        depth_ = 1;
        batches_.header().clear();
      }
      return 0;
    }
    if (depth_ == 1) {
      if (EqualsNoCase(key, "END:VCALENDAR")) {
        depth_ = 0;
        return Flush(true);
      }
      if (StartsWithNoCase(key, "BEGIN:")) {
        depth_ = 2;
        child_.assign(raw_);
        child_name_.assign(key.substr(6));
        child_uid_.clear();
        return 0;
      }
      if (batches_.header().size() + raw_.size() > batches_.limits().max_batch_bytes) return kTooLarge;
      // The parser gives a METHOD to the components after it: one that follows components
      // goes only with the batches after them, as it does in the whole file.
      if ((StartsWithNoCase(key, "METHOD:") || StartsWithNoCase(key, "METHOD;")) &&
          batches_.holds_components()) {
        int rc = Flush(true);
        if (rc != 0) return rc;
      }
      batches_.header().append(raw_);
      return 0;
    }
    child_.append(raw_);
    if (StartsWithNoCase(key, "BEGIN:")) {
      depth_++;
    } else if (StartsWithNoCase(key, "END:")) {
      if (--depth_ == 1) return EndChild();
    } else if (depth_ == 2 && (StartsWithNoCase(key, "UID:") || StartsWithNoCase(key, "UID;"))) {
      size_t colon = key.find(':');
      child_uid_.assign(key.substr(colon + 1));
    }
    return 0;
  }

  int EndChild() {
    return batches_.AddChild(EqualsNoCase(child_name_, "VTIMEZONE"), &child_, child_uid_,
                             [this] { return Flush(true); });
  }

  int Flush(bool closed) {
    return batches_.Hand("BEGIN:VCALENDAR\r\n", closed ? "END:VCALENDAR\r\n" : "");
  }

  CalendarBatches batches_;
  std::string raw_;  // the logical line being read, as in the file
  std::string key_;  // its unfolded start
  bool have_logical_ = false;
  bool seen_calendar_ = false;
  int depth_ = 0;
  std::string child_, child_name_, child_uid_;
};

// Feeds text to the splitter line by line; rest keeps an unfinished last line.
int Feed(Splitter& s, std::string& rest, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      rest.append(text.substr(at));
      return 0;
    }
    int rc;
    if (!rest.empty()) {
      rest.append(text.substr(at, nl + 1 - at));
      rc = s.PhysicalLine(rest);
      rest.clear();
    } else {
      rc = s.PhysicalLine(text.substr(at, nl + 1 - at));
    }
    if (rc != 0) return rc;
    at = nl + 1;
  }
  return 0;
}

}  // namespace

int FeedCalendarText(const char* path, const char* data,
                     const std::function<int(std::string_view block)>& feed,
                     const std::function<bool()>& stop) {
  if (path == nullptr && data == nullptr) return 1;
  if (data != nullptr) return feed(data);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 1;
  }
  int rc = 0;
  std::string block(kReadBlock, '\0');
  while (rc == 0 && !(stop && stop())) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0) rc = 1;
    if (n <= 0) break;
    rc = feed(std::string_view(block.data(), static_cast<size_t>(n)));
  }
  close(fd);
  return rc;
}

int StreamCalendarFile(const char* path, const char* data, const StreamLimits& limits,
                       const BatchFn& on_batch) {
  Splitter s(limits, on_batch);
  std::string rest;
  int rc = FeedCalendarText(path, data, [&](std::string_view block) {
    int frc = Feed(s, rest, block);
    if (frc == 0 && data == nullptr && rest.size() > limits.max_batch_bytes) frc = kTooLarge;
    return frc;
  });
  if (rc == 0 && !rest.empty()) rc = s.PhysicalLine(rest);
  if (rc == 0) rc = s.Finish();
  return rc;
}

}  // namespace permit
