// Where a calendar lives: the calendar lookup's qualified id, whether its host is this
// server, the line of a calendar whose server cannot be reached, and the reaction to a
// stale entry of the lookup cache.

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "caldb.h"
#include "calprops.h"
#include "cldcache.h"
#include "compstore.h"
#include "config.h"
#include "torvo_host.h"

// These functions decide whether a calendar is served here or by another server.
// caldb_pvt_RemoteOp asks the lookup functions for the qualified id, and caldb_pvt_isLocalUrl
// compares its host with the environment's host name, giving 1 for here, 0 for another server and
// -1 for a host that does not resolve. caldb_pvt_RemoteOp turns these into 0, 1 and an error code.
// After certain errors caldb_pvt_Rehash drops the cached entry and repeats the lookup to see
// whether the answer changed.
extern "C" int caldb_pvt_isLocalUrl(DB_SUBSYSTEM* r, const char* qualified) {
  if (r == nullptr) r = gpCalDB;
  if (qualified == nullptr || strncmp(qualified, "dwp://", 6) != 0) return 1;
  const char* h = qualified + 6;
  size_t n = strcspn(h, ":/");
  // Without a port or a path after the host, the text is taken as local and no name is resolved.
  if (h[n] == '\0') return 1;
  char host[1025];
  if (n >= sizeof host) n = sizeof host - 1;
  memcpy(host, h, n);
  host[n] = '\0';
  torvo_hostbuf buffer;
  struct hostent* entry = torvo_gethostbyname(host, &buffer);
  if (entry == nullptr || entry->h_name == nullptr) {
    caldb_Log(3, CALDB_PVT_NAME("isLocalUrl") ": hostname of %s is not resolvable.  Please check that hostname is correct and that hostname resolver is correct.\n",
              host);
    return -1;
  }
  // The whole canonical name must be this server's: "cal10" is not "cal1".
  if (r == nullptr || r->psHostName == nullptr) return 1;
  // The resolver's canonical name is compared, not the name in the URL, so an alias of this server
  // also counts as local.
  return strcasecmp(entry->h_name, r->psHostName) == 0 ? 1 : 0;
}

// Returns 1 for a calendar on another server, 0 for one handled here, else an error code.
// *qualified is a copy that the caller releases with free; it can be set along with an error code.
extern "C" int caldb_pvt_RemoteOp(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, char** qualified) {
  if (qualified != nullptr) *qualified = nullptr;
  if (r == nullptr) r = gpCalDB;
  // Without lookup functions every calendar is handled here.
  if (r == nullptr || r->pCldFuncs == nullptr || cal == nullptr) return 0;
  // A calendar without id cannot be looked up: no server can be named for it.
  if (cal->calid == nullptr) return CALDB_ERR_NO_SERVER;
  CLFuncs* t = r->pCldFuncs;
  char* q = nullptr;
  int err = 0;
  t->qualifycalid(t, cal->calid, &q, &err);
  int rc = 0;
  if (err != 0) {
    rc = CALDB_ERR_NO_SERVER;
  } else {
    int local = caldb_pvt_isLocalUrl(r, q);
    rc = local == 0 ? 1 : (local < 0 ? CALDB_ERR_UNRESOLVABLE : 0);
    if (qualified != nullptr && q != nullptr) {
      *qualified = strdup(q);
      // A failed copy is an error only for a remote calendar, whose server the caller could not
      // name; a local one goes on.
      if (*qualified == nullptr && rc == 1) rc = CALDB_ERR_NOMEM;
    }
  }
  // The text came from the lookup functions and goes back through them, also after an error. A
  // separate error variable keeps a failure here out of rc.
  if (q != nullptr) {
    int ferr = 0;
    t->freecalid(t, &q, &ferr);
  }
  return rc;
}

extern "C" int caldb_pvt_RemoteUnreachable(const char* client_op, const char* qualified) {
  // The host runs from after "dwp://" to the port or the calendar id.
  char host[1024] = "";
  int port = 0;
  if (qualified != nullptr && strncmp(qualified, "dwp://", 6) == 0) {
    const char* h = qualified + 6;
    size_t n = strcspn(h, ":/");
    if (n >= sizeof host) n = sizeof host - 1;
    memcpy(host, h, n);
    host[n] = '\0';
    // atoi stops at the slash, so "cal1:9000/x" gives 9000; without a port the line shows 0.
    if (h[n] == ':') port = atoi(h + n + 1);
  }
  caldb_Log(3, "%s: ctx for host:%s and port:%d is NULL.\n", client_op, host, port);
  return CALDB_ERR_NO_POOL;
}

// Returns 1 when the new lookup differs from the qualified id given, and 0 when it agrees or no
// rehash is made.
extern "C" int caldb_pvt_Rehash(int result, DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                const char* qualified, char** ldap_qualified, int) {
  if (r == nullptr) r = gpCalDB;
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("Rehash"));
  config_cache* c = config_getdefaultcache();
  if (strcasecmp(config_get_string(c, "caldb.cld.type", "local"), "directory") != 0 ||
      !config_get_switch(c, "caldb.cld.cache.enable", 0) || !CldCacheRehashableError(result) ||
      cal == nullptr) {
    return 0;
  }
  int err = 0;
  CldCacheDelData(cal->calid, &err);
  // This one code lets the rehash go on; any other error ends it before the lookup.
  if (err != 0 && err != -10001) {
    caldb_Log(3, CALDB_PVT_NAME("Rehash") ": CldCacheDelData() reported an error: %d for calid: %s", err,
              zrledger::OrNull(cal->calid));
    return 0;
  }
  char* fresh = nullptr;
  caldb_pvt_RemoteOp(r, cal, &fresh);
  // The caller's old text is freed and replaced before the comparison below, so qualified must not
  // point to that same text.
  if (ldap_qualified != nullptr) {
    free(*ldap_qualified);
    *ldap_qualified = fresh;
  }
  if (qualified == nullptr && fresh == nullptr) return 0;
  if (qualified != nullptr && fresh != nullptr && strcasecmp(qualified, fresh) == 0) {
    caldb_Log(7, CALDB_PVT_NAME("Rehash") ": No rehash (cache = ldap values): psQualified = %s.\n",
              qualified);
    if (ldap_qualified == nullptr) free(fresh);
    return 0;
  }
  caldb_Log(7, CALDB_PVT_NAME("Rehash") ": Rehash (cache vs. ldap values): psQualified = %s, *ppsLDAPQualified = %s.\n",
            zrledger::OrNull(qualified), zrledger::OrNull(fresh));
  // Nobody took the new text over, so it is released here.
  if (ldap_qualified == nullptr) free(fresh);
  return 1;
}
