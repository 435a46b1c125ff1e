// What the preference code shares with the other files of the page layer.
#ifndef PAGEVIEW_PAGEPREFS_INTERNAL_H
#define PAGEVIEW_PAGEPREFS_INTERNAL_H

#include <atomic>
#include <mutex>

namespace pageview {

// Guards the preference records of every session's access store.
std::mutex& AcStoreLock();

extern std::atomic<int> gTiming_Mode;
extern std::atomic<int> gDetailTiming_Mode;

}  // namespace pageview

#endif
