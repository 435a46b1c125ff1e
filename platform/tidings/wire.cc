// ENP/1 frames: the table of verbs and their blocks, parsing and encoding.
#include "internal/wire.h"

#include <charconv>

#include "tidings.h"

namespace tidings::wire {
namespace {

// Each verb with its header token count; the last `blocks` tokens count the
// blocks (ref, then tag, then body) that follow the header line.
// HELLO may carry one more token, the instance's credential.
struct VerbRow {
  std::string_view verb;
  // The verb itself is not counted, so a NTFY line has five pieces: the verb, an id and the counts
  // of ref, tag and body.
  size_t tokens;
  size_t blocks;
  size_t optional = 0;
};
constexpr VerbRow kVerbs[] = {
    {"HELLO", 1, 0, 1}, {"SESSION", 1, 0}, {"SUBS", 2, 1},    {"UNSU", 2, 1},
    {"NTFY", 4, 3},     {"LOGOUT", 1, 0},  {"ACK", 2, 0},     {"REPLY", 2, 0},
    {"DELIVER", 5, 3},
};
// Indexed by block position, in the same order as the count tokens: ref, tag, body.
constexpr uint64_t kBlockMax[3] = {TIDINGS_MAX_REF, kMaxTag, TIDINGS_MAX_BODY};

const VerbRow* FindVerb(std::string_view verb) {
  for (const auto& row : kVerbs)
    if (row.verb == verb) return &row;
  return nullptr;
}

// Every single blank separates, so two in a row yield an empty token and an empty line yields one
// empty token. The result therefore has at least one element, which lets Next read tokens[0]
// unchecked. The views point into the caller's line.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t sp = line.find(' ', start);
    out.push_back(line.substr(start, sp == std::string_view::npos ? sp : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return out;
}

// An empty part after the first still gets its blank, which SplitBlanks would read back as an
// empty token.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  out += '\n';
  return out;
}

}  // namespace

bool IsRequestId(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Blanks are excluded, so a token can sit in a header line or a renl tag without splitting it.
bool IsToken(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

bool IsCleanRef(std::string_view s) {
  if (s.empty() || s.size() > TIDINGS_MAX_REF) return false;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
  // the test for control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::optional<long long> ParseStatus(std::string_view s) {
  // Eleven characters is the length of "-2147483648", the longest value in range.
  if (s.empty() || s.size() > 11) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  // Ten digits can still exceed an int, such as "2147483648", hence the wider type and this test.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

std::optional<uint64_t> ParseCount(std::string_view s, uint64_t max) {
  // UINT64_MAX has 20 digits. A 20-digit number above it makes from_chars report an error below.
  if (s.empty() || s.size() > 20 || s[0] == '-' || s[0] == '+') return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// Takes at most one frame off the front of buf_. On kNeedMore or kError the buffer stays as it
// was, so after more bytes arrive the header is parsed again from the start.
Reader::Status Reader::Next(Frame* out, std::string* error) {
  size_t nl = buf_.find('\n');
  if (nl == std::string::npos) {
    // The limit includes the newline, so a buffer this long without one can no longer become a
    // valid line.
    if (buf_.size() >= TIDINGS_MAX_LINE) {
      *error = "header line too long";
      return Status::kError;
    }
    return Status::kNeedMore;
  }
  if (nl + 1 > TIDINGS_MAX_LINE) {
    *error = "header line too long";
    return Status::kError;
  }
  // The line and its tokens are views into buf_, which must not change until they have been copied
  // into the frame.
  std::string_view line(buf_.data(), nl);
  auto tokens = SplitBlanks(line);
  const VerbRow* row = FindVerb(tokens[0]);
  if (!row) {
    *error = "unknown verb";
    return Status::kError;
  }
  if (tokens.size() < row->tokens + 1 || tokens.size() > row->tokens + 1 + row->optional) {
    *error = "wrong token count";
    return Status::kError;
  }
  uint64_t lens[3] = {0, 0, 0};
  uint64_t total = 0;
  // For NTFY, five tokens less three blocks gives 2, so tokens 2 to 4 are the counts.
  size_t first = tokens.size() - row->blocks;
  for (size_t i = 0; i < row->blocks; ++i) {
    // Each limit is checked before waiting for the blocks, so an oversized count fails at once
    // instead of being buffered.
    auto n = ParseCount(tokens[first + i], kBlockMax[i]);
    if (!n) {
      *error = "bad block count";
      return Status::kError;
    }
    lens[i] = *n;
    total += *n;
  }
  // For "SUBS ab12 5" and a newline, the header takes 12 bytes and the frame is complete at 17.
  if (buf_.size() - (nl + 1) < total) return Status::kNeedMore;
  Frame f;
  f.verb = std::string(tokens[0]);
  // The block counts stay in args along with the other tokens; just the verb is left out.
  for (size_t i = 1; i < tokens.size(); ++i) f.args.emplace_back(tokens[i]);
  size_t pos = nl + 1;
  std::string* blocks[3] = {&f.ref, &f.tag, &f.body};
  for (size_t i = 0; i < row->blocks; ++i) {
    blocks[i]->assign(buf_, pos, lens[i]);
    pos += lens[i];
  }
  // Bytes after this frame stay for the next call. The erase invalidates line and tokens.
  buf_.erase(0, pos);
  *out = std::move(f);
  return Status::kFrame;
}

std::string Hello(std::string_view credential) {
  // Joining an empty credential would leave a trailing blank, which the parser counts as a third
  // token.
  if (credential.empty()) return Join({"HELLO", kVersion});
  return Join({"HELLO", kVersion, credential});
}
std::string Session(std::string_view sid) { return Join({"SESSION", sid}); }

// The count is in bytes, and the ref follows the newline with no terminator of its own. The id
// must hold no blank or newline, since Join copies it as it is.
std::string Subs(std::string_view id, std::string_view ref) {
  return Join({"SUBS", id, std::to_string(ref.size())}) + std::string(ref);
}
std::string Unsu(std::string_view id, std::string_view ref) {
  return Join({"UNSU", id, std::to_string(ref.size())}) + std::string(ref);
}
std::string Ntfy(std::string_view id, std::string_view ref, std::string_view tag,
                 std::string_view body) {
  std::string out = Join({"NTFY", id, std::to_string(ref.size()), std::to_string(tag.size()),
                          std::to_string(body.size())});
  // The blocks must follow in the order of their counts, since the reader cuts them apart by
  // length alone.
  out.append(ref).append(tag).append(body);
  return out;
}
std::string Logout(std::string_view id) { return Join({"LOGOUT", id}); }
std::string Ack(uint64_t delivery, int status) {
  return Join({"ACK", std::to_string(delivery), std::to_string(status)});
}
std::string Reply(std::string_view id, int status) {
  return Join({"REPLY", id, std::to_string(status)});
}
std::string Deliver(uint64_t delivery, std::string_view id, std::string_view ref,
                    std::string_view tag, std::string_view body) {
  std::string out = Join({"DELIVER", std::to_string(delivery), id, std::to_string(ref.size()),
                          std::to_string(tag.size()), std::to_string(body.size())});
  out.append(ref).append(tag).append(body);
  return out;
}

std::string RenlTag(std::string_view name, std::string_view sid, uint64_t msg) {
  return "renl " + std::string(name) + " " + std::string(sid) + " " + std::to_string(msg);
}

// Reverses RenlTag: "renl web s1 7" gives web, s1 and 7. A blank inside the name or sid would make
// more than four parts, and the tag would be refused.
std::optional<RenlTagParts> ParseRenlTag(std::string_view tag) {
  auto parts = SplitBlanks(tag);
  if (parts.size() != 4 || parts[0] != "renl" || !IsToken(parts[1]) || !IsToken(parts[2]))
    return std::nullopt;
  auto msg = ParseCount(parts[3], UINT64_MAX);
  if (!msg) return std::nullopt;
  return RenlTagParts{std::string(parts[1]), std::string(parts[2]), *msg};
}

std::string RenlTopic(std::string_view name) { return "enp:///renl/" + std::string(name); }

}  // namespace tidings::wire
