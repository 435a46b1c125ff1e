// Files, mapping table, interactive confirmation, host and credential checks, the
// database-in-use test and the DWP host-locality checks.
#include <plhash.h>
#include <prio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "dbut.h"
#include "dbutfiles.h"
#include "internal/context.h"

namespace {

config_cache* Cache() { return config_getdefaultcache(); }

int OpenInto(PRFileDesc** fd, const char* path, PRIntn flags) {
  if (path == nullptr) return 0;
  if (*fd != nullptr) PR_Close(*fd);
  *fd = PR_Open(path, flags, 0644);
  return *fd != nullptr ? 1 : 0;
}

int OpenKeepingPath(PRFileDesc** fd, char** kept, const char* path) {
  if (OpenInto(fd, path, PR_RDWR) == 0) return 0;
  free(*kept);
  *kept = strdup(path);
  return 1;
}

void Unset(PRFileDesc** fd) {
  if (*fd != nullptr) PR_Close(*fd);
  *fd = nullptr;
}

struct ServiceUser {
  const char* service;
  const char* program;
};
// The services that hold the calendar database open.
const ServiceUser kDatabaseUsers[] = {
    {"http", "webfrontd"}, {"dwp", "ledgerd"}, {"admin", "overseerd"}};

}  // namespace

extern "C" {

OVK_EXPORT int zradm_set_error_fd(zradm_handle* z, const char* path) {
  return OpenInto(&z->error_fd, path, PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE);
}
OVK_EXPORT int zradm_set_dryrun_fd(zradm_handle* z, const char* path) {
  return OpenInto(&z->dryrun_fd, path, PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE);
}
OVK_EXPORT int zradm_set_mapping_fd(zradm_handle* z, const char* path) {
  return OpenKeepingPath(&z->mapping_fd, &z->mapping_path, path);
}
OVK_EXPORT int zradm_set_config_fd(zradm_handle* z, const char* path) {
  return OpenKeepingPath(&z->config_fd, &z->config_path, path);
}
OVK_EXPORT PRFileDesc* zradm_get_dryrun_fd(zradm_handle* z) { return z->dryrun_fd; }
OVK_EXPORT void zradm_unset_dryrun_fd(zradm_handle* z) { Unset(&z->dryrun_fd); }
OVK_EXPORT PRFileDesc* zradm_get_mapping_fd(zradm_handle* z) { return z->mapping_fd; }
OVK_EXPORT void zradm_unset_mapping_fd(zradm_handle* z) { Unset(&z->mapping_fd); }
OVK_EXPORT const char* zradm_get_config_filename(zradm_handle* z) { return z->config_path; }

OVK_EXPORT int zradm_update_mapping_information(zradm_handle* z) {
  if (z->mapping_path == nullptr) return 0;
  FILE* f = fopen(z->mapping_path, "r");
  if (f == nullptr) return 0;
  if (zradm_cldvd_create_hashtable(z) == 0) {
    fclose(f);
    return 0;
  }
  char line[1024];
  while (fgets(line, sizeof line, f) != nullptr) {
    line[strcspn(line, "\n")] = '\0';
    char* blank = strchr(line, ' ');
    if (blank == nullptr || blank[1] == '\0') continue;
    *blank = '\0';
    std::string value = std::string(blank + 1) + "$";
    PLHashEntry** hep = PL_HashTableRawLookup(z->mapping, PL_HashString(line), line);
    if (hep != nullptr && *hep != nullptr) {
      free((*hep)->value);
      (*hep)->value = strdup(value.c_str());
    } else {
      PL_HashTableAdd(z->mapping, strdup(line), strdup(value.c_str()));
    }
  }
  fclose(f);
  return 1;
}

OVK_EXPORT const char* zradm_get_dbdir(const char* dir) {
  if (dir != nullptr) return dir;
  const char* home = config_get_string(Cache(), "caldb.berkeleydb.homedir.path", ".");
  if (home == nullptr || strcmp(home, ".") == 0) return nullptr;
  return home;
}

OVK_EXPORT const char* zradm_get_content_type(zradm_handle*, const char* file_name) {
  const char* dot = file_name != nullptr ? strrchr(file_name, '.') : nullptr;
  if (dot == nullptr) return nullptr;
  if (strcasecmp(dot, ".xml") == 0) return "text/xml";
  if (strcasecmp(dot, ".ics") == 0) return "text/calendar";
  return nullptr;
}

OVK_EXPORT const char* zradm_get_default_content_type(void) { return "text/calendar"; }

OVK_EXPORT void zradm_get_input(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  int n = 0;
  if (size >= 2) {
    for (;;) {
      int c = getchar();
      if (c == EOF || c == '\n') break;
      if (c == 8 && n > 0) {
        n--;
        continue;
      }
      buffer[n++] = static_cast<char>(c);
      if (n >= size - 1) break;
    }
  }
  buffer[n] = '\0';
}

OVK_EXPORT int zradm_get_verify_input(void) {
  char answer[80];
  zradm_get_input(answer, sizeof answer);
  return strcasecmp(answer, "y") == 0 || strcasecmp(answer, "yes") == 0 ? 1 : 0;
}

OVK_EXPORT int zradm_get_host_and_port(zradm_handle* z, const char** host, int* port,
                                       int* admin_port) {
  const char* h = zradm_get_remote(z, 2);
  int p = zradm_get_remote_port(z, 2);
  int ap = zradm_get_ovk_port(z, 5);
  if (host != nullptr) *host = h;
  if (port != nullptr) *port = p;
  if (admin_port != nullptr) *admin_port = ap;
  if (h == nullptr || h[0] == '\0') {
    zradm_fprintf(z, z->err, "A host must be specified\n");
    return 0;
  }
  if (p == 0 || ap == 0) {
    zradm_fprintf(z, z->err, "A port must be specified\n");
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_get_admin_and_passwd(zradm_handle* z, const char** user,
                                          const char** password) {
  const char* u = zradm_get_remote_admin(z, 2);
  const char* p = zradm_get_remote_passwd(z, 2);
  if (user != nullptr) *user = u;
  if (password != nullptr) *password = p;
  if (u == nullptr) {
    zradm_fprintf(z, z->err, "A user must be specified\n");
    return 0;
  }
  if (p == nullptr) {
    zradm_fprintf(z, z->err, "A password must be specified\n");
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_check_caldb_open(zradm_handle* z, void* handle, const char* directory) {
  int verbose = z->verbose;
  z->verbose = 0;
  for (const auto& user : kDatabaseUsers) {
    zradm_set_ovk(z, 3, user.service);
    if (zradm_service_stopped(z, -1, 0) == 0) {
      zradm_fprintf(z, z->err, "Calendar database in use by %s\n", user.program);
      z->verbose = verbose;
      return 1;
    }
  }
  z->verbose = verbose;
  if (handle == nullptr) return 0;
  if (dbut_RecoverDB(static_cast<dbut_handle*>(handle), directory, 0) == 0) {
    zradm_verbose_fprintf(z, z->out, "Calendar database is closed\n");
    return 0;
  }
  zradm_fprintf(z, z->err, "Calendar database is opened\n");
  return 1;
}

OVK_EXPORT char* zradm_dwp_get_local_host_name(zradm_handle*) {
  const char* local = config_get_string(Cache(), "local.hostname", nullptr);
  if (local != nullptr) return strdup(local);
  char name[256];
  if (gethostname(name, sizeof name) != 0) return nullptr;
  name[sizeof name - 1] = '\0';
  return strdup(name);
}

OVK_EXPORT int CompareHostWithLocal(zradm_handle* z, const char* host) {
  if (host == nullptr) return 0;
  char* local = zradm_dwp_get_local_host_name(z);
  int same = local != nullptr && strcasecmp(host, local) == 0 ? 1 : 0;
  free(local);
  return same;
}

OVK_EXPORT int zradm_dwp_host_is_local(zradm_handle* z, const char* host) {
  if (z->ldap_cld == 0) return 1;
  return CompareHostWithLocal(z, host);
}

OVK_EXPORT int zradm_dwp_is_db_server(zradm_handle* z) {
  switch (z->dwp_mode) {
    case 0: return 1;
    case 1: return 0;
    default: {
      const char* local = config_get_string(Cache(), "local.hostname", nullptr);
      if (local != nullptr && local[0] != '\0') return 1;
      zradm_fprintf(z, z->err,
                    "Invalid local.hostname in ovk.conf, please refer admin guide for "
                    "information\n");
      return 0;
    }
  }
}

}  // extern "C"
