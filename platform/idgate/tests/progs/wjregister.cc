// Another process of the instance: logs a token in with a session id and ends.
//   wjregister NAMING_URL KEY_FILE TOKEN_DIR COOKIE ZRSID
#include <stdio.h>

#include "idgate.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: wjregister naming-url key-file token-dir cookie zrsid\n");
    return 2;
  }
  wj_properties* p = nullptr;
  wj_status rc = wj_properties_create(&p);
  if (rc == WJ_SUCCESS) rc = wj_properties_set(p, "com.vorn.wj.namingURL", argv[1]);
  if (rc == WJ_SUCCESS) rc = wj_properties_set(p, "com.vorn.wj.keyFile", argv[2]);
  if (rc == WJ_SUCCESS) rc = wj_properties_set(p, "com.vorn.wj.tokenDir", argv[3]);
  if (rc == WJ_SUCCESS) rc = wj_sso_init(p);
  wj_properties_destroy(p);
  wj_sso_token token = nullptr;
  if (rc == WJ_SUCCESS) rc = wj_sso_create_sso_token_handle(&token, argv[4], 1);
  if (rc == WJ_SUCCESS) rc = wj_sso_set_property(token, "ZRSID", argv[5]);
  wj_sso_destroy_sso_token_handle(token);
  if (rc != WJ_SUCCESS) fprintf(stderr, "wjregister: %s\n", wj_status_to_string(rc));
  return rc == WJ_SUCCESS ? 0 : 1;
}
