// ENP/1 framing (described in tidings.h): the frame table, an incremental reader
// and the encoders. Shared by the client and by anything that serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidings::wire {

inline constexpr std::string_view kVersion = "ENP/1";
inline constexpr size_t kMaxTag = 255;

struct Frame {
  std::string verb;
  std::vector<std::string> args;  // header tokens after the verb, block counts included
  std::string ref, tag, body;     // the counted blocks the verb carries
};

class Reader {
 public:
  enum class Status { kNeedMore, kFrame, kError };
  void Feed(const char* data, size_t size) { buf_.append(data, size); }
  // The next whole frame, or why there is none; after kError the stream is unusable.
  Status Next(Frame* out, std::string* error);
  // Bytes received and not yet taken as frames.
  size_t buffered() const { return buf_.size(); }

 private:
  std::string buf_;
};

// Argument checks shared by both sides.
bool IsRequestId(std::string_view s);       // four of [0-9a-z]
bool IsToken(std::string_view s);           // 1-64 of [0-9A-Za-z._-]
bool IsCleanRef(std::string_view s);        // 1..kMaxRef bytes, no control characters
std::optional<long long> ParseStatus(std::string_view s);
std::optional<uint64_t> ParseCount(std::string_view s, uint64_t max);

// The greeting; with the instance's credential (a token) when there is one.
std::string Hello(std::string_view credential = {});
std::string Session(std::string_view sid);
std::string Subs(std::string_view id, std::string_view ref);
std::string Unsu(std::string_view id, std::string_view ref);
std::string Ntfy(std::string_view id, std::string_view ref, std::string_view tag,
                 std::string_view body);
std::string Logout(std::string_view id);
std::string Ack(uint64_t delivery, int status);
std::string Reply(std::string_view id, int status);
std::string Deliver(uint64_t delivery, std::string_view id, std::string_view ref,
                    std::string_view tag, std::string_view body);

// Reliable-delivery texts.
std::string RenlTag(std::string_view name, std::string_view sid, uint64_t msg);
struct RenlTagParts {
  std::string name, sid;
  uint64_t msg = 0;
};
std::optional<RenlTagParts> ParseRenlTag(std::string_view tag);
std::string RenlTopic(std::string_view name);  // enp:///renl/<name>

}  // namespace tidings::wire
