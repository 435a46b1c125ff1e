// dirmigrate: Unix passwd, shadow, aliases and ~/.forward files to LDIF on standard
// output; progress, skipped lines and counts on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "configmsg.h"
#include "glossa.h"
#include "migrate.h"

namespace {

using dirmigrate::State;

constexpr int kLinePiece = 9999;

const char kUsage[] =
    "\n"
    "dirmigrate: usage:\n"
    "    dirmigrate [options] > file.ldif\n"
    "    (-b and -d options are required)\n"
    "options:\n"
    "    -p file    passwd file (default: /etc/passwd)\n"
    "    -s file    shadow file (default: /etc/shadow; /dev/null means 'none')\n"
    "    -a file    aliases file (default: /etc/aliases; /dev/null means 'none')\n"
    "    -b dn      base DN to use in each DN constructed (\"\" means 'none')\n"
    "    -d domain  address completion domain; users will be given email\n"
    "               addresses of the form username@domain; -d can be used\n"
    "               multiple times to produce multiple addresses for each user\n"
    "               (the first one appears as the 'mail' attribute, the others\n"
    "               appear as 'mailAlternateAddress' attributes)\n"
    "    -D domain  host completion domain, i.e., 'host' becomes 'host.domain'\n"
    "               (default: the first -d option value)\n"
    "    -h host    mailHost value to use for each user when none is derivable\n"
    "               from aliases file (default: rely on aliases file)\n"
    "    -H host    alternative to -h, forces all users' mailHost to this value,\n"
    "               not overridable by aliases file\n"
    "    -v string  attribute of the form 'attr: value' to include with each\n"
    "               LDAP user entry constructed; use %s (up to 4) for username\n"
    "    -m         turn off automatic inclusion of 'maildeliveryoption: mailbox'\n"
    "    -n         turn off automatic migration of users' .forward info\n"
    "    -u         use uid for creating a DN for a user entry (default: cn)\n"
    "    -f         for unresolved single-target aliases from aliases file,\n"
    "               create forwarding-only entries in LDAP\n"
    "    -F         for all unresolved aliases from aliases file,\n"
    "               create forwarding-only entries in LDAP\n"
    "    -g         for unresolved multi-target aliases from aliases file,\n"
    "               create group entries in LDAP\n"
    "    -G         for all unresolved aliases from aliases file,\n"
    "               create group entries in LDAP\n"
    "    -o         represent each forwarding-only entry as an organizational person\n"
    "    -z         debugging mode\n";

[[noreturn]] void Fail(const char* text, const std::string& detail) {
  std::fprintf(stderr, "\ndirmigrate: error: %s %s\n", text, detail.c_str());
  std::fputs("For usage info, type dirmigrate with no arguments.\n", stderr);
  std::exit(1);
}

bool DomainOk(const char* d) {
  const char* dot = std::strchr(d, '.');
  return dot != nullptr && dot != d && dot[1] != '\0';
}

// Lines of a file in pieces of at most 9999 characters; neither blank nor comment
// lines go to take, which returns false for a line it cannot use.
template <class Take>
void ForEachLine(State& s, const std::string& path, const char* error, Take take) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) Fail(error, path);
  char buf[kLinePiece + 1];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n' || *p == '\r' || *p == '\0' || *p == '#') continue;
    std::string line = buf;
    if (!take(line)) dirmigrate::ReportSkipped(s, path, line);
  }
  std::fclose(f);
}

// The LDIF carries password hashes: never readable by others.
void ProtectOutput() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
    fchmod(STDOUT_FILENO, 0600);
}

