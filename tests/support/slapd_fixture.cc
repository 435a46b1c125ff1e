#include "slapd_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <map>
#include <sstream>

namespace ovktest {

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlappasswd = "/usr/sbin/slappasswd";
constexpr const char* kSchemaDir = "/etc/ldap/schema";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string RandomPassword() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string pw;
  for (int i = 0; i < 20; ++i) pw += kChars[gen() % (sizeof kChars - 1)];
  return pw;
}

// Percent-encodes all but the unreserved characters (a socket path in an ldapi URL).
std::string UrlEncode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Tail(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// Servers of this process, stopped at exit when no destructor ran.
std::mutex g_servers_mu;
std::map<pid_t, std::string> g_servers;  // pid, directory
pid_t g_servers_owner = 0;

void StopAtExit() {
  std::lock_guard<std::mutex> lk(g_servers_mu);
  if (getpid() != g_servers_owner) return;  // a forked child stops nothing of its parent's
  for (auto& [pid, dir] : g_servers) kill(pid, SIGTERM);
  for (auto& [pid, dir] : g_servers) {
    waitpid(pid, nullptr, 0);
    if (!getenv("OVK_KEEP_TMP")) RemoveTree(dir);
  }
  g_servers.clear();
}

void Register(pid_t pid, const std::string& dir) {
  std::lock_guard<std::mutex> lk(g_servers_mu);
  if (g_servers_owner != getpid()) {
    g_servers_owner = getpid();
    g_servers.clear();
    atexit(StopAtExit);
  }
  g_servers[pid] = dir;
}

void Unregister(pid_t pid) {
  std::lock_guard<std::mutex> lk(g_servers_mu);
  g_servers.erase(pid);
}

// Starts argv with the log as standard output and error and no other descriptor, so
// that nothing (a death test's pipe) is held open by the server.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(cwd.c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  close_range(3, ~0U, 0);
  signal(SIGPIPE, SIG_DFL);
  execv(args[0], args.data());
  _exit(127);
}

bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

std::string SampleLdif(const std::string& bob_hash) {
  std::ostringstream l;
  l << R"(dn: o=orvalen
objectClass: top
objectClass: organization
o: orvalen

dn: ou=People,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: People

dn: uid=alice,ou=People,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
objectClass: ovkCalendarUser
uid: alice
cn: Alice Archer
sn: Archer
givenName: Alice
mail: alice@orvalen.test
preferredLanguage: en
userPassword: alicepw
ovkCalendar: alice
ovkCalendarOwned: alice$Alice Archer
ovkSubscribed: alice$Alice Archer
ovkStatus: active
inetUserStatus: active

dn: uid=bob,ou=People,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
objectClass: ovkCalendarUser
uid: bob
cn: Bob Baker
sn: Baker
mail: bob@orvalen.test
userPassword: )"
    << bob_hash << R"(
ovkCalendar: bob
ovkStatus: active

dn: uid=carol,ou=People,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
uid: carol
cn: Carol Cooper
sn: Cooper
mail: carol@orvalen.test
userPassword: carolpw

dn: uid=dave,ou=People,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
objectClass: ovkCalendarUser
uid: dave
cn: Dave Dunn
sn: Dunn
userPassword: davepw
ovkCalendar: dave
ovkStatus: deleted
inetUserStatus: deleted

dn: uid=calmaster,ou=People,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
uid: calmaster
cn: Calendar Master
sn: Master
userPassword: calmasterpw

dn: ou=Groups,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: Groups

dn: cn=staff,ou=Groups,o=orvalen
objectClass: top
objectClass: groupOfUniqueNames
cn: staff
uniqueMember: uid=alice,ou=People,o=orvalen
uniqueMember: uid=bob,ou=People,o=orvalen

dn: cn=everyone,ou=Groups,o=orvalen
objectClass: top
objectClass: groupOfURLs
cn: everyone
memberURL: ldap:///ou=People,o=orvalen??sub?(objectClass=ovkCalendarUser)

dn: ou=Resources,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: Resources

dn: cn=room1,ou=Resources,o=orvalen
objectClass: top
objectClass: inetResource
objectClass: ovkCalendarResource
cn: room1
mail: room1@orvalen.test
ovkCalendar: room1
ovkCapacity: 12
ovkStatus: active

dn: o=internet,o=orvalen
objectClass: top
objectClass: organization
o: internet

dn: dc=example,o=internet,o=orvalen
objectClass: top
objectClass: domain
dc: example

