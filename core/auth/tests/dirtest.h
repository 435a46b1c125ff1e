// Shared set-up of the directory tests: a fresh default configuration cache and the
// settings that point the directory layer at a test slapd.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "slapd_fixture.h"
#include "test_config.h"

namespace dirtest {

class Config : public ovktest::ConfigBase<Config> {
 public:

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
};

}  // namespace dirtest
