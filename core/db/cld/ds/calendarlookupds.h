// zrCalendarLookupDS: the directory-based calendar lookup. The back-end server of a
// calendar is the ovkDWPHost attribute of the user that owns it; a user without one
// is given caldb.dwp.server.default, which is then written into the user's entry.
// Answers may be kept in the calendar-lookup cache (caldb.cld.cache.enable).
#pragma once

#include "addoncom.h"
#include "ldappool.h"
#include "zrapi_plugin.h"

/* f01029f2-ebb8-11d3-bf5f-00805f8a8dbd */
constexpr nsID kCCalendarLookup = {0xf01029f2, 0xebb8, 0x11d3,
                                   {0xbf, 0x5f, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};

class zrCalendarLookupDS final
    : public nsRefCounted<zrCalendarLookupDS, zrICalendarLookup, zrIPlugin> {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override;
  nsresult Init(nsISupports* server) override;
  nsresult QualifyCalid(const char* calid, char** qualified, int* rc) override;
  nsresult FreeCalid(char** qualified, int* rc) override;
  nsresult QueryType(char** type, int* rc) override;
  nsresult FreeType(char** type, int* rc) override;
  nsresult DeleteHostnameForCalid(const char* calid, int* rc) override;
  nsresult SetHostnameForCalid(const char* calid, const char* host, int* rc) override;
  nsresult GetHostnameForCalid(const char* calid, char** host, int* rc) override;
  nsresult GetDescription(nsString& out) override;
  nsresult GetVendorName(nsString& out) override;
  nsresult GetVersion(unsigned& major, unsigned& minor) override;

  ~zrCalendarLookupDS();

  // Writes host as the ovkDWPHost of the user owning calid; the cache is not touched.
  virtual nsresult SetDWPAttribute(const char* calid, const char* host, int* rc);

 private:
  LdPoolCtx* pool_ = nullptr;
  int cache_ = 0;
};

class zrCalendarLookupDSFactory final : public nsFactoryBase<zrCalendarLookupDSFactory> {
 public:
  explicit zrCalendarLookupDSFactory(const nsID& cls) : cls_(cls) {}
  ~zrCalendarLookupDSFactory() = default;
  nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) override;

 private:
  nsID cls_;
};
