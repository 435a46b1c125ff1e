// The translators' output buffer: text is appended to a dbtrans_buffer bound to the
// caller's stream and written out at every line end. A translator may give a hook that
// rewrites the buffer's content just before it is written (the script page folds its
// long lines there).
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>

#include "prot.h"
#include "qclrec.h"

namespace dbtplugin {

class Buffer {
 public:
  using Hook = void (*)(Buffer&);
  static constexpr uint32_t kSize = 4096;

  Buffer(protstream* stream, Hook before_write = nullptr)
      : b_(stream != nullptr ? dbtrans_buffer_new(stream, kSize) : nullptr), hook_(before_write) {
    if (b_ != nullptr && b_->capacity == 0) dbtrans_buffer_FreeExceptProtStream(&b_);
  }
  ~Buffer() {
    if (b_ == nullptr) return;
    if (lines_ > 0) prot_write(b_->stream, b_->data, lines_);
    dbtrans_buffer_FreeExceptProtStream(&b_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  bool ok() const { return b_ != nullptr; }

  // Whole lines are held until about kBatch bytes are (or until Flush) and written at
  // once, for a caller that writes to the stream through this buffer only.
  static constexpr uint32_t kBatch = 32768;
  void Batch() { batch_ = hook_ == nullptr; }

  // Grows, when the text and a terminating zero would not fit, to twice the sum of
  // the needed length and the capacity, zero-filling the new part.
  bool Reserve(size_t more) {
    if (b_ == nullptr) return false;
    size_t need = static_cast<size_t>(b_->length) + more + 1;
    if (need <= b_->capacity) return true;
    size_t cap = 2 * (more + 1 + static_cast<size_t>(b_->capacity));
    if (cap < need || cap > 0xffffffffu) return false;
    char* p = static_cast<char*>(realloc(b_->data, cap));
    if (p == nullptr) return false;
    memset(p + b_->capacity, 0, cap - b_->capacity);
    b_->data = p;
    b_->capacity = static_cast<uint32_t>(cap);
    return true;
  }

  void Append(const char* text, size_t n) {
    if (n == 0 || !Reserve(n)) return;
    memcpy(b_->data + b_->length, text, n);
    b_->length += static_cast<uint32_t>(n);
    b_->data[b_->length] = '\0';
    b_->position = b_->length;
  }
  void Append(const char* text) {
    if (text != nullptr) Append(text, strlen(text));
  }
  void Append(const std::string& text) { Append(text.data(), text.size()); }
  Buffer& operator<<(const char* text) {
    Append(text);
    return *this;
  }
  Buffer& operator<<(const std::string& text) {
    Append(text);
    return *this;
  }
  Buffer& operator<<(long v) {
    Append(std::to_string(v));
    return *this;
  }
  Buffer& operator<<(int v) { return *this << static_cast<long>(v); }

  // Room for n bytes at the end, counted as written (the caller fills them all); NULL
  // when the buffer cannot grow.
  char* Extend(size_t n) {
    if (!Reserve(n)) return nullptr;
    char* at = b_->data + b_->length;
    b_->length += static_cast<uint32_t>(n);
    b_->data[b_->length] = '\0';
    b_->position = b_->length;
    return at;
  }

  // Appends "\n", writes the buffer to the stream and empties it.
  void NewlineFlush() {
    Append("\n", 1);
    LineDone();
  }
  // What NewlineFlush does once its "\n" is in the buffer.
  void LineDone() {
    if (batch_ && b_ != nullptr && b_->length < kBatch) {
      lines_ = b_->length;
      return;
    }
    Flush();
  }

  // Writes what the buffer holds (through the hook) and empties it.
  void Flush() {
    if (b_ == nullptr) return;
    if (hook_ != nullptr) hook_(*this);
    if (b_->length > 0) prot_write(b_->stream, b_->data, b_->length);
    // Every write ends the text with a zero; what lies past it is never read.
    b_->data[0] = '\0';
    b_->length = 0;
    b_->position = 0;
    lines_ = 0;
  }

  // The content, for the hook.
  dbtrans_buffer* raw() { return b_; }

 private:
  dbtrans_buffer* b_;
  Hook hook_;
  bool batch_ = false;
  uint32_t lines_ = 0;  // held bytes that end a line, written even without a Flush
};

}  // namespace dbtplugin
