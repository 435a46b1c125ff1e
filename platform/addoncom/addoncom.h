/*
 * libaddoncom: the small component model that plug-ins are written against.
 *
 * An interface is a C++ class of pure virtual methods that begins with
 * QueryInterface, AddRef and Release (nsISupports). QueryInterface stores the
 * interface asked for in *out and adds one reference when it answers; AddRef and
 * Release return the new count, and an object destroys itself when its count
 * reaches 0. Interface identifiers (nsID) are compared byte by byte.
 *
 * Results (nsresult): 0 is success; failures have the high bit set. Every plug-in
 * library exports NSGetFactory (NSGetFactoryProc) with C linkage.
 *
 * The C part of this header (result codes, nsID, the base identifiers) compiles as
 * C11; the classes are visible to C++ only.
 */
#ifndef ADDONCOM_H
#define ADDONCOM_H

#include <stdint.h>
#include <string.h>

#include "ovk_api.h"

typedef uint32_t nsresult;

#define NS_OK ((nsresult)0)
#define NS_ERROR_NO_INTERFACE ((nsresult)0x80004002u)
#define NS_ERROR_NULL_POINTER ((nsresult)0x80004003u)
#define NS_ERROR_INVALID_ARG ((nsresult)0x80070057u)
#define NS_ERROR_OUT_OF_MEMORY ((nsresult)0x8007000eu)
#define NS_ERROR_UNEXPECTED ((nsresult)0x8000ffffu)

#define NS_FAILED(rv) ((((nsresult)(rv)) & 0x80000000u) != 0)
#define NS_SUCCEEDED(rv) (!NS_FAILED(rv))

/* A 16-byte identifier {32-bit, 16-bit, 16-bit, 8 bytes}; no padding. */
typedef struct nsID {
  uint32_t m0;
  uint16_t m1;
  uint16_t m2;
  uint8_t m3[8];
#ifdef __cplusplus
  bool Equals(const nsID& other) const { return memcmp(this, &other, sizeof(nsID)) == 0; }
#endif
} nsID;

