// The run of a tool that converts its arguments to UTF-8 before parsing them:
// start-up, the zr_ steps in order and the release, with the skeleton's statuses.
#pragma once

namespace zrtool {

// after_startup runs right after the start-up, after_init after zr_init (either NULL:
// nothing); a 0 from after_init fails the run with status -1 and skips the options and
// the command.
int Main(int argc, char** argv, const char* builtin, void (*after_startup)(),
         int (*after_init)());

}  // namespace zrtool
