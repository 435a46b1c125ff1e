# The demo instance of scripts/run: its user, configuration, directory server, start and
# stop. Sourced after lib.sh.
PREFIX=$(realpath -m "${OVK_INSTANCE:-$ROOT/instance-run}")
INST=$PREFIX/lib
CONF=$INST/config/ovk.conf
LDAPDIR=$PREFIX/ldap
MAILDIR=$PREFIX/mail
SINK=$PREFIX/smtp_sink.py
SUFFIX="o=orvalen"
ADMIN_DN="cn=admin,$SUFFIX"
PEOPLE="ou=People,$SUFFIX"
MAIL_DOMAIN=orvalen.test
DEMO_USERS=(alice bob carol)
declare -A DEMO_NAMES=([alice]="Alice Archer" [bob]="Bob Baker" [carol]="Carol Cooper")
declare -A DEMO_PASSWORDS=()
RUN_AS=()

# The value of a key of ovk.conf ("" when unset).
demo_conf_get() {
  local key=${1//./\\.}
  sed -n "s/^$key[[:space:]]*=[[:space:]]*\"\(.*\)\"[[:space:]]*\$/\1/p" "$CONF" | tail -n 1
}

# 0 when something accepts connections on 127.0.0.1:$1.
demo_port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The first port from $1 on that nothing listens on.
demo_free_port() {
  local port=$1
  while demo_port_taken "$port"; do port=$((port + 1)); done
  echo "$port"
}

# 16 random letters and digits.
demo_secret() {
  head -c 12 /dev/urandom | base64 | tr '+/' 'kq'
}

# The {SSHA} hash of the secret $1 (never on a command line).
demo_hash() {
  /usr/sbin/slappasswd -h '{SSHA}' -T <(printf '%s' "$1")
}

# The program a process runs ("" when there is no such process).
demo_exe() {
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 0
  echo "${exe% (deleted)}"
}

# Pid of a service this instance started, when it still runs: webfrontd's master (first
# line of its pidfile) or slapd. The pid must be the instance's own program.
demo_pid() {
  local pid='' exe
  case "$1" in
    webfrontd) pid=$(awk 'NR == 1 { print $1 }' "$INST/config/pidfile.http" 2>/dev/null) || true ;;
    slapd) pid=$(cat "$LDAPDIR/slapd.pid" 2>/dev/null) || true ;;
  esac
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  exe=$(demo_exe "$pid")
  case "$1" in
    webfrontd) [ "$exe" = "$INST/webfrontd" ] || return 1 ;;
    slapd)
      [ "$exe" = /usr/sbin/slapd ] || return 1
      tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$LDAPDIR/slapd.conf" || return 1
      ;;
  esac
  echo "$pid"
}

demo_running() { demo_pid "$1" >/dev/null; }

# Ends webfrontd processes of the instance that run without their master (left by a
# start that failed, or by a master that was killed); they hold the port and the store.
demo_end_leftovers() {
  local left
  left=$(demo_pids webfrontd)
  [ -n "$left" ] || return 0
  echo "ending webfrontd processes of $INST left without their master: ${left//$'\n'/ }"
  # shellcheck disable=SC2086
  demo_end "$INST/webfrontd" 20 $left
}

# Pids of every process that runs the instance's program $1 (a program of the instance
# directory, or slapd over the instance's slapd.conf), whatever the pidfiles say.
demo_pids() {
  local want=$INST/$1 dir exe
  [ "$1" != slapd ] || want=/usr/sbin/slapd
  { find /proc -mindepth 2 -maxdepth 2 -name exe -printf '%h\t%l\n' 2>/dev/null || true; } |
    while IFS=$'\t' read -r dir exe; do
      [ "${exe% (deleted)}" = "$want" ] || continue
      if [ "$1" = slapd ]; then
        # The process may end between the listing and this read: quietly not ours.
        { tr '\0' '\n' <"$dir/cmdline"; } 2>/dev/null | grep -qxF "$LDAPDIR/slapd.conf" || continue
      fi
      echo "${dir#/proc/}"
    done
}

# Says so when the pidfile $2 of the service $1 names no process that runs it.
demo_check_pidfile() {
  local first
  [ -s "$2" ] || return 0
  demo_running "$1" && return 0
  first=$(head -n 1 "$2")
  echo "$2 (\"$first\") names no running $1 of this instance; not trusted"
}

