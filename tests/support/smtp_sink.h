// A real SMTP server for the tests: Debian's aiosmtpd (tests/support/smtp_sink.py,
// run by /usr/bin/python3) on 127.0.0.1, writing each message it accepts into a
// directory of its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace ovktest {

class SmtpSink {
 public:
  struct Message {
    std::string mail_from;             // the envelope sender, without angle brackets
    std::vector<std::string> rcpt_to;  // the envelope recipients, in order
    std::string data;                  // the message as received, dots unstuffed
  };

  // Starts the sink on a free loopback port and waits until it accepts connections.
  SmtpSink();
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  // False when the sink could not be started (no python3-aiosmtpd, no port).
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // The messages received so far, in order.
  std::vector<Message> Messages() const;
  // True once at least count messages have arrived.
  bool WaitForMessages(size_t count, std::chrono::milliseconds limit) const;

 private:
  TempDir dir_;
  int port_ = -1;
  std::unique_ptr<Child> child_;
};

}  // namespace ovktest
