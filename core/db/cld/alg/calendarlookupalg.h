// zrCalendarLookupAlg: the rule-based calendar lookup. Each back-end server
// (caldb.dwp.server.<name>.ip) has a list of regular expressions
// (caldb.cld.server.<name>.regexpr*); the first server with an expression matching a
// calendar id holds that calendar. The tables are filled once by Init and only read
// afterwards, so lookups may run on many threads.
#pragma once

#include <string>
#include <vector>

#include "addoncom.h"
#include "zrapi_plugin.h"

/* f01029f1-ebb8-11d3-bf5f-00805f8a8dbd */
constexpr nsID kCCalendarLookup = {0xf01029f1, 0xebb8, 0x11d3,
                                   {0xbf, 0x5f, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};

class zrCalendarLookupAlg final
    : public nsRefCounted<zrCalendarLookupAlg, zrICalendarLookup, zrIPlugin> {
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

  ~zrCalendarLookupAlg() = default;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> hosts_;
  std::vector<std::string> ports_;
  std::vector<std::vector<std::string>> expressions_;
  size_t server_count_ = 0;
};

class zrCalendarLookupAlgFactory final : public nsFactoryBase<zrCalendarLookupAlgFactory> {
 public:
  explicit zrCalendarLookupAlgFactory(const nsID& cls) : cls_(cls) {}
  ~zrCalendarLookupAlgFactory() = default;
  nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) override;

 private:
  nsID cls_;
};
