#include <cstdlib>
#include <cstring>

#include "addoncom.h"

namespace {
char kEmpty[1] = {'\0'};
}

nsString::nsString() : data_(kEmpty), length_(0) {}

nsString::nsString(const char* text) : nsString() { Assign(text); }

nsString::~nsString() { Truncate(); }

bool nsString::Assign(const char* text) {
  if (!text) {
    Truncate();
    return true;
  }
  return Assign(text, static_cast<uint32_t>(strlen(text)));
}

bool nsString::Assign(const char* text, uint32_t length) {
  if (!text || length == 0) {
    Truncate();
    return true;
  }
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy) return false;
  memcpy(copy, text, length);
  copy[length] = '\0';
  Truncate();
  data_ = copy;
  length_ = length;
  return true;
}

void nsString::Truncate() {
  if (data_ != kEmpty) free(data_);
  data_ = kEmpty;
  length_ = 0;
}

const char* nsString::get() const { return data_; }