# The instance user: the one ovk.conf names (created once, unprivileged, no login) when
# run as root; otherwise the caller, who is unprivileged already.
demo_user() {
  RUN_USER=$(demo_conf_get local.serveruid)
  RUN_GROUP=$(demo_conf_get local.servergid)
  RUN_USER=${RUN_USER:-ovk}
  RUN_GROUP=${RUN_GROUP:-$RUN_USER}
  if [ "$(id -u)" -eq 0 ]; then
    if ! getent group "$RUN_GROUP" >/dev/null; then
      echo "creating group $RUN_GROUP"
      groupadd --system "$RUN_GROUP"
    fi
    if ! id -u "$RUN_USER" >/dev/null 2>&1; then
      echo "creating user $RUN_USER"
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        -g "$RUN_GROUP" "$RUN_USER"
    fi
    RUN_AS=(setpriv --reuid="$RUN_USER" --regid="$RUN_GROUP" --init-groups --)
  else
    RUN_USER=$(id -un)
    RUN_GROUP=$(id -gn)
    if [ "$(demo_conf_get local.serveruid):$(demo_conf_get local.servergid)" != "$RUN_USER:$RUN_GROUP" ]; then
      sed -i -e "s/^local\.serveruid = .*/local.serveruid = \"$RUN_USER\"/" \
        -e "s/^local\.servergid = .*/local.servergid = \"$RUN_GROUP\"/" "$CONF"
    fi
  fi
}

# The instance's settings, added to ovk.conf once: loopback listener and free ports, the
# store's home, the directory server and the account the services bind with.
demo_configure() {
  if ! grep -q '^! Demo instance' "$CONF"; then
    local http_port ldap_port cred
    http_port=$(demo_free_port "${OVK_HTTP_PORT:-8080}")
    ldap_port=$(demo_free_port "${OVK_LDAP_PORT:-10389}")
    [ "$ldap_port" != "$http_port" ] || ldap_port=$(demo_free_port $((http_port + 1)))
    cred=$(demo_secret)
    # One worker process per processor (each is bound to one), at most 8, and a store
    # cache that holds a busy calendar.
    local procs
    procs=$(nproc 2>/dev/null || echo 1)
    [ "$procs" -le 8 ] || procs=8
    cat >>"$CONF" <<EOF
!
! Demo instance (scripts/run): services on 127.0.0.1, directory server in $LDAPDIR.
service.http.listenaddr = "127.0.0.1"
local.hostname = "127.0.0.1"
service.http.port = "$http_port"
service.http.numprocesses = "$procs"
caldb.berkeleydb.mempoolsizemb = "64"
caldb.berkeleydb.homedir.path = "$INST/db"
service.defaultdomain = "$MAIL_DOMAIN"
local.ugldaphost = "127.0.0.1"
local.ugldapport = "$ldap_port"
local.ugldapbasedn = "$SUFFIX"
local.ugldapbinddn = "$ADMIN_DN"
local.ugldapbindcred = "$cred"
local.enduseradmindn = "$ADMIN_DN"
local.enduseradmincred = "$cred"
service.wcap.allowcreatecalendars = "yes"
service.wcap.allowdeletecalendars = "yes"
EOF
  fi
  HTTP_PORT=$(demo_conf_get service.http.port)
  LDAP_PORT=$(demo_conf_get local.ugldapport)
  mkdir -p "$INST/db"
  demo_mail_configure
  demo_dwp_configure
  demo_notify_configure
  demo_msg_configure
}

# dirmigrate's messaging configuration (config/msg.conf, laid out by the install) reads
# the demo's directory server, set once.
demo_msg_configure() {
  local msg=$INST/config/msg.conf
  [ -f "$msg" ] || return 0
  grep -q '^! Demo directory' "$msg" && return 0
  sed -i -e '/^local\.ldap\(host\|port\|siedn\|siecred\|configdn\) = /d' "$msg"
  cat >>"$msg" <<EOF
! Demo directory (scripts/run): the instance's directory server.
local.ldaphost = "127.0.0.1"
local.ldapport = "$(demo_conf_get local.ugldapport)"
local.ldapsiedn = "$ADMIN_DN"
local.ldapsiecred = "$(demo_conf_get local.ugldapbindcred)"
local.ldapconfigdn = "cn=configuration, cn=msg, $SUFFIX"
EOF
  chmod 600 "$msg"
}