/* 00000000-0000-0000-c000-000000000046 */
static const nsID kISupportsIID = {0x00000000, 0x0000, 0x0000,
                                   {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* 00000001-0000-0000-c000-000000000046 */
static const nsID kIFactoryIID = {0x00000001, 0x0000, 0x0000,
                                  {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct nsISupports;
struct nsIFactory;

#ifdef __cplusplus

#include <atomic>
#include <initializer_list>
#include <new>
#include <utility>

struct nsISupports {
  virtual nsresult QueryInterface(const nsID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~nsISupports() = default;
};

struct nsIFactory : nsISupports {
  // outer is accepted for the component model's sake; no factory aggregates.
  virtual nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) = 0;
  virtual nsresult LockFactory(int lock) = 0;

 protected:
  ~nsIFactory() = default;
};

// The entry every plug-in library exports (extern "C" NSGetFactory).
typedef nsresult (*NSGetFactoryProc)(const nsID& cls, nsISupports* services, nsIFactory** out);

// A thread-safe reference count for implementations; starts at 0.
class nsRefCount {
 public:
  uint32_t Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t Get() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> count_{0};
};

// AddRef and Release of an implementation class Impl (final) of the interfaces
// Bases, over one count that starts at 0: the object deletes itself when the count
// returns to 0, through whichever interface.
template <class Impl, class... Bases>
class nsRefCounted : public Bases... {
 public:
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t n = refs_.Decrement();
    if (n == 0) delete static_cast<Impl*>(this);
    return n;
  }

 protected:
  ~nsRefCounted() = default;

 private:
  nsRefCount refs_;
};

// One identifier an object answers and the interface pointer it hands out for it.
struct nsInterfaceEntry {
  const nsID& iid;
  void* view;
};

// What to do with *out when no entry answers.
enum class nsOnMiss { kClear, kKeep };

// QueryInterface over the identifiers an object answers: NULL out gives
// NS_ERROR_NULL_POINTER; the first entry whose identifier equals iid is stored in
// *out and one reference is added through self; none gives NS_ERROR_NO_INTERFACE
// with *out cleared or, with nsOnMiss::kKeep, left as it was.
inline nsresult nsQueryEntries(nsISupports* self, const nsID& iid, void** out,
                               std::initializer_list<nsInterfaceEntry> entries,
                               nsOnMiss miss = nsOnMiss::kClear) {
  if (!out) return NS_ERROR_NULL_POINTER;
  if (miss == nsOnMiss::kClear) *out = nullptr;
  for (const nsInterfaceEntry& e : entries) {
    if (!iid.Equals(e.iid)) continue;
    *out = e.view;
    self->AddRef();
    return NS_OK;
  }
  return NS_ERROR_NO_INTERFACE;
}

// Makes an object of class T (count 0) and returns its QueryInterface(iid, out); the
// object is deleted when that fails.
template <class T, class... Args>
nsresult nsCreateInstance(const nsID& iid, void** out, Args&&... args) {
  auto* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = object->QueryInterface(iid, out);
  if (NS_FAILED(rv)) delete object;
  return rv;
}

// The CreateInstance of a plug-in's factory made for class cls: NULL out gives
// NS_ERROR_NULL_POINTER, else *out is cleared; a class that is none of the identifiers
// served gives NS_ERROR_OUT_OF_MEMORY; else nsCreateInstance<T>(iid, out).
template <class T, class... Served>
nsresult nsCreateServed(const nsID& cls, const nsID& iid, void** out, const Served&... served) {
  if (!out) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!(cls.Equals(served) || ...)) return NS_ERROR_OUT_OF_MEMORY;
  return nsCreateInstance<T>(iid, out);
}

// The part factories share: QueryInterface answers kISupportsIID and kIFactoryIID
// (out cleared first), the count of nsRefCounted, LockFactory does nothing. Impl
// supplies CreateInstance.
template <class Impl>
class nsFactoryBase : public nsRefCounted<Impl, nsIFactory> {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override {
    nsIFactory* self = this;
    return nsQueryEntries(self, iid, out, {{kISupportsIID, self}, {kIFactoryIID, self}});
  }
  nsresult LockFactory(int) override { return NS_OK; }

 protected:
  ~nsFactoryBase() = default;
};

// Hands out a new factory of class F: NULL out gives NS_ERROR_NULL_POINTER; else
// *out is cleared and then holds the factory with one reference.
template <class F, class... Args>
nsresult nsNewFactory(nsIFactory** out, Args&&... args) {
  if (!out) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  return nsCreateInstance<F>(kIFactoryIID, reinterpret_cast<void**>(out),
                             std::forward<Args>(args)...);
}

// The string class of out-parameters (GetDescription, GetVendorName). Holds a
// NUL-terminated copy; get() is never NULL (empty string when nothing is held).
class OVK_EXPORT nsString {
 public:
  nsString();
  explicit nsString(const char* text);
  ~nsString();
  nsString(const nsString&) = delete;
  nsString& operator=(const nsString&) = delete;

  // Replaces the text with a copy; false (text unchanged) when memory is short.
  // A NULL text empties the string.
  bool Assign(const char* text);
  bool Assign(const char* text, uint32_t length);
  void Truncate();
  const char* get() const;
  uint32_t Length() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }

 private:
  char* data_;
  uint32_t length_;
};

// Makes an instance for a factory: like CreateInstance, with out already checked
// and cleared.
typedef nsresult (*nsConstructorProc)(nsISupports* outer, const nsID& iid, void** out);

// A factory whose CreateInstance calls ctor; answers kISupportsIID and kIFactoryIID.
// On success *out holds the factory with one reference. NULL ctor gives
// NS_ERROR_INVALID_ARG, NULL out NS_ERROR_NULL_POINTER.
OVK_EXPORT nsresult NS_NewGenericFactory(nsConstructorProc ctor, nsIFactory** out);

#endif /* __cplusplus */

#endif
