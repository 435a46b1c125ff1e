// DWP port lookup and simple URLs.
#include "dwpport.h"

#include <gtest/gtest.h>

#include <string>

#include "layer_testutil.h"
#include "strarray.h"

namespace {

using layertest::Config;
using layertest::Take;

std::string Port(const char* host) {
  char* port = nullptr;
  int rc = cal_get_dwp_port_number(host, &port);
  std::string out = rc == 0 ? std::string(port) : "rc=" + std::to_string(rc);
  cal_free_dwp_ppstring(&port);
  EXPECT_EQ(port, nullptr);
  return out;
}

TEST(DwpPort, HostSettingThenInstanceThenWellKnown) {
  Config cfg;
  EXPECT_EQ(Port("back1"), "59779");
  cfg.Set("service.dwp.port", "");
  EXPECT_EQ(Port("back1"), "59779") << "an empty setting counts as none";
  cfg.Set("service.dwp.port", "9779");
  EXPECT_EQ(Port("back1"), "9779");
  cfg.Set("caldb.dwp.server.back1.port", "9800");
  EXPECT_EQ(Port("back1"), "9800");
  EXPECT_EQ(Port("back2"), "9779");

  char* port = nullptr;
  EXPECT_EQ(cal_get_default_dwp_port(&port), 0);
  EXPECT_STREQ(port, "9779");
  EXPECT_EQ(cal_get_dwp_port_number("back1", &port), CAL_DWP_E_INVALIDARG) << "*port not NULL";
  cal_free_dwp_ppstring(&port);
  EXPECT_EQ(cal_get_dwp_port_number(nullptr, &port), CAL_DWP_E_INVALIDARG);
  EXPECT_EQ(cal_get_dwp_port_number("back1", nullptr), CAL_DWP_E_INVALIDARG);
  EXPECT_EQ(cal_free_dwp_ppstring(nullptr), 0);
}

struct UrlCase {
  const char* name;
  const char* text;
  int type;
  const char* host;
  const char* value;
  const char* simple;     // cal_simple_val
  const char* qualified;  // cal_simple_url_qualify_string
};

void CheckUrl(const UrlCase& c) {
  SCOPED_TRACE(c.name);
  cal_simple_url* url = cal_simple_url_from_string(c.text);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->type, c.type);
  EXPECT_EQ(Take(url->host ? strdup(url->host) : nullptr), c.host ? c.host : "<null>");
  EXPECT_EQ(Take(url->value ? strdup(url->value) : nullptr), c.value ? c.value : "<null>");
  const char* sv = cal_simple_val(url);
  EXPECT_EQ(std::string(sv ? sv : "<null>"), c.simple ? c.simple : "<null>");
  char* q = nullptr;
  EXPECT_EQ(cal_simple_url_qualify_string(url, &q), 0);
  EXPECT_EQ(Take(q), c.qualified);
  cal_simple_url_Free(&url);
}

TEST(SimpleUrl, ParseAndQualifyWithDefaults) {
  Config cfg;
  const UrlCase cases[] = {
      {"bare name", "jo", 0, "localhost", "jo", "jo", "ovk://localhost/uid=jo"},
      {"name with at sign", "jo@h", 0, "h", "jo", "jo", "ovk://h/uid=jo"},
      {"name with blank", "Jo Smith", 0, "localhost", "Jo Smith", "Jo Smith",
       "ovk://localhost/uid=Jo Smith"},
      {"mailto upper case", "MAILTO:x", 4, nullptr, "x", "x", "mailto:x"},
      {"mailto alone", "mailto:", 4, nullptr, nullptr, nullptr, "mailto:"},
      {"resource", "res://room1", 3, nullptr, "room1", "room1", "ovk:///res=room1"},
      {"calid url", "ovk://srv/calid=a:b", 11, "srv", "calid=a:b", "a:b", "ovk://srv/calid=a:b"},
      {"uid url keeps one prefix", "ovk://srv/uid=jo", 0, "srv", "uid=jo", "jo", "ovk://srv/uid=jo"},
      {"group url", "OVK://srv/GID=staff", 2, "srv", "GID=staff", "staff", "ovk://srv/gid=staff"},
      {"other scheme", "x://srv/page", 6, "srv", "page", "page", "other://srv/page"},
      {"ovk without kind", "ovk://srv/nothing", 6, "srv", "nothing", "nothing",
       "other://srv/nothing"},
      {"no host part", "ovk://uid=jo", 0, "localhost", "uid=jo", "jo", "ovk://localhost/uid=jo"},
      {"empty host", "ovk:///cn=Jo", 1, "localhost", "cn=Jo", "Jo", "ovk://localhost/cn=Jo"},
      {"nothing after slash", "ovk://srv/", 6, "srv", nullptr, nullptr, "other://srv"},
      {"mail kind", "ovk://srv/mail=jo@x", 10, "srv", "mail=jo@x", "jo@x", ""},
      {"equal sign in a bare name", "a=b", 0, "localhost", "a=b", "a=b", "ovk://localhost/uid=a=b"},
  };
  for (const auto& c : cases) CheckUrl(c);
  EXPECT_EQ(cal_simple_url_from_string(""), nullptr);
  EXPECT_EQ(cal_simple_url_from_string(nullptr), nullptr);
}