dn: dc=east,dc=example,o=internet,o=orvalen
objectClass: top
objectClass: domain
objectClass: inetDomain
objectClass: qzManagedDomain
objectClass: inetDomainAuthInfo
objectClass: ovkCalendarDomain
dc: east
inetDomainBaseDN: o=east.example,o=orvalen
inetDomainStatus: active
ovkStatus: active
ovkAllowRights: 3
ovkAnonymousLogin: yes
ovkDomainNames: west.example
ovkExtendedDomainPrefs: calmasterUid=  calmaster@east.example
ovkExtendedDomainPrefs: domainAccess=@@d^a^r^g
ovkExtendedDomainPrefs: language=fr

dn: dc=west,dc=example,o=internet,o=orvalen
objectClass: top
objectClass: domain
objectClass: inetDomain
dc: west
inetDomainBaseDN: o=west.example,o=orvalen
inetDomainStatus: active

dn: o=east.example,o=orvalen
objectClass: top
objectClass: organization
o: east.example

dn: ou=People,o=east.example,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: People

dn: uid=alice,ou=People,o=east.example,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
objectClass: ovkCalendarUser
uid: alice
cn: Alice East
sn: East
userPassword: alicepw
ovkCalendar: alice@east.example
ovkStatus: active

dn: ou=Groups,o=east.example,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: Groups

dn: o=west.example,o=orvalen
objectClass: top
objectClass: organization
o: west.example

dn: ou=People,o=west.example,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: People

dn: uid=erin,ou=People,o=west.example,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
uid: erin
cn: Erin West
sn: West
userPassword: erinpw

dn: o=hosting,o=orvalen
objectClass: top
objectClass: organization
o: hosting

dn: o=north.example,o=hosting,o=orvalen
objectClass: top
objectClass: organization
objectClass: inetDomainAuthInfo
objectClass: vornIsManagedOrganization
objectClass: vornNameSpace
objectClass: vornManagedOrganization
objectClass: ovkCalendarDomain
o: north.example
vornPreferredDomain: north.example
vornNameSpaceUniqueAttrs: uid
inetDomainStatus: active
ovkStatus: active
ovkTimezone: Europe/Oslo
ovkAllowRights: 1

dn: ou=People,o=north.example,o=hosting,o=orvalen
objectClass: top
objectClass: organizationalUnit
ou: People

dn: uid=nina,ou=People,o=north.example,o=hosting,o=orvalen
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: ovkCalendarUser
uid: nina
cn: Nina North
sn: North
userPassword: ninapw
ovkCalendar: nina@north.example

dn: o=south.example,o=hosting,o=orvalen
objectClass: top
objectClass: organization
objectClass: vornManagedOrganization
o: south.example
vornPreferredDomain: south.example
)";
  return l.str();
}

}  // namespace

Slapd::Slapd(bool load_sample, const std::string& access,
             const std::vector<std::string>& extra_schema)
    : tmp_("ovkslapd") {
  root_pw_ = RandomPassword();
  std::string schema = std::string(OVK_SOURCE_DIR) + "/core/auth/schema/ovk.schema";
  if (!FileExists(kSlapd)) {
    error_ = "slapd is not installed";
    return;
  }
  if (!FileExists(schema)) {
    error_ = "schema file missing: " + schema;
    return;
  }
  mkdir(tmp_.file("db").c_str(), 0700);
  WriteFile(tmp_.file("rootpw"), root_pw_, 0600);
  std::ostringstream conf;
  conf << "include " << kSchemaDir << "/core.schema\n"
       << "include " << kSchemaDir << "/cosine.schema\n"
       << "include " << kSchemaDir << "/inetorgperson.schema\n"
       << "include " << kSchemaDir << "/nis.schema\n"
       << "include " << kSchemaDir << "/dyngroup.schema\n"
       << "include " << schema << "\n";
  for (const std::string& extra : extra_schema) conf << "include " << extra << "\n";
  conf
       << "modulepath /usr/lib/ldap\n"
       << "moduleload back_mdb\n"
       << "pidfile " << tmp_.file("slapd.pid") << "\n"
       << "argsfile " << tmp_.file("slapd.args") << "\n"
       << "database mdb\n"
       << "maxsize 16777216\n"
       << "suffix \"" << kSuffix << "\"\n"
       << "rootdn \"" << kRootDn << "\"\n"
       << "rootpw " << root_pw_ << "\n"
       << "directory " << tmp_.file("db") << "\n"
       << access
       // The server's own operation counts (Searches).
       << "database monitor\n";
  WriteFile(tmp_.file("slapd.conf"), conf.str(), 0600);

  if (!Launch()) return;
  if (!load_sample) return;

  std::string hash;
  if (RunShell(std::string(kSlappasswd) + " -h '{SSHA}' -s bobpw", &hash) != 0 ||
      hash.rfind("{SSHA}", 0) != 0) {
    error_ = "slappasswd failed: " + hash;
    return;
  }
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  std::string out;
  if (Add(SampleLdif(hash), &out) != 0) error_ = "loading the sample directory failed: " + out;
}

