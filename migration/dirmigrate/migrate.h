// The converter's program-wide state and its steps.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dirmigrate {

struct ShadowRecord {
  std::string user;  // at most 15 characters
  std::string hash;  // exactly 13 characters
};

struct AliasRecord {
  bool seen = false;
  bool resolved = false;
  std::string name;
  std::string value;
};

struct Options {
  std::string passwd = "/etc/passwd";
  std::string shadow = "/etc/shadow";
  std::string aliases = "/etc/aliases";
  std::string baseDN;
  bool haveBaseDN = false;
  std::vector<std::string> domains;
  std::string domainForHostCompletion;
  std::string mailHost;
  bool forceMailHost = false;
  bool useUidForDN = false;
  bool mailboxDelivery = true;
  bool migrateDotForward = true;
  int doForwardingAliases = 0;
  int doGroups = 0;
  bool fwdPerson = false;
  bool debug = false;
  std::vector<std::string> attributes;
};

struct State {
  Options opt;
  std::vector<ShadowRecord> shadow;
  std::vector<AliasRecord> aliases;
  int countUsers = 0;
  int countForwardingAliases = 0;
  int countGroups = 0;
  FILE* out = stdout;
  FILE* err = stderr;
};

// "skipped: <path>: <line>", with a newline unless the line ends with one.
void ReportSkipped(State& s, const std::string& path, const std::string& line);
void Warning(State& s, const char* text, const std::string& user);

bool AddShadow(State& s, const std::string& line);
bool AddAlias(State& s, const std::string& line);
// One passwd line; false when it gives no entry.
bool AcctToLdif(State& s, const std::string& line);
// A forwarding-only (group false) or group entry for one alias; true when one was
// written.
bool DoFwdOrGrp(State& s, const AliasRecord& alias, bool group);

std::string GcosToFullName(const std::string& gcos, const std::string& user);
std::string FullNameToSurname(const std::string& fullname);
bool Suffix(const std::string& word);

}  // namespace dirmigrate
