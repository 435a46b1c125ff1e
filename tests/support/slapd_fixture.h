// A private slapd for directory tests: its own configuration, schema files, mdb
// database, a Unix socket in its own directory and a port on 127.0.0.1, optionally
// loaded with a small sample directory. It counts as started only when the root DN
// binds with this server's own password both over the socket and through the port,
// so a test never meets another test's server on a port that was taken meanwhile.
// The fixture's own tools (Add, Modify, Search) use the socket.
// The server is started in the constructor and stopped by its pid in the destructor,
// or at exit when the process ends without destructors (a death test's child); it
// inherits no descriptor but its log. A system slapd is never touched.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace ovktest {

// The sample directory (load_sample):
//
//   o=orvalen                                 suffix; user/group base of the default domain
//     ou=People: alice (clear password "alicepw"), bob (hashed {SSHA} "bobpw"),
//                carol (no calendar class, "carolpw"), dave (deleted: ovkStatus and
//                inetUserStatus "deleted"), calmaster ("calmasterpw")
//     ou=Groups: staff (static, groupOfUniqueNames: alice, bob),
//                everyone (dynamic, groupOfURLs over the calendar users of ou=People)
//     ou=Resources: room1 (inetResource + ovkCalendarResource, calendar "room1")
//     o=internet                              DC tree root (schema 1)
//       dc=example
//         dc=east   east.example: calendar domain, namespace o=east.example,o=orvalen,
//                   ovkAllowRights "3", extended preferences calmasterUid (with blanks),
//                   domainAccess and language, search domain west.example,
//                   anonymous login "yes"; user alice under ou=People of its namespace
//         dc=west   west.example: no calendar class, namespace o=west.example,o=orvalen;
//                   user erin
//     o=east.example, o=west.example          the schema 1 namespaces (People, Groups)
//     o=hosting                               organisation root (schema 2)
//       o=north.example   north.example: calendar domain, time zone "Europe/Oslo",
//                         ovkAllowRights "1"; user nina
//       o=south.example   south.example: no calendar class
class Slapd {
 public:
  static constexpr const char* kHost = "127.0.0.1";
  static constexpr const char* kSuffix = "o=orvalen";
  static constexpr const char* kRootDn = "cn=admin,o=orvalen";
  static constexpr const char* kDcRoot = "o=internet,o=orvalen";
  static constexpr const char* kSchema2Root = "o=hosting,o=orvalen";
  static constexpr const char* kPeople = "ou=People,o=orvalen";

  // access: slapd "access" directives of the database, in order (none: slapd's
  // default, everybody reads everything and only the root DN writes).
  // extra_schema: further schema files, included after the project's own.
  explicit Slapd(bool load_sample = true, const std::string& access = "",
                 const std::vector<std::string>& extra_schema = {});
  ~Slapd();
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  // Empty when the server runs (and the sample loaded); else what went wrong.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  int port() const { return port_; }
  // ldap://127.0.0.1:<port>/
  std::string uri() const;
  // ldapi:// URL of the server's socket in dir().
  std::string ldapi_uri() const;
  // The root DN's password, made up for this server.
  const std::string& root_pw() const { return root_pw_; }
  const std::string& dir() const { return tmp_.path(); }

  // Stops the server (SIGTERM, then SIGKILL) and waits for it; the data stays.
  bool Stop();
  // Starts it again on the same data and port (another when that was taken meanwhile).
  bool Start();
  bool running() const { return pid_ > 0; }

  // ldapadd / ldapmodify as the root DN; returns the tool's exit code.
  int Add(const std::string& ldif, std::string* output = nullptr);
  int Modify(const std::string& ldif, std::string* output = nullptr);
  // ldapsearch -LLL as the root DN; the LDIF text, or empty when nothing matched.
  std::string Search(const std::string& base, const std::string& filter = "(objectClass=*)",
                     const std::string& scope = "sub", const std::string& attrs = "");
  bool Exists(const std::string& dn);
  // The search operations the server has completed so far (each call adds its own to
  // the next); -1 when they cannot be read.
  long Searches();

 private:
  bool Launch();
  bool BindsAsRoot(const std::string& uri);
  int RunTool(const std::string& tool, const std::string& ldif, std::string* output);

  TempDir tmp_;
  std::string error_;
  std::string root_pw_;
  int port_ = -1;
  pid_t pid_ = -1;
};

}  // namespace ovktest
