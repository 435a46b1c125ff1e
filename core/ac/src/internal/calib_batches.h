// The batches of whole components an import stream hands on, for the iCalendar and the
// XML reading alike: the calendar's head, every time zone seen so far, then components.
#ifndef OVK_AC_INTERNAL_CALIB_BATCHES_H
#define OVK_AC_INTERNAL_CALIB_BATCHES_H

#include <string>
#include <string_view>

#include "internal/permit.h"

namespace permit {

class CalendarBatches {
 public:
  CalendarBatches(const StreamLimits& limits, const BatchFn& on_batch)
      : limits_(limits), on_batch_(on_batch) {}

  const StreamLimits& limits() const { return limits_; }
  std::string& header() { return header_; }
  // Whether the batch under way holds a component.
  bool holds_components() const { return count_ > 0; }

  // Takes a whole child (emptied) with its uid; a time zone goes with every batch.
  // flush() hands on the batch so far, as Hand does, before a child that would make it
  // too large or too long; a batch never ends between two children of one uid, so the
  // parts of a series written together stay in one batch.
  template <class Flush>
  int AddChild(bool zone, std::string* child, const std::string& uid, Flush flush) {
    if (zone) {
      if (zones_.size() + child->size() > limits_.max_batch_bytes) return kTooLarge;
      zones_.append(*child);
      child->clear();
      return 0;
    }
    const bool full = count_ >= limits_.max_batch_components && uid != last_uid_;
    const bool big = count_ > 0 && batch_.size() + child->size() > limits_.max_batch_bytes;
    if (full || big) {
      int rc = flush();
      if (rc != 0) return rc;
    }
    batch_.append(*child);
    child->clear();
    count_++;
    last_uid_ = uid;
    return 0;
  }

  // Hands on before, the head, the time zones, the batch and after; a calendar without
  // components still gives its own properties once.
  int Hand(std::string_view before, std::string_view after) {
    if (count_ == 0 && batch_.empty() && flushed_) return 0;
    flushed_ = true;
    std::string text;
    text.reserve(before.size() + header_.size() + zones_.size() + batch_.size() + after.size());
    text.append(before).append(header_).append(zones_).append(batch_).append(after);
    batch_.clear();
    batch_.shrink_to_fit();
    count_ = 0;
    return on_batch_(text);
  }

 private:
  const StreamLimits& limits_;
  const BatchFn& on_batch_;
  std::string header_;  // the calendar's head and own properties
  std::string zones_;   // every time zone so far
  std::string batch_;
  size_t count_ = 0;
  bool flushed_ = false;
  std::string last_uid_;
};

}  // namespace permit

#endif
