# shellcheck shell=bash
# server.sh -- sourced by tests/postgresql/run and bench/postgresql_sort:
# starts a throw-away PostgreSQL server that has the extension of a build.
#
#   . tests/postgresql/server.sh
#   pg_server_start BUILD_DIR [COMMAND_PREFIX...]
#
# Nothing is installed: the server runs from a private copy of its programs
# in a temporary folder whose library and extension folders hold links to the
# server's own files plus the three files of BUILD_DIR/ext/postgresql
# (PostgreSQL finds those folders relative to its programs, and resolves
# links to find itself, hence the copies).  The cluster listens on a Unix
# socket in that folder only (no TCP port), runs as `nobody` when started by
# root (initdb refuses root), and is stopped and removed on every exit of the
# calling shell.  COMMAND_PREFIX (e.g. taskset -c 2) runs the server under a
# command.  Afterwards PGHOST, PGUSER and friends point at the server, and
# "$pg_bindir" holds the server's client programs (psql, createdb).
# Needs the server and its headers (postgresql-NN, postgresql-server-dev-NN);
# PG_CONFIG names another pg_config.

pg_server_start() {
  local build module pg_config sharedir pkglibdir entry prog
  build=$(cd "$1" && pwd)
  shift
  module=$build/ext/postgresql
  pg_config=${PG_CONFIG:-pg_config}
  for entry in diacase.so diacase.control diacase--1.0.sql; do
    if [ ! -f "$module/$entry" ]; then
      echo "postgresql: $module/$entry not found (are the server headers installed?)" >&2
      return 2
    fi
  done
  pg_bindir=$("$pg_config" --bindir)
  sharedir=$("$pg_config" --sharedir)
  pkglibdir=$("$pg_config" --pkglibdir)

  pg_tmp=$(mktemp -d "${TMPDIR:-/tmp}/diacase-pg.XXXXXX")
  pg_run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    pg_run_as=(runuser -u nobody --)
  fi
  trap pg_server_stop EXIT
  trap 'exit 130' INT TERM
  local root=$pg_tmp/root
  pg_data=$pg_tmp/data
  mkdir -p "$root$pg_bindir" "$root$pkglibdir" "$root$sharedir/extension" "$pg_data" \
    "$pg_tmp/sock"
  for prog in postgres initdb pg_ctl; do
    cp "$pg_bindir/$prog" "$root$pg_bindir/"
  done
  for entry in "$pkglibdir"/*; do ln -s "$entry" "$root$pkglibdir/"; done
  for entry in "$sharedir"/*; do
    [ "$(basename "$entry")" = extension ] || ln -s "$entry" "$root$sharedir/"
  done
  for entry in "$sharedir"/extension/*; do ln -s "$entry" "$root$sharedir/extension/"; done
  cp "$module/diacase.so" "$root$pkglibdir/"
  cp "$module/diacase.control" "$module/diacase--1.0.sql" "$root$sharedir/extension/"
  chmod -R a+rX "$pg_tmp"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$pg_tmp" "$pg_data" "$pg_tmp/sock"
  fi
  pg_ctl_path=$root$pg_bindir/pg_ctl

  "${pg_run_as[@]}" "$root$pg_bindir/initdb" -D "$pg_data" -U postgres --auth=trust -E UTF8 \
    --locale=C --no-sync --no-instructions >"$pg_tmp/initdb.log" 2>&1 || {
    cat "$pg_tmp/initdb.log" >&2
    return 1
  }
  "$@" "${pg_run_as[@]}" "$pg_ctl_path" -D "$pg_data" -l "$pg_tmp/server.log" -w -s \
    -o "-c listen_addresses='' -c unix_socket_directories='$pg_tmp/sock' -c fsync=off" \
    start || {
    cat "$pg_tmp/server.log" >&2
    return 1
  }
  export PGHOST=$pg_tmp/sock PGUSER=postgres PGCLIENTENCODING=UTF8 PGTZ=UTC LC_MESSAGES=C
}

pg_server_stop() {
  if [ -n "${pg_tmp:-}" ] && [ -d "$pg_tmp" ]; then
    if [ -f "$pg_data/postmaster.pid" ]; then
      "${pg_run_as[@]}" "$pg_ctl_path" -D "$pg_data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$pg_tmp"
  fi
}