Slapd::~Slapd() { Stop(); }

std::string Slapd::uri() const {
  return "ldap://" + std::string(kHost) + ":" + std::to_string(port_) + "/";
}

std::string Slapd::ldapi_uri() const { return "ldapi://" + UrlEncode(tmp_.file("ldapi")) + "/"; }

bool Slapd::BindsAsRoot(const std::string& uri) {
  std::string cmd = "/usr/bin/ldapwhoami -x -o nettimeout=5 -H " + Quote(uri) + " -D " +
                    Quote(kRootDn) + " -y " + Quote(tmp_.file("rootpw"));
  return RunShell(cmd + " >/dev/null") == 0;
}

bool Slapd::Launch() {
  // The port is free when asked for but may be taken before slapd binds it, by another
  // test's slapd among others; slapd then exits. The server is ours once our root
  // password binds over the socket in our own directory (slapd has then bound every
  // listener) and, through the port, too.
  std::string log = tmp_.file("slapd.log");
  unlink(tmp_.file("ldapi").c_str());  // a killed server leaves its socket behind
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (port_ < 0 || attempt > 0) port_ = FreeLoopbackPort();
    pid_ = Spawn(
        {kSlapd, "-h", ldapi_uri() + " " + uri(), "-f", tmp_.file("slapd.conf"), "-d", "0"},
        tmp_.path(), log);
    if (pid_ < 0) {
      error_ = "fork failed";
      return false;
    }
    Register(pid_, tmp_.path());
    bool exited = false;
    bool up = WaitUntil(
        [&] {
          if (!Running(pid_)) return exited = true;
          return FileExists(tmp_.file("ldapi")) && BindsAsRoot(ldapi_uri());
        },
        std::chrono::seconds(10));
    if (up && !exited && BindsAsRoot(uri())) {
      error_.clear();
      return true;
    }
    if (!exited) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    Unregister(pid_);
    pid_ = -1;
    unlink(tmp_.file("ldapi").c_str());
    error_ = "slapd did not start on port " + std::to_string(port_) + ": " +
             Tail(ReadFile(log), 2000);
  }
  return false;
}

bool Slapd::Stop() {
  if (pid_ < 0) return true;
  kill(pid_, SIGTERM);
  bool ended = WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) != 0; },
                         std::chrono::seconds(10));
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Unregister(pid_);
  pid_ = -1;
  return ended;
}

bool Slapd::Start() {
  if (pid_ > 0) return true;
  return Launch();
}

int Slapd::RunTool(const std::string& tool, const std::string& ldif, std::string* output) {
  static int counter = 0;
  std::string file = tmp_.file("input" + std::to_string(++counter) + ".ldif");
  WriteFile(file, ldif, 0600);
  std::string cmd = "/usr/bin/" + tool + " -x -H " + Quote(ldapi_uri()) + " -D " +
                    Quote(kRootDn) + " -y " + Quote(tmp_.file("rootpw")) + " -f " + Quote(file);
  int rc = RunShell(cmd, output);
  unlink(file.c_str());
  return rc;
}

int Slapd::Add(const std::string& ldif, std::string* output) { return RunTool("ldapadd", ldif, output); }

int Slapd::Modify(const std::string& ldif, std::string* output) {
  return RunTool("ldapmodify", ldif, output);
}

std::string Slapd::Search(const std::string& base, const std::string& filter,
                          const std::string& scope, const std::string& attrs) {
  std::string cmd = "/usr/bin/ldapsearch -LLL -o ldif-wrap=no -x -H " + Quote(ldapi_uri()) +
                    " -D " + Quote(kRootDn) + " -y " + Quote(tmp_.file("rootpw")) +
                    " -s " + Quote(scope) + " -b " + Quote(base) + " " + Quote(filter) + " " + attrs;
  std::string out;
  int rc = RunShell(cmd, &out);
  if (rc != 0) return rc == 32 ? "" : "error " + std::to_string(rc) + ": " + out;
  return out;
}

long Slapd::Searches() {
  std::string out = Search("cn=Search,cn=Operations,cn=Monitor", "(objectClass=*)", "base",
                           "monitorOpCompleted");
  const std::string key = "monitorOpCompleted: ";
  size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size());
}

bool Slapd::Exists(const std::string& dn) {
  std::string out = Search(dn, "(objectClass=*)", "base", "1.1");
  return out.rfind("dn:", 0) == 0;
}

}  // namespace ovktest
