// The service table's lookups and ports, and the host-wide operations when no service
// takes part.
#include <gtest/gtest.h>

#include <string>

#include "prot.h"
#include "test_config.h"
#include "zradm.h"

namespace {

TEST(ServiceTableTest, LookupsFollowTheTable) {
  struct Row {
    const char* program;
    const char* service;
  };
  const Row rows[] = {{"keeperd.pl", "store"}, {"webfrontd", "http"}, {"ledgerd", "dwp"},
                      {"overseerd", "admin"},  {"remindd", "notify"}, {"heraldd", "ens"},
                      {"sentineld", "start"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    EXPECT_EQ(zradm_is_service(row.program), 1);
    EXPECT_STREQ(zradm_match_service(row.service), row.program);
    EXPECT_STREQ(zradm_match_target(row.program), row.service);
  }
  EXPECT_EQ(zradm_is_service("keeperd"), 0);
  EXPECT_EQ(zradm_match_service("HTTP"), nullptr);
  EXPECT_EQ(zradm_match_target(nullptr), nullptr);
}

TEST(ServiceTableTest, PortsOnlyForRowsWithAPortKey) {
  ovktest::TestConfig config;
  config.Set("service.http.port", "8080").Set("service.dwp.port", "0")
      .Set("service.ens.port", "57997").Set("service.admin.port", "20080");
  const struct {
    const char* service;
    int port;
    int result;
  } rows[] = {{"store", 0, 0}, {"http", 8080, 1}, {"dwp", 0, 0}, {"admin", 0, 0},
              {"notify", 0, 0}, {"ens", 57997, 1}, {"start", 0, 0}};
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(rows[i].service);
    int valid = 0;
    int port = -1;
    const char* service = nullptr;
    EXPECT_EQ(zradm_service_get_port(i, &valid, &service, &port), rows[i].result);
    EXPECT_EQ(valid, 1);
    EXPECT_STREQ(service, rows[i].service);
    EXPECT_EQ(port, rows[i].port);
  }
  int valid = 1;
  EXPECT_EQ(zradm_service_get_port(7, &valid, nullptr, nullptr), 0);
  EXPECT_EQ(valid, 0);
}

TEST(ServiceTableTest, DirectoryNeededByTheSwitchesOfItsRows) {
  ovktest::TestConfig config;
  config.Set("service.http.ldap.enable", "no").Set("service.admin.ldap.enable", "no");
  EXPECT_EQ(zradm_service_require_ldap("http"), 0);
  EXPECT_EQ(zradm_service_require_ldap("dwp"), 0) << "no directory needed";
  EXPECT_EQ(zradm_service_require_ldap("store"), 1) << "no switch key reads as on";
  EXPECT_EQ(zradm_service_require_ldap("bogus"), 0);
  EXPECT_EQ(zradm_service_require_ldap(nullptr), 1);
  EXPECT_EQ(zradm_get_starttime(), 60);
  EXPECT_EQ(zradm_get_stoptime(), 60);
}

std::string Bytes(const protstream* s) {
  size_t n = 0;
  const char* b = prot_memory_bytes(s, &n);
  return std::string(b != nullptr ? b : "", n);
}

TEST(ServiceTableTest, NothingEnabledIsSaidAndStartFailsWhileStopSucceeds) {
  ovktest::TestConfig config;
  for (const char* key : {"service.ens.enable", "service.notify.enable", "service.admin.enable",
                          "service.dwp.enable", "service.http.enable", "service.store.enable"})
    config.Set(key, "no");
  protstream* out = prot_memory();
  protstream* err = prot_memory();
  zradm_handle* z = nullptr;
  ASSERT_EQ(zradm_init(&z, out, err, 1), 1);
  EXPECT_EQ(zradm_start_host(z), 0);
  EXPECT_EQ(zradm_stop_host(z, 0, 1), 1);
  EXPECT_EQ(zradm_check_host(z, 1, 1), 1);
  EXPECT_EQ(zradm_refresh_host(z), 1);
  EXPECT_EQ(Bytes(out),
            "No calendar service to start?\nNo calendar service to stop?\n"
            "Calendar service(s) were started\n");
  EXPECT_EQ(Bytes(err), "");
  zradm_set_ovk(z, 3, "nosuch");
  EXPECT_EQ(zradm_start_service(z), 0);
  EXPECT_EQ(zradm_stop_service(z, 0), 0);
  EXPECT_EQ(zradm_service_started(z, -1, 1), 0);
  EXPECT_EQ(Bytes(err), "") << "a service not in the table is refused silently";
  zradm_uninit(&z);
  EXPECT_EQ(z, nullptr);
  prot_free(out);
  prot_free(err);
}

}  // namespace
