#!/bin/sh
# The unprivileged user "ovktest" (and its group) that tests run services as, made once
# before any test runs (the ctest fixture ovk_service_user): tests running in parallel
# never create it themselves. Without the superuser there is nothing to make.
set -e
[ "$(id -u)" -eq 0 ] || exit 0
getent group ovktest >/dev/null || groupadd --system ovktest
id -u ovktest >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    -g ovktest ovktest
# Both names must resolve before the tests start.
getent passwd ovktest >/dev/null
getent group ovktest >/dev/null
