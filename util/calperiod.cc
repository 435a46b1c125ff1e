// ISO 8601 periods: start/end and start/duration.
#include <cstdlib>
#include <cstring>
#include <string>

#include "iso8601.h"

extern "C" int cal_time_buf_to_period(const char* text, CAL_TIME_PERIOD* period) {
  if (period == nullptr || text == nullptr) return 1;
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return 1;
  std::string start_text(text, slash), end_text(slash + 1);
  time_t start, end;
  int date_only = 0;
  if (cal_time_datez_to_timet(start_text.c_str(), &start, &date_only) != 0 || date_only) return 2;
  if (cal_time_datez_to_timet(end_text.c_str(), &end, &date_only) == 0 && !date_only) {
    period->start = start;
    period->end = end;
    return 0;
  }
  auto* d = static_cast<CAL_TIME_DURATION*>(std::calloc(1, sizeof(CAL_TIME_DURATION)));
  if (d == nullptr) return 3;
  if (cal_time_buf_to_duration(end_text.c_str(), d) != 0) {
    std::free(d);
    return 2;
  }
  period->start = start;
  std::free(period->duration);
  period->duration = d;
  return 0;
}

extern "C" CAL_TIME_PERIOD* cal_time_NewPeriod(const char* text) {
  if (text == nullptr) return nullptr;
  auto* p = static_cast<CAL_TIME_PERIOD*>(std::calloc(1, sizeof(CAL_TIME_PERIOD)));
  if (p != nullptr) cal_time_buf_to_period(text, p);
  return p;
}

extern "C" int cal_time_DestroyPeriod(CAL_TIME_PERIOD** period_inout) {
  if (period_inout == nullptr || *period_inout == nullptr) return 0;
  std::free((*period_inout)->duration);
  std::free(*period_inout);
  *period_inout = nullptr;
  return 0;
}

extern "C" int cal_time_IsValidPeriod(const CAL_TIME_PERIOD* period) {
  if (period == nullptr) return 0;
  if (period->end != 0) return period->start <= period->end ? 1 : 0;
  return period->duration != nullptr && period->duration->sign == CAL_TIME_DURATION_POSITIVE ? 1
                                                                                             : 0;
}

extern "C" int cal_time_MightBePeriodString(const char* text) {
  if (text == nullptr || std::strlen(text) < 16) return 0;
  return std::strchr(text + 15, '/') != nullptr ? 1 : 0;
}

extern "C" time_t cal_time_getOffset(const CAL_TIME_PERIOD* period) {
  if (period == nullptr) return 0;
  if (period->duration != nullptr) {
    time_t t = 0;
    if (cal_time_addDurationToTimeT(period->duration, 0, &t) != 0) return 0;
    return t;
  }
  return period->end - period->start;
}

extern "C" int cal_time_period_compare(const void* a_ref, const void* b_ref) {
  const CAL_TIME_PERIOD* a = *static_cast<const CAL_TIME_PERIOD* const*>(a_ref);
  const CAL_TIME_PERIOD* b = *static_cast<const CAL_TIME_PERIOD* const*>(b_ref);
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return a->start < b->start ? -1 : (a->start > b->start ? 1 : 0);
}

extern "C" int cal_time_timet_period_compare(const void* t_ref, const void* period_ref) {
  time_t t = *static_cast<const time_t*>(t_ref);
  const CAL_TIME_PERIOD* p = *static_cast<const CAL_TIME_PERIOD* const*>(period_ref);
  if (p == nullptr || t > p->start) return 1;
  return t == p->start ? 0 : -1;
}
