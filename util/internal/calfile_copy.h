// Private to libtoolbox: the data copy shared by the file copy and the profiling
// aggregation.
#pragma once

#include <prio.h>

namespace ovk::toolbox {

// Copies size bytes from in to out in pieces of at most 4096 bytes. False on a read
// error, a short write, or a source that ends before size bytes (it shrank meanwhile).
bool CopyFileData(PRFileDesc* in, PRFileDesc* out, PRInt64 size);

}  // namespace ovk::toolbox
