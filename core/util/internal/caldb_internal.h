// Internals of the calendar-database layer; nothing here is exported.
#pragma once

#include "caldb.h"
#include "zrapi.h"
#include "zrapi_functable.h"

namespace commonops {

// The bound DBFuncs table for the duration of one operation, or NULL when
// check_plugins() says no plug-in. The plug-ins stay loaded while it lives, so a
// reload on another thread waits for the call through it to return.
class Bound {
 public:
  Bound();
  ~Bound() { zrapi_release_plugins(); }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  DBFuncs* get() const { return table_; }
  DBFuncs* operator->() const { return table_; }

 private:
  DBFuncs* table_;
};

}  // namespace commonops