# The back-end database daemon ledgerd, added once: the demo keeps its calendars on
# this one server, so ledgerd stays off. To serve them to other front ends, set
# service.dwp.enable to "yes" with service.dwp.admin.userid and service.dwp.admin.cred.
demo_dwp_configure() {
  if ! grep -q '^! Demo back end' "$CONF"; then
    cat >>"$CONF" <<EOF
!
! Demo back end (scripts/run): the calendars are served by webfrontd itself; ledgerd
! (service dwp) would listen on 127.0.0.1 only.
service.dwp.enable = "no"
service.dwp.listenaddr = "127.0.0.1"
EOF
  fi
}

# overseerd's settings, added once: its administration port on 127.0.0.1, the alarm
# thread, and the mail relay, a local SMTP sink of the instance.
demo_mail_configure() {
  if ! grep -q '^! Demo mail' "$CONF"; then
    local smtp_port admin_port
    smtp_port=$(demo_free_port "${OVK_SMTP_PORT:-10025}")
    admin_port=$(demo_free_port "${OVK_ADMIN_PORT:-20080}")
    [ "$admin_port" != "$smtp_port" ] || admin_port=$(demo_free_port $((smtp_port + 1)))
    cat >>"$CONF" <<EOF
!
! Demo mail (scripts/run): the invitations and alarm reminders the server mails go to a
! local SMTP sink that keeps each message as a file in $MAILDIR.
service.admin.listenaddr = "127.0.0.1"
service.admin.port = "$admin_port"
service.admin.alarm = "yes"
caldb.serveralarms = "yes"
caldb.smtphost = "127.0.0.1"
caldb.smtpport = "$smtp_port"
caldb.calmaster = "calendar@$MAIL_DOMAIN"
alarm.msgalarmnoticehost = "127.0.0.1"
alarm.msgalarmnoticeport = "$smtp_port"
EOF
  fi
  SMTP_PORT=$(demo_conf_get caldb.smtpport)
  mkdir -p "$MAILDIR"
}

# The notification broker and the alarm-mail daemon, added once: the broker on
# 127.0.0.1, and the alarm thread of overseerd publishing due alarms to it instead of
# mailing them, so that remindd alone mails each reminder. Both reconnect to a broker
# that was restarted.
demo_notify_configure() {
  if ! grep -q '^! Demo notifications' "$CONF"; then
    local ens_port
    ens_port=$(demo_free_port "${OVK_ENS_PORT:-57997}")
    cat >>"$CONF" <<EOF
!
! Demo notifications (scripts/run): heraldd relays the store's alarms to remindd, which
! mails them through the SMTP sink.
service.ens.host = "127.0.0.1"
service.ens.hostname = "127.0.0.1"
service.ens.port = "$ens_port"
caldb.serveralarms.dispatchtype = "ens"
caldb.serveralarms.retryinterval = "10"
caldb.serveralarms.maxretrytime = "-1"
service.notify.retryinterval = "10"
service.notify.startupretrytime = "60"
EOF
  fi
}

