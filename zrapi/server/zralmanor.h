/*
 * libaddonhost: the server object handed to every plug-in's Init, and its factory.
 *
 * The server object zrAlmanor tells a plug-in the host interface's version (1.0)
 * and carries an allocator backed by the C library. One object per process lives
 * from zrapi_init to zrapi_uninit; a plug-in that keeps it past Init adds its own
 * reference. libaddonhost exports NSGetFactory for it.
 */
#ifndef ZRALMANOR_H
#define ZRALMANOR_H

#include <stddef.h>

#include "addoncom.h"
#include "ovk_api.h"

/* 2a148df0-ee10-11d2-a4f0-0060b0670ba5: the primary interface. */
static const nsID kIAlmanorIID = {0x2a148df0, 0xee10, 0x11d2,
                                  {0xa4, 0xf0, 0x00, 0x60, 0xb0, 0x67, 0x0b, 0xa5}};
/* The name the delivered plug-ins use for it. */
#define kICalendarServerIID kIAlmanorIID
/* 53199ff0-ee10-11d2-a4f0-0060b0670ba5: the allocator interface. */
static const nsID kIMallocIID = {0x53199ff0, 0xee10, 0x11d2,
                                 {0xa4, 0xf0, 0x00, 0x60, 0xb0, 0x67, 0x0b, 0xa5}};
/* 1baa9b30-ee98-11d2-9e81-00105ae811b7: class of the server object (and allocator). */
static const nsID kAlmanorCID = {0x1baa9b30, 0xee98, 0x11d2,
                                 {0x9e, 0x81, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};

OVK_BEGIN_C

/* Creates the process's server object (through NSGetFactory and the factory);
 * 0, or the failing step's code, in which case there is no server object and
 * plug-ins receive NULL in Init. */
OVK_EXPORT nsresult zrapi_create_server_interface(void);
/* Releases the process's server object and forgets it. */
OVK_EXPORT void zrapi_destroy_server_interface(void);

OVK_END_C

#ifdef __cplusplus

struct zrIAlmanor : nsISupports {
  virtual nsresult Init() = 0;
  // Sets 1 and 0.
  virtual nsresult GetVersion(unsigned& major, unsigned& minor) = 0;

 protected:
  ~zrIAlmanor() = default;
};

// The server check of a plug-in's Init: NULL gives NS_ERROR_NULL_POINTER, a failed
// query of the server interface its own result, and 1 unless the server reports two
// non-zero version numbers.
inline nsresult zrCheckServerVersion(nsISupports* server) {
  if (server == nullptr) return NS_ERROR_NULL_POINTER;
  void* p = nullptr;
  nsresult rv = server->QueryInterface(kICalendarServerIID, &p);
  if (NS_FAILED(rv)) return rv;
  auto* host = static_cast<zrIAlmanor*>(p);
  unsigned major = 0, minor = 0;
  host->GetVersion(major, minor);
  host->Release();
  return major != 0 && minor != 0 ? NS_OK : 1;
}

struct zrIMalloc : nsISupports {
  virtual nsresult Init() = 0;
  virtual void* Malloc(size_t size) = 0;
  virtual void* Realloc(void* p, size_t size) = 0;
  virtual void* Calloc(size_t count, size_t size) = 0;
  virtual nsresult Free(void* p) = 0;
  virtual nsresult FreeIf(void* p) = 0;

 protected:
  ~zrIMalloc() = default;
};

// cls: kAlmanorCID or kIAlmanorIID make factories of the server object, kIMallocIID
// one whose instances are the allocator interface; other classes give factories
// whose CreateInstance fails with NS_ERROR_OUT_OF_MEMORY. services is ignored.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports* services,
                                            nsIFactory** out);

#endif /* __cplusplus */

#endif
