# A throwaway PostgreSQL server for the tests labelled "server", sourced by
# setup.sh. It lives in a temporary folder (data and socket, no TCP port) and
# runs as the postgres system user when started by root, since the server
# refuses to run as root.

qorvel_pg_bin() {
  ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1
}

# Starts the server and exports QORVEL_TEST_SERVER and
# QORVEL_TEST_SERVER_RESTART; fails when the server packages are missing.
start_test_server() {
  local bin
  bin="$(qorvel_pg_bin)"
  [ -n "$bin" ] && [ -x "$bin/initdb" ] && [ -x "$bin/pg_ctl" ] || return 1
  QORVEL_PG_DIR="$(mktemp -d /tmp/qorvel-testserver.XXXXXX)"
  QORVEL_PG_AS=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$QORVEL_PG_DIR"
    QORVEL_PG_AS=(runuser -u postgres --)
  fi
  "${QORVEL_PG_AS[@]}" "$bin/initdb" -D "$QORVEL_PG_DIR/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 >"$QORVEL_PG_DIR/initdb.log" 2>&1 || return 1
  "${QORVEL_PG_AS[@]}" "$bin/pg_ctl" -D "$QORVEL_PG_DIR/data" -l "$QORVEL_PG_DIR/server.log" -w \
    -o "-k $QORVEL_PG_DIR -c listen_addresses= -p 5432 -c max_connections=300" \
    start >/dev/null || return 1
  "$bin/createdb" -h "$QORVEL_PG_DIR" -p 5432 -U postgres qorvel_test || return 1
  export QORVEL_TEST_SERVER="host=$QORVEL_PG_DIR port=5432 user=postgres dbname=qorvel_test"
  # A restart finishes the checkpoint under way first: after the suite's many
  # schemas its files take longer than pg_ctl's usual minute on a busy machine.
  export QORVEL_TEST_SERVER_RESTART="${QORVEL_PG_AS[*]} $bin/pg_ctl -D $QORVEL_PG_DIR/data -w -t 240 -m fast restart >/dev/null"
  echo "Test server: $QORVEL_TEST_SERVER"
}

# Stops the server and removes its folder; safe to call twice.
stop_test_server() {
  [ -n "${QORVEL_PG_DIR:-}" ] || return 0
  "${QORVEL_PG_AS[@]}" "$(qorvel_pg_bin)/pg_ctl" -D "$QORVEL_PG_DIR/data" -w -m immediate stop \
    >/dev/null 2>&1 || true
  rm -rf "$QORVEL_PG_DIR"
  QORVEL_PG_DIR=""
}
