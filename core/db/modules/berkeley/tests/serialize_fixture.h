// Fixtures of the record-encoding tests: the store plug-in loaded (calendar records
// are created and released through it), a builder that spells out expected record
// bytes field by field, and record helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "caldb.h"
#include "caldb_records.h"
#include "plugin_dir.h"
#include "serialize.h"
#include "strarray.h"
#include "zrapi.h"

namespace sertest {

// Loads a copy of the built plug-in once for the test binary.
class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("zrledger");
    dir_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, check_db()) << "the store plug-in did not load";
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }

 private:
  std::unique_ptr<ovktest::PluginDir> dir_;
};

// Expected bytes, written field by field as the record tables give them. Marks name
// offsets (the start of a region) for the truncation tables.
class Bytes {
 public:
  // Hexadecimal digits; blanks are ignored.
  Bytes& Hex(const char* digits) {
    std::string pending;
    for (const char* p = digits; *p; ++p) {
      if (*p == ' ') continue;
      pending += *p;
      if (pending.size() == 2) {
        data_ += static_cast<char>(std::stoi(pending, nullptr, 16));
        pending.clear();
      }
    }
    EXPECT_TRUE(pending.empty()) << "odd number of digits in " << digits;
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data_ += static_cast<char>((v >> shift) & 0xff);
    return *this;
  }
  // A string field: the text and its zero byte (one zero byte for "").
  Bytes& Str(const char* text) {
    data_.append(text);
    data_ += '\0';
    return *this;
  }
  Bytes& Absent() { return Hex("00"); }
  Bytes& Absent(int n) {
    for (int i = 0; i < n; ++i) Absent();
    return *this;
  }
  Bytes& List(std::initializer_list<const char*> texts) {
    U32(static_cast<uint32_t>(texts.size()));
    if (texts.size() == 0) return Hex("00");
    for (const char* t : texts) Str(t);
    return *this;
  }
  Bytes& NoList(int n = 1) {
    for (int i = 0; i < n; ++i) Hex("00000000 00");
    return *this;
  }
  Bytes& Raw(const std::string& bytes) {
    data_ += bytes;
    return *this;
  }
  Bytes& Mark(const std::string& name) {
    marks_[name] = data_.size();
    return *this;
  }
  size_t mark(const std::string& name) const { return marks_.at(name); }
  const std::string& str() const { return data_; }
  const char* data() const { return data_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }

 private:
  std::string data_;
  std::map<std::string, size_t> marks_;
};

// Hex dump for failure messages, with the first differing offset.
inline std::string Diff(const std::string& want, const std::string& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::string out = "first difference at offset " + std::to_string(i) + " (want " +
                    std::to_string(want.size()) + " bytes, got " + std::to_string(got.size()) + ")";
  char hex[4];
  out += "\n got from there:";
  for (size_t j = i; j < got.size() && j < i + 24; ++j) {
    snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(got[j]));
    out += hex;
  }
  out += "\nwant from there:";
  for (size_t j = i; j < want.size() && j < i + 24; ++j) {
    snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(want[j]));
    out += hex;
  }
  return out;
}

inline array_t* Strings(std::initializer_list<const char*> texts) {
  array_t* a = strarray_new();
  for (const char* t : texts) strarray_append(a, t);
  return a;
}

inline char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// A record block as the store's writers start it: zeroed, 4096 bytes.
struct Block {
  explicit Block(uint32_t n = 4096) : size(n), data(static_cast<char*>(calloc(1, n))) {}
  ~Block() { free(data); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  std::string bytes(uint32_t length) const { return std::string(data, length); }
  uint32_t size;
  char* data;
};

// Owned records released through the calendar-database layer.
struct ComponentFree {
  void operator()(CALDB_COMPONENT* c) const { caldb_FreeComponent(&c); }
};
using ComponentPtr = std::unique_ptr<CALDB_COMPONENT, ComponentFree>;

struct CalPropsFree {
  void operator()(CALDB_CALPROPS* c) const {
    c->storeflags = 0;  // never written back by the store
    caldb_FreeCalProps(&c);
  }
};
using CalPropsPtr = std::unique_ptr<CALDB_CALPROPS, CalPropsFree>;

inline CalPropsPtr NewCalProps() {
  return CalPropsPtr(static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS))));
}

struct GseFree {
  void operator()(CALDB_GSE_ENTRY* e) const { caldb_FreeGseEntry(&e); }
};
using GsePtr = std::unique_ptr<CALDB_GSE_ENTRY, GseFree>;

struct DeleteLogFree {
  void operator()(CALDB_DELETELOG_ENTRY* e) const { caldb_FreeDeleteLogEntry(&e); }
};
using DeleteLogPtr = std::unique_ptr<CALDB_DELETELOG_ENTRY, DeleteLogFree>;

// Serialises in the given mode from a block of block_size bytes.
inline std::string Serialize(CALDB_COMPONENT* c, int mode = CALDB_SERIALIZE_MODE_PLAIN,
                             uint32_t block_size = 4096) {
  char* block = static_cast<char*>(calloc(1, block_size));
  uint32_t length = 0;
  int rc = caldb_pvt_SerializeComponent(c, &block, block_size, &length, mode);
  EXPECT_EQ(0, rc);
  std::string out = rc == 0 ? std::string(block, length) : std::string();
  free(block);
  return out;
}

// Reads a component record into a new record of the type at bytes 12-15.
inline ComponentPtr Deserialize(const std::string& bytes, int* rc, CALDB_CALPROPS* cal = nullptr,
                                int mode = CALDB_SERIALIZE_MODE_PLAIN, const char** next = nullptr) {
  int32_t type = -1;
  caldb_pvt_ComponentTypeFromBuffer(bytes.data(), &type);
  ComponentPtr c(caldb_NewComponent(type));
  EXPECT_NE(nullptr, c) << "type " << type;
  if (!c) return c;
  *rc = caldb_pvt_DeserializeComponent(cal, c.get(), bytes.data(),
                                       static_cast<uint32_t>(bytes.size()), next, mode);
  return c;
}

}  // namespace sertest
