// The start and release of the tools that load the plug-ins and work on the calendar
// database through a database-utility handle (header only: the tools that use neither
// do not link the libraries these need).
#pragma once

#include "dbut.h"
#include "tool_main.h"
#include "zradmin.h"
#include "zrapi.h"

namespace zrtool {

// StartContext after the plug-in framework is started and its plug-ins loaded
// (zrapi_load_plugins(load)).
inline int StartWithPlugins(int load) {
  zrapi_init(nullptr);
  zrapi_load_plugins(load);
  return StartContext();
}

// A database-utility handle in fast mode (the database kept open between calls):
// dbut_Init's result.
inline int OpenStore(dbut_handle** handle) {
  const int rc = dbut_Init(handle);
  dbut_FastDB(*handle, 1);
  return rc;
}

// The database closed at command level and the handle released.
inline void CloseStore(dbut_handle** handle) {
  dbut_CmdCloseDB(*handle);
  dbut_Exit(handle);
}

// zr_uninit of such a tool: the context released while the store is still open (what
// the command changed in its calendar's record is written where it came from), then
// CloseStore; 1.
inline int ReleaseStore(dbut_handle** handle) {
  zradm_uninit(&zradm);
  CloseStore(handle);
  return 1;
}

}  // namespace zrtool
