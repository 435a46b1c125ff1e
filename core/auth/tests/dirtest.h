// Shared set-up of the directory tests: a fresh default configuration cache and the
// settings that point the directory layer at a test slapd.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "slapd_fixture.h"

namespace dirtest {

class Config {
 public:
  Config() : cache_(config_newcache()) { config_setdefaultcache(cache_); }
  ~Config() {
    if (config_getdefaultcache() == cache_) config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  Config& Set(const char* name, const std::string& value) { return SetList(name, {value}); }
  Config& SetList(const char* name, const std::vector<std::string>& values) {
    std::vector<char*> v;
    for (auto& s : values) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    config_set_values(cache_, name, v.data(), 0, 0);
    return *this;
  }

  // The user/group directory is the slapd, bound as its root DN; no retries.
  Config& Directory(const ovktest::Slapd& s) {
    return Set("local.ugldaphost", ovktest::Slapd::kHost)
        .Set("local.ugldapport", std::to_string(s.port()))
        .Set("local.ugldapbasedn", ovktest::Slapd::kSuffix)
        .Set("local.ugldapbinddn", ovktest::Slapd::kRootDn)
        .Set("local.ugldapbindcred", s.root_pw())
        .Set("service.ldapretryinterval", "0");
  }

  // Hosted domains on, default domain east.example, both domain roots set.
  Config& Hosted(int schema) {
    return Set("service.virtualdomain.support", "yes")
        .Set("service.defaultdomain", "east.example")
        .Set("service.dcroot", ovktest::Slapd::kDcRoot)
        .Set("service.schema2root", ovktest::Slapd::kSchema2Root)
        .Set("local.schemaversion", std::to_string(schema));
  }

  config_cache* cache() const { return cache_; }

 private:
  config_cache* cache_;
};

}  // namespace dirtest