void ParseOptions(State& s, int argc, char** argv) {
  auto& o = s.opt;
  int c;
  opterr = 0;
  while ((c = getopt(argc, argv, "p:s:a:b:h:H:d:D:v:mnufFgGoz")) != -1) {
    switch (c) {
      case 'p': o.passwd = optarg; break;
      case 's': o.shadow = optarg; break;
      case 'a': o.aliases = optarg; break;
      case 'b': {
        int rc = configmsg_init(nullptr, 0);
        if (rc != 0) {
          std::fputs("Configuration error, see logfile\n", stderr);
          std::exit(rc);
        }
        char* utf8 = DEZ_LocalToUTF8(optarg);
        if (utf8 == nullptr) Fail("out of memory", "");
        o.baseDN = utf8;
        std::free(utf8);
        o.haveBaseDN = true;
        break;
      }
      case 'd':
        if (!DomainOk(optarg)) Fail("domain not of form *.*:", optarg);
        o.domains.push_back(optarg);
        break;
      case 'D':
        if (!DomainOk(optarg)) Fail("domain not of form *.*:", optarg);
        o.domainForHostCompletion = optarg;
        break;
      case 'h': o.mailHost = optarg; break;
      case 'H': o.mailHost = optarg; o.forceMailHost = true; break;
      case 'v':
        if (std::strstr(optarg, ": ") == nullptr) Fail("-v takes 'attr: value' argument", "");
        o.attributes.push_back(optarg);
        break;
      case 'm': o.mailboxDelivery = false; break;
      case 'n': o.migrateDotForward = false; break;
      case 'u': o.useUidForDN = true; break;
      case 'f': o.doForwardingAliases = 1; break;
      case 'F': o.doForwardingAliases = 2; break;
      case 'g': o.doGroups = 1; break;
      case 'G': o.doGroups = 2; break;
      case 'o': o.fwdPerson = true; break;
      case 'z': o.debug = true; break;
      default: Fail("option error", "");
    }
  }
  if (optind < argc) Fail("extraneous argument:", argv[optind]);
  if (!o.haveBaseDN) Fail("-b option is required", "");
  if (o.domains.empty()) Fail("-d option is required", "");
  if (o.doForwardingAliases == 2 && o.doGroups != 0) Fail("-F option not compatible with -g or -G", "");
  if (o.doGroups == 2 && o.doForwardingAliases != 0) Fail("-G option not compatible with -f or -F", "");
  if (o.domainForHostCompletion.empty()) o.domainForHostCompletion = o.domains[0];
}

bool MultiTarget(const std::string& v) {
  return v.find(',') != std::string::npos || v.find(":include:") != std::string::npos;
}

void ReportUnusedAliases(State& s) {
  for (const auto& a : s.aliases)
    if (!a.resolved) dirmigrate::ReportSkipped(s, s.opt.aliases, a.name + " " + a.value + "\n");
}

int Migrate(int argc, char** argv) {
  State s;
  ParseOptions(s, argc, argv);
  ProtectOutput();

  std::fprintf(stderr, "Reading shadow file (%s) ...\n", s.opt.shadow.c_str());
  ForEachLine(s, s.opt.shadow, "unable to open shadow file:",
              [&](const std::string& l) { return dirmigrate::AddShadow(s, l); });
  std::fprintf(stderr, "Reading aliases file (%s) ...\n", s.opt.aliases.c_str());
  ForEachLine(s, s.opt.aliases, "unable to open aliases file:",
              [&](const std::string& l) { return dirmigrate::AddAlias(s, l); });
  if (s.opt.debug) {
    for (const auto& r : s.shadow) std::fprintf(stderr, "shadow (%s)\n", r.user.c_str());
    for (const auto& a : s.aliases)
      std::fprintf(stderr, "alias (%s) (%s)\n", a.name.c_str(), a.value.c_str());
  }
  std::fprintf(stderr, "Processing passwd file (%s) ...\n", s.opt.passwd.c_str());
  ForEachLine(s, s.opt.passwd, "unable to open passwd file:",
              [&](const std::string& l) { return dirmigrate::AcctToLdif(s, l); });

  const struct {
    int mode;
    bool group;
    const char* title;
  } passes[] = {{s.opt.doForwardingAliases, false, "Creating forwarding aliases ...\n"},
                {s.opt.doGroups, true, "Creating groups ...\n"}};
  for (const auto& pass : passes) {
    if (pass.mode == 0) continue;
    std::fputs(pass.title, stderr);
    for (auto& a : s.aliases) {
      if (a.seen) continue;
      if (pass.mode == 1 && MultiTarget(a.value) != pass.group) continue;
      if (dirmigrate::DoFwdOrGrp(s, a, pass.group)) a.seen = a.resolved = true;
    }
  }

  std::fputs("Checking unused aliases ...\n", stderr);
  ReportUnusedAliases(s);
  std::fprintf(stderr, "\nUsers: %d, Forwarding Aliases: %d, Groups: %d\n\n", s.countUsers,
               s.countForwardingAliases, s.countGroups);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    return Migrate(argc, argv);
  } catch (const std::bad_alloc&) {
    Fail("out of memory", "");
  }
}