TEST(SimpleUrl, ConfiguredKindsOfUnqualifiedNames) {
  Config cfg;
  cfg.Set("calstore.unqualifiedattendee.fmt2.type", "mailto");
  cfg.Set("calstore.unqualifiedattendee.fmt3.type", "CN");
  cfg.Set("calstore.unqualifiedattendee.fmt1.type", "gid");
  CheckUrl({"at sign as mailto", "jo@h", 4, nullptr, "jo@h", "jo@h", "mailto:jo@h"});
  CheckUrl({"blank as cn", "Jo Smith", 1, "localhost", "Jo Smith", "Jo Smith",
            "ovk://localhost/cn=Jo Smith"});
  CheckUrl({"bare as gid", "staff", 2, "localhost", "staff", "staff", "ovk://localhost/gid=staff"});
  EXPECT_EQ(cal_simple_url_IsEmailAttendee("jo@h"), 1);
  cfg.Set("calstore.unqualifiedattendee.fmt2.type", "bogus");
  CheckUrl({"unknown kind", "jo@h", 6, "h", "jo", "jo", "other://h/jo"});
}

TEST(SimpleUrl, KindNamesAndSchemes) {
  const struct {
    const char* name;
    int type;
  } prefs[] = {{"uid", 0},    {"CN", 1},           {"gid", 2},   {"res", 3},
               {"MailTo", 4}, {"cap", 5},          {"memberurl", 7}, {"uniquemember", 8},
               {"mail", 10},  {"calid", 11},       {"", 6},      {nullptr, 6},
               {"uidx", 6}};
  for (const auto& p : prefs) {
    SCOPED_TRACE(p.name ? p.name : "NULL");
    EXPECT_EQ(getSimpURLTypeFromPref(p.name), p.type);
  }
  EXPECT_EQ(getSimpURLType("ovk", "memberurl=ldap:///x"), 7);
  EXPECT_EQ(getSimpURLType("ovk", "UniqueMember=uid=jo"), 8);
  EXPECT_EQ(getSimpURLType("ovk", "res=room"), 3);
  EXPECT_EQ(getSimpURLType("http", "uid=jo"), 6);
  EXPECT_EQ(getSimpURLType("ovk", nullptr), 6);
}

TEST(SimpleUrl, RecordsQualifyHelpersAndLists) {
  Config cfg;
  cal_simple_url* url = cal_simple_url_with_param_NEW(5, "cap.example", "jo");
  char* q = nullptr;
  EXPECT_EQ(cal_simple_url_qualify_string(url, &q), 0);
  EXPECT_EQ(Take(q), "cap://cap.example/jo");
  url->type = 4;
  EXPECT_EQ(cal_simple_url_qualify_string(url, &q), 0);
  EXPECT_EQ(Take(q), "mailto:jo@cap.example");
  EXPECT_EQ(cal_simple_url_qualify_string(url, nullptr), 1);
  EXPECT_EQ(cal_simple_url_qualify_string(nullptr, &q), 1);
  EXPECT_EQ(cal_simple_url_Free(&url), 0);
  EXPECT_EQ(cal_simple_url_Free(&url), 2);
  EXPECT_EQ(cal_simple_url_Free(nullptr), 1);

  EXPECT_EQ(qualify_string("jo", &q), 0);
  EXPECT_EQ(Take(q), "ovk://localhost/uid=jo");
  EXPECT_EQ(qualify_string_as_group_only("jo@h", &q), 0);
  EXPECT_EQ(Take(q), "ovk://h/gid=jo");
  q = reinterpret_cast<char*>(1);
  EXPECT_EQ(qualify_string("", &q), 1);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(qualify_string("jo", nullptr), 1);

  array_t* texts = layertest::Strings({"jo", "", "mailto:ann@x"});
  array_t* out = nullptr;
  EXPECT_EQ(qualify_string_list(texts, &out), 0);
  ASSERT_EQ(array_count(out), 2u);
  EXPECT_STREQ(strarray_elementat(out, 0), "ovk://localhost/uid=jo");
  EXPECT_STREQ(strarray_elementat(out, 1), "mailto:ann@x");
  strarray_free_and_destroy(&out);
  strarray_free_and_destroy(&texts);
  EXPECT_EQ(qualify_string_list(nullptr, &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(qualify_string_list(nullptr, nullptr), 1);

  array_t* urls = array_new();
  array_append(urls, cal_simple_url_from_string("jo"));
  array_append(urls, cal_simple_url_from_string("res://r"));
  EXPECT_EQ(cal_simple_url_FreeList(&urls), 0);
  EXPECT_EQ(urls, nullptr);
  EXPECT_EQ(cal_simple_url_FreeList(&urls), 2);
}

}  // namespace
