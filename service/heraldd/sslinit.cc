// The listener's SSL set-up from the broker's SSL settings: the certificate database,
// the key database's password, the ciphers and the nicknames, turned into one model
// socket that every accepted connection is configured from.
#include <nss.h>
#include <plstr.h>
#include <secport.h>
#include <ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "heraldd.h"

namespace heraldd {
namespace {

PRFileDesc* model = nullptr;

// A pin object that answers with the first line of the key password file, once per
// token (a retry means the password was wrong: no second try).
struct FilePin {
  SVRCOREPinObj base;
  std::string pin;
  bool have = false;
};

char* FilePinGet(SVRCOREPinObj* obj, const char*, int retry) {
  auto* p = reinterpret_cast<FilePin*>(obj);
  if (!p->have || retry) return nullptr;
  return PORT_Strdup(p->pin.c_str());
}

void FilePinDestroy(SVRCOREPinObj* obj) { delete reinterpret_cast<FilePin*>(obj); }

const SVRCOREPinMethods kFilePinMethods = {FilePinDestroy, FilePinGet};

FilePin* MakeFilePin(const char* path) {
  auto* p = new FilePin;
  p->base.methods = &kFilePinMethods;
  if (path && *path) {
    if (FILE* f = fopen(path, "r")) {
      char line[1024];
      if (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        p->pin = line;
        p->have = true;
      }
      fclose(f);
    }
  }
  return p;
}

// The certificate database's directory: certfile when it is a directory, else the
// directory that holds it.
std::string ConfigDir(const char* certfile) {
  std::string path = certfile && *certfile ? certfile : ".";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const char* path, const char* fallback) {
  if (!path || !*path) return fallback;
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

extern "C" {

int ASock_SSLInit(const char* secmod, const char* certfile, const char*, const char* keypasswd,
                  const char* ciphers, char* const* nicknames, void*, ssl_error_cb callback,
                  void* arg) {
  FilePin* pin = MakeFilePin(keypasswd);
  std::string dir = ConfigDir(certfile);
  std::string module = BaseName(secmod, "secmod.db");
  const char* tmp = getenv("TMPDIR");
  PRFileDesc* made = nullptr;
  int rc = SVRCORE_MakeSSLModel(dir.c_str(), module.c_str(), "", "", &pin->base, ciphers,
                                nicknames, tmp && *tmp ? tmp : "/tmp", 0, 0, 0, callback, arg,
                                nullptr, nullptr, &made);
  if (rc != 0 || !made) {
    if (made) PR_Close(made);  // shuts NSS down and frees the pin
    else if (SVRCORE_GetRegisteredPinObj() == &pin->base) SslShutdown(nullptr);
    else delete pin;
    return 0;
  }
  model = made;
  return 1;
}

PRFileDesc* ASock_SSLModel(void) { return model; }

void ASock_SSLCleanup(void) {
  if (model) PR_Close(model);
  model = nullptr;
}

}  // extern "C"