# Pid of the instance's SMTP sink, when it runs.
demo_sink_pid() {
  local pid
  pid=$(cat "$PREFIX/smtp_sink.pid" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$SINK" || return 1
  echo "$pid"
}

# Starts the SMTP sink (as the instance user, in a session of its own) unless it runs.
demo_start_mail() {
  demo_sink_pid >/dev/null && return 0
  SMTP_PORT=${SMTP_PORT:-$(demo_conf_get caldb.smtpport)}
  demo_port_taken "$SMTP_PORT" &&
    demo_fail "port $SMTP_PORT of 127.0.0.1 is taken; change caldb.smtpport in $CONF"
  install -m 0644 "$ROOT/tests/support/smtp_sink.py" "$SINK"
  [ "$(id -u)" -ne 0 ] || chown "$RUN_USER:$RUN_GROUP" "$SINK" "$MAILDIR"
  local log=$PREFIX/smtp_sink.log
  (exec setsid "${RUN_AS[@]}" /usr/bin/python3 "$SINK" --port "$SMTP_PORT" --dir "$MAILDIR" \
    >"$log" 2>&1 </dev/null) &
  echo $! >"$PREFIX/smtp_sink.pid"
  demo_wait $! 15 demo_port_taken "$SMTP_PORT" || demo_fail "the SMTP sink did not start" "$log"
}

demo_ldif() {
  printf 'dn: %s\nobjectClass: top\nobjectClass: organization\no: orvalen\n\n' "$SUFFIX"
  printf 'dn: %s\nobjectClass: top\nobjectClass: organizationalUnit\nou: People\n\n' "$PEOPLE"
  local uid name
  for uid in "${DEMO_USERS[@]}"; do
    name=${DEMO_NAMES[$uid]}
    cat <<EOF
dn: uid=$uid,$PEOPLE
objectClass: top
objectClass: person
objectClass: organizationalPerson
objectClass: inetOrgPerson
objectClass: inetUser
objectClass: ovkCalendarUser
uid: $uid
cn: $name
sn: ${name##* }
givenName: ${name%% *}
mail: $uid@$MAIL_DOMAIN
preferredLanguage: en
userPassword: $(demo_hash "${DEMO_PASSWORDS[$uid]}")
ovkCalendar: $uid
ovkCalendarOwned: $uid\$$name
ovkSubscribed: $uid\$$name
ovkStatus: active
inetUserStatus: active

EOF
  done
}

# The instance's directory server, made once: the project schema, the suffix with its
# people and a password (as a hash) for each demo user, loaded with slapadd.
demo_directory() {
  [ -f "$LDAPDIR/db/data.mdb" ] && return 0
  echo "creating the directory in $LDAPDIR"
  rm -rf "$LDAPDIR"
  mkdir -p "$LDAPDIR/db"
  chmod 700 "$LDAPDIR"
  local schema=/etc/ldap/schema root_hash
  root_hash=$(demo_hash "$(demo_conf_get local.ugldapbindcred)")
  (
    umask 077
    cat >"$LDAPDIR/slapd.conf" <<EOF
include $schema/core.schema
include $schema/cosine.schema
include $schema/inetorgperson.schema
include $schema/nis.schema
include $schema/dyngroup.schema
include $INST/config/ovk.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $LDAPDIR/slapd.pid
argsfile $LDAPDIR/slapd.args
database mdb
maxsize 1073741824
suffix "$SUFFIX"
rootdn "$ADMIN_DN"
rootpw $root_hash
directory $LDAPDIR/db
access to attrs=userPassword
  by self write
  by anonymous auth
  by * none
access to *
  by * read
EOF
  )
  local uid
  for uid in "${DEMO_USERS[@]}"; do DEMO_PASSWORDS[$uid]=$(demo_secret); done
  [ "$(id -u)" -ne 0 ] || chown -R "$RUN_USER:$RUN_GROUP" "$LDAPDIR"
  local out
  if ! out=$(demo_ldif | "${RUN_AS[@]}" /usr/sbin/slapadd -f "$LDAPDIR/slapd.conf" 2>&1); then
    echo "$out" >&2
    rm -rf "$LDAPDIR"
    echo "loading the directory failed" >&2
    exit 1
  fi
  demo_save_passwords
}

# Everything of the instance belongs to the instance user (the services run as the owner
# of their program file); files a new install put in are handed over too.
demo_own() {
  [ "$(id -u)" -eq 0 ] || return 0
  find "$PREFIX" \( ! -user "$RUN_USER" -o ! -group "$RUN_GROUP" \) \
    -exec chown -h "$RUN_USER:$RUN_GROUP" {} +
  if ! "${RUN_AS[@]}" test -r "$CONF"; then
    echo "user $RUN_USER cannot reach $INST (a directory above it is closed to it);" \
      "set OVK_INSTANCE to a place it can reach" >&2
    exit 1
  fi
}

# Tail of a log, for a start-up failure.
demo_show() {
  [ -s "$1" ] || return 0
  echo "--- $1" >&2
  tail -n 20 "$1" >&2
}

demo_fail() {
  echo "$1" >&2
  shift
  local f
  for f in "$@"; do demo_show "$f"; done
  demo_stop >/dev/null
  exit 1
}

# Waits up to $2 seconds for the command $3... to succeed while the process $1 lives.
demo_wait() {
  local pid=$1 limit=$(($2 * 10)) i
  shift 2
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

demo_slapd_answers() {
  ldapwhoami -x -o nettimeout=2 -H "ldap://127.0.0.1:$LDAP_PORT/" >/dev/null 2>&1
}

# The master $1 has written "ready" in its pidfile.
demo_webfrontd_ready() {
  [ "$(awk 'NR == 1 { print $1, $2 }' "$INST/config/pidfile.http" 2>/dev/null)" = "$1 ready" ]
}

# Starts slapd and webfrontd in sessions of their own (so that they outlive a detached
# run and a terminal's Ctrl-C reaches only this script), as the instance user.
demo_start() {
  local log
  if ! demo_running slapd; then
    demo_port_taken "$LDAP_PORT" &&
      demo_fail "port $LDAP_PORT of 127.0.0.1 is taken; change local.ugldapport in $CONF"
    rm -f "$LDAPDIR/slapd.pid"
    log=$LDAPDIR/slapd.log
    (cd "$LDAPDIR" && exec setsid "${RUN_AS[@]}" /usr/sbin/slapd \
      -h "ldap://127.0.0.1:$LDAP_PORT/" -f "$LDAPDIR/slapd.conf" -d 0 >"$log" 2>&1 </dev/null) &
    demo_wait $! 15 demo_slapd_answers && demo_wait $! 5 demo_running slapd ||
      demo_fail "slapd did not start" "$log"
  fi
  if ! demo_running webfrontd; then
    demo_port_taken "$HTTP_PORT" &&
      demo_fail "port $HTTP_PORT of 127.0.0.1 is taken; change service.http.port in $CONF"
    # A pidfile left by a master that did not end in order names no live process.
    rm -f "$INST/config/pidfile.http"
    log=$INST/logs/services.out
    # The start tool starts the services in their order, each under its watcher, waits
    # for each to be ready and ends with the result; the watchers run on in a session
    # of their own. Each start begins the log afresh: what it shows is this start's.
    if ! (cd "$INST" && exec setsid --wait ./tklaunch service >"$log" 2>&1 </dev/null); then
      demo_fail "the services did not start" "$log" "$INST/logs/start.log" \
        "$INST/logs/server.log"
    fi
    cat "$log"
    demo_running webfrontd || demo_fail "webfrontd did not start" "$log" "$INST/logs/server.log"
  fi
}

# Sends TERM to the pids $3... (and CONT, so that a stopped process acts on it), waits
# up to $2 seconds for the program $1 to leave each, then kills what is left.
demo_end() {
  local exe=$1 limit=$(($2 * 10)) pid i left
  shift 2
  kill -TERM "$@" 2>/dev/null || true
  kill -CONT "$@" 2>/dev/null || true
  for ((i = 0; i < limit; i++)); do
    left=()
    for pid in "$@"; do
      [ "$(demo_exe "$pid")" = "$exe" ] && left+=("$pid")
    done
    [ ${#left[@]} -eq 0 ] && return 0
    sleep 0.1
  done
  echo "killing ${left[*]}" >&2
  kill -KILL "${left[@]}" 2>/dev/null || true
}

# Stops the instance's services through the stop tool, then slapd, and any process left
# running webfrontd or slapd (workers whose master is gone, a pidfile written over).
demo_stop() {
  local stopped=0 name pidfile exe limit pid left
  if [ -x "$INST/tkhalt" ] && [ -f "$CONF" ]; then
    if (cd "$INST" && ./tkhalt -q check) >/dev/null 2>&1 &&
      [ -z "$(demo_pids sentineld)$(demo_pids keeperd.pl)" ]; then
      # Every service is stopped and no watcher runs: the stop tool only clears the lock
      # files a run may have left, and has nothing to say.
      (cd "$INST" && ./tkhalt -q service) >/dev/null 2>&1 || true
    else
      (cd "$INST" && ./tkhalt service) || echo "the stop tool did not stop every service" >&2
      stopped=1
    fi
  fi
  for name in webfrontd slapd; do
    case $name in
      webfrontd) pidfile=$INST/config/pidfile.http exe=$INST/webfrontd limit=60 ;;
      slapd) pidfile=$LDAPDIR/slapd.pid exe=/usr/sbin/slapd limit=15 ;;
    esac
    demo_check_pidfile "$name" "$pidfile"
    pid=$(demo_pid "$name") || pid=
    # The service first (webfrontd's master ends its workers), then whatever is left.
    [ -z "$pid" ] || demo_end "$exe" "$limit" "$pid"
    left=$(demo_pids "$name")
    # shellcheck disable=SC2086
    [ -z "$left" ] || demo_end "$exe" 20 $left
    if [ -n "$pid$left" ]; then
      echo "stopped $name"
      stopped=1
    fi
  done
  pid=$(demo_sink_pid) || pid=
  if [ -n "$pid" ]; then
    demo_end "$(demo_exe "$pid")" 10 "$pid"
    rm -f "$PREFIX/smtp_sink.pid"
    echo "stopped the SMTP sink"
    stopped=1
  fi
  [ $stopped -eq 1 ] || echo "nothing was running"
}

# The demo users' passwords, written once, when the directory is made (the directory
# keeps only hashes), to a file only its owner reads; shown on the terminal too when
# there is one, never written to standard output when that is not a terminal.
DEMO_PASSWORD_FILE=$LDAPDIR/demo-passwords
DEMO_SHOWN=
demo_save_passwords() {
  local uid tty=/dev/stdout
  (
    umask 077
    for uid in "${DEMO_USERS[@]}"; do printf '%s %s\n' "$uid" "${DEMO_PASSWORDS[$uid]}"; done \
      >"$DEMO_PASSWORD_FILE"
  )
  [ -t 1 ] || tty=/dev/tty
  if { : >"$tty"; } 2>/dev/null; then
    {
      echo "demo users and their passwords:"
      for uid in "${DEMO_USERS[@]}"; do printf '  %-6s %s\n' "$uid" "${DEMO_PASSWORDS[$uid]}"; done
    } >"$tty"
    DEMO_SHOWN=$tty
  fi
  echo "demo users' passwords written to $DEMO_PASSWORD_FILE (readable by its owner only)"
}

# How to stop this instance.
demo_stop_hint() {
  if [ -n "${OVK_INSTANCE:-}" ]; then
    echo "OVK_INSTANCE=$(printf '%q' "$PREFIX") scripts/run stop"
  else
    echo "scripts/run stop"
  fi
}

demo_summary() {
  HTTP_PORT=${HTTP_PORT:-$(demo_conf_get service.http.port)}
  LDAP_PORT=${LDAP_PORT:-$(demo_conf_get local.ugldapport)}
  local url="http://127.0.0.1:$HTTP_PORT/" password="<alice's password>"
  echo "instance:  $INST (configuration config/ovk.conf, logs logs/, store db/)"
  echo "directory: ldap://127.0.0.1:$LDAP_PORT/ ($SUFFIX, in $LDAPDIR)"
  echo "webfrontd: $url"
  [ -n "${SMTP_PORT:-}" ] || [ ! -f "$CONF" ] || SMTP_PORT=$(demo_conf_get caldb.smtpport)
  echo "mail:      the SMTP sink on 127.0.0.1:${SMTP_PORT:-<caldb.smtpport>} keeps what the server mails" \
    "(invitations, alarm reminders, from calendar@$MAIL_DOMAIN when no organizer sends it)" \
    "in $MAILDIR, one NNNNNN.eml file (and its envelope NNNNNN.env) per message"
  if [ ${#DEMO_PASSWORDS[@]} -gt 0 ]; then
    if [ "$DEMO_SHOWN" = /dev/stdout ]; then password=${DEMO_PASSWORDS[alice]}; fi
  elif [ -f "$DEMO_PASSWORD_FILE" ]; then
    echo "demo users: ${DEMO_USERS[*]} (passwords in $DEMO_PASSWORD_FILE;" \
      "remove $LDAPDIR to make new ones)"
  else
    echo "demo users: ${DEMO_USERS[*]} (their passwords were shown when $LDAPDIR was made;" \
      "remove it to make new ones)"
  fi
  echo "log in over WCAP (the reply's X-QDMB-WCAP-SESSION-ID is the id of the next commands):"
  echo "  curl '${url}login.wcap?user=alice&password=$password&fmt-out=text/xml'"
  echo "web interface, in a browser (sign in as alice): ${url}command.shtml?view=login"
}
