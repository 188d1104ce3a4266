#!/usr/bin/env bash
# scripts/devstack as CI runs it: as root, with a state folder inside a folder that the
# unprivileged database user cannot enter (a clone under /root, say). Start, reuse, stop, restart.
set -euo pipefail
script="$1"
bin="$2"
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: only meaningful as root"
    exit 77
fi
parent="$(mktemp -d)"
chmod 700 "$parent"
export VELMORA_DEVSTACK_HOME="$parent/state" VELMORA_DEVSTACK_BIN="$bin" \
    VELMORA_DEVSTACK_PORT=auto VELMORA_DEVSTACK_PG_PORT=auto VELMORA_WORKER_PACE_MS=0
root=""
decoy=""
cleanup() {
    bash "$script" reset >/dev/null 2>&1 || true
    rm -rf "$parent"
    if [ -n "$root" ]; then rm -rf "$root"; fi
    if [ -n "$decoy" ]; then rm -rf "$decoy"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

value() { grep "^$1=" "$VELMORA_DEVSTACK_HOME/env" | cut -d= -f2-; }
sign_in() {
    curl -s -o /dev/null -w '%{http_code}' -X POST "$(value VELMORA_BACKEND_URL)/auth/v1/token?grant_type=password" \
        -H "apikey: $(value VELMORA_ANON_KEY)" -H 'Content-Type: application/json' \
        -d "{\"email\":\"$(value VELMORA_DEMO_EMAIL)\",\"password\":\"$(value VELMORA_DEMO_PASSWORD)\"}"
}

bash "$script" start
root="$(cat "$VELMORA_DEVSTACK_HOME/pgroot.path")"
case "$root" in
    /tmp/velmora-devstack-*) ;;
    *) fail "the cluster should live outside the unreachable folder" ;;
esac
# Created atomically under a name nobody can guess beforehand, private to the database user.
[ "$root" != "/tmp/velmora-devstack-$(printf '%s' "$VELMORA_DEVSTACK_HOME" | sha256sum | cut -c1-16)" ] ||
    fail "the cluster folder has a predictable name"
[ "$(stat -c %U:%a "$root")" = postgres:700 ] || fail "the cluster folder is not private to postgres"
bash "$script" status || fail "status after start"
[ "$(sign_in)" = 200 ] || fail "demo sign-in"
url="$(value VELMORA_BACKEND_URL)"
pid="$(cat "$VELMORA_DEVSTACK_HOME/server.pid")"

bash "$script" start # reuses what runs
[ "$(value VELMORA_BACKEND_URL)" = "$url" ] || fail "a second start should reuse the running server"
[ "$(cat "$VELMORA_DEVSTACK_HOME/server.pid")" = "$pid" ] || fail "a second start replaced the server"
[ "$(bash "$script" env | grep -c '^VELMORA_')" -ge 8 ] || fail "env lines"

bash "$script" stop
if bash "$script" status; then fail "status after stop"; fi
kill -0 "$pid" 2>/dev/null && fail "server still running after stop"

bash "$script" start # same cluster, same data
[ "$(sign_in)" = 200 ] || fail "demo sign-in after restart"
bash "$script" stop

# A remembered folder that is not the database user's own is neither used nor deleted.
decoy="$(mktemp -d)"
touch "$decoy/keep"
echo "$decoy" >"$VELMORA_DEVSTACK_HOME/pgroot.path"
if bash "$script" start 2>/dev/null; then fail "start used a folder that is not its own"; fi
bash "$script" reset
[ -f "$decoy/keep" ] || fail "reset deleted a folder that is not its own"
echo "script test: all checks passed"
