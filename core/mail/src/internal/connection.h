// One connection to the relay (smtp_session.h's opaque smtp_conn).
#pragma once

#include <prio.h>

#include <string>

#include "internal/mailer.h"

struct smtp_conn {
  PRFileDesc* socket = nullptr;  // none in debug mode
  bool debug = false;
  std::string helo_name;   // the local host's own name
  std::string pending;     // input read past the last reply
  bool in_data = false;    // between DATA and the end of the data
  bool line_start = true;  // the next byte of the data begins a line
};
