// Program entry, start-up, process model, service bus and stop of heraldd.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "heraldd.h"
#include "internal/heraldd_internal.h"
#include "svcrelay.h"
#include "tidings.h"
#include "torvo.h"

namespace heraldd {
namespace {

constexpr const char* kService = "ens";
char config_path[1024];
bool have_config = false;
config_cache* cache = nullptr;
servicebus_conn* bus = nullptr;
servicebus_reg* registration = nullptr;

void GoAway(void* group) {
  GDisp_Delete(static_cast<GDisp*>(group));
  if (gpgdc) GDispCx_Shutdown(gpgdc);
}

// Advertises "stopping" and ends the dispatcher 100 ms later.
void StopRegistered() {
  servicebus_advertize(registration, SERVICEBUS_STOPPING);
  GDisp* group = GDisp_New(gpgdc);
  if (group) GDisp_Timer(group, 100, GoAway, group);
}

void ServiceBusStateChanged(void*, servicebus_reg*, int state) {
  if (state == SERVICEBUS_STOP_REQUEST && registration) StopRegistered();
}

void ServiceBusRegister(void*, servicebus_conn* connection) {
  if (!connection) return;
  bus = connection;
  registration =
      servicebus_here_i_am(connection, kService, gcfg.instance, 0, ServiceBusStateChanged, nullptr);
  if (registration) servicebus_advertize(registration, SERVICEBUS_READY);
}

void GoForkYourself() {
  for (int i = 0; i < gcfg.forks; i++) {
    pid_t pid = fork();
    if (pid == 0) return;
  }
}

void CrankRlimit() {
  rlimit want = {32768, 32768};
  if (setrlimit(RLIMIT_NOFILE, &want) == 0) return;
  rlimit have{};
  if (getrlimit(RLIMIT_NOFILE, &have) != 0) return;
  have.rlim_cur = have.rlim_max;
  setrlimit(RLIMIT_NOFILE, &have);
}

// Takes the run-as user's identity; false when the switch failed or the broker would
// still run as root.
bool BeTheUser() {
  if (gcfg.user) {
    passwd* pw = getpwnam(gcfg.user);
    if (!pw) return false;
    if (getuid() == 0 || geteuid() == 0) {
      if (setgid(pw->pw_gid) != 0 || initgroups(pw->pw_name, pw->pw_gid) != 0) return false;
    }
    if (setuid(pw->pw_uid) != 0) return false;
  }
  return getuid() != 0 && geteuid() != 0;
}

void ReadConfigFile() {
  cache = config_newcache();
  config_driver* reader = config_readdriver_fileinit(config_path);
  bool ok = cache && reader;
  if (ok) {
    config_setdefaultcache(cache);
    config_adddriver(cache, nullptr, reader);
    ok = config_fetch(cache) == 0;
  }
  if (!ok)
    fputs("Configuration database initialization failed, check local configuration file.\n",
          stdout);
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

extern "C" {

enp_module* enp_load_modules(GDispCx* dispatcher, const char* name) {
  auto* m = static_cast<enp_module*>(calloc(1, sizeof(enp_module)));
  if (!m) return nullptr;
  m->tag = ENP_MODULE_TAG;
  auto init = reinterpret_cast<enp_init_fn>(ens_load_symbol(name, "enp_init"));
  if (!init) {
    enslog(8, 2, "Unable to load protocol module %s - errno=%d\n", name, errno);
    free(m);
    return nullptr;
  }
  m->context = init(dispatcher, ens_session_open_cb, m, &m->ops);
  if (!m->context || !m->ops) {
    free(m);
    return nullptr;
  }
  return m;
}

int Server_Stop(void) {
  int out1 = 0, out2 = 0;
  return ServiceBus_StopService("127.0.0.1", gcfg.listen_port, kService, gcfg.instance, &out1,
                                &out2, 3000);
}

int ServiceStop(int code) {
  if (code != SERVICE_CONTROL_STOP) return 0;
  // Signal context: no timer here, only the state word and the async-signal-safe
  // shutdown.
  if (registration) servicebus_advertize(registration, SERVICEBUS_STOPPING);
  if (gpgdc) GDispCx_Shutdown(gpgdc);
  return 0;
}

int ServiceRun(int argc, char** argv) {
  // 1. The configuration file, only for the pidfile.
  if (have_config) ReadConfigFile();

  // 2-3. Settings: the environment, then the options.
  gpmcx = MemCx_New(nullptr);
  gcfg.program = MemCx_Strdup(gpmcx, argv[0]);
  gcfg.listen_address = htonl(INADDR_LOOPBACK);
  gcfg.listen_port = gusProtocolPort;
  gcfg.service = kService;
  ReadConfigFromEnv();
  if (ParseOptions(argc, argv) != 0) {
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return -1;
  }

  // 4. The listening socket, on the configured address only.
  ASock* socket = nullptr;
  if (gcfg.listen_port != 0) {
    char address[INET_ADDRSTRLEN];
    in_addr a{gcfg.listen_address};
    inet_ntop(AF_INET, &a, address, sizeof address);
    socket = ASock_NewBound(address, gcfg.listen_port);
    if (!socket) {
      fprintf(stderr, gpszBindFailed, int(gcfg.listen_port));
      MemCx_Delete(gpmcx);
      gpmcx = nullptr;
      return -1;
    }
  }

  // 5-7. Copies, limits, identity.
  GoForkYourself();
  CrankRlimit();
  if (!BeTheUser()) {
    fprintf(stderr, "heraldd: cannot run as user %s\n", gcfg.user ? gcfg.user : "(none)");
    if (socket) ASock_Delete(socket, 1);
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return 64;
  }

  // 8-9. Dispatcher and protocol module.
  gpgdc = GDispCx_New(2, 200, 65536);
  if (!gpgdc) {
    if (socket) ASock_Delete(socket, 1);
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return 1;
  }
  loaded_module = enp_load_modules(gpgdc, module_name.c_str());
  if (!loaded_module) {
    GDispCx_Delete(gpgdc);
    gpgdc = nullptr;
    MemCx_Delete(gpmcx);
    gpmcx = nullptr;
    return 1;
  }

  // 10-12. Service bus, requests, SSL.
  servicebus_init(gpgdc, "127.0.0.1", gcfg.listen_port, ServiceBusRegister, nullptr);
  ens_request_init(loaded_module);
  if (gcfg.ssl && ASock_SSLInit(gcfg.ssl_secmod, gcfg.ssl_cert, gcfg.ssl_key,
                                gcfg.ssl_keypasswd, gcfg.ssl_ciphers, gcfg.ssl_nicknames,
                                nullptr, nullptr, nullptr) != 0)
    gbSSLOK = 1;

  // 13. Accepting.
  ens_listener* listener = nullptr;
  if (socket) {
    listener = Server_New(socket, gpgdc);
    if (listener) Server_Start(listener);
  }

  // 14-15. Ready; serve until stopped.
  service_running();
  if (have_config) config_writepidfile(kService, "ready");
  GDispCx_DispatchLoop(gpgdc);

  // 16. Shutdown. The bus connection lives on a group of the dispatcher, so it goes
  // before the dispatcher does; the sessions end before the listener whose connection
  // records they release.
  service_stopping();
  servicebus_exit();
  ens_request_exit(loaded_module);
  free(loaded_module);
  loaded_module = nullptr;
  Server_Delete(listener);
  GDispCx_Delete(gpgdc);
  gpgdc = nullptr;
  if (gbSSLOK) ASock_SSLCleanup();
  MemCx_Delete(gpmcx);
  gpmcx = nullptr;
  if (have_config) config_removepidfile(kService);
  if (cache) {
    config_setdefaultcache(nullptr);
    config_freecache(cache);
    cache = nullptr;
  }
  return 0;
}

int c_main(int argc, char** argv) {
  snprintf(gszDisplayName, 16, "%s", gpszServiceDisplayName);
  for (int i = 1; i < argc; i++) {
    if (strcasecmp(argv[i], "-k") != 0) continue;
    gcfg.listen_port = gusProtocolPort;
    if (ParseOptions(argc, argv) != 0) return 5;
    return Server_Stop();
  }
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-c") != 0) continue;
    if (i + 1 >= argc) {
      fputs(gpszUsage, stderr);
      return -1;
    }
    snprintf(config_path, sizeof config_path, "%s", argv[i + 1]);
    have_config = true;
  }
  return service_start("notification service", "ens", argc, argv, ServiceRun, ServiceStop);
}

}  // extern "C"
