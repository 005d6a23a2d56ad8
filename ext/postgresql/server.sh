# shellcheck shell=bash
# server.sh -- sourced by ext/postgresql/run_tests and bench/postgresql_sort:
# starts a throw-away PostgreSQL server that has the extension of a build.
#
#   . ext/postgresql/server.sh
#   pg_server_start BUILD_DIR [COMMAND_PREFIX...]
#
# Nothing is installed and nothing outside the scratch folder is written: the
# server runs from a private copy of its programs in a temporary folder
# (PostgreSQL finds its library and extension folders relative to its
# programs, and resolves links to find itself, hence the copies).  There the
# library and extension folders are real folders that hold the module, the
# control file and every script (diacase--*.sql) of BUILD_DIR/ext/postgresql,
# and the scripts of released versions that the build no longer installs
# (BUILD_DIR/ext/postgresql/released, with which the tests make a database as
# those versions made it), all copied first; and a link to each of the
# server's own files besides any installed diacase (a copy onto such a link
# would write into the server's folder).  The server's library and share folders
# are listed with checksums at the start and compared on stop: a difference
# fails the calling script.  The cluster listens on a Unix socket in the
# scratch folder only (no TCP port), runs as `nobody` when started by root
# (initdb refuses root), and is stopped and removed on every exit of the
# calling shell.  COMMAND_PREFIX (e.g. taskset -c 2) runs the server under a
# command.  Afterwards PGHOST, PGUSER and friends point at the server, and
# "$pg_bindir" holds the server's client programs (psql, createdb).
# Needs the server and its headers (postgresql-NN, postgresql-server-dev-NN);
# PG_CONFIG names another pg_config.

pg_server_start() {
  local build module pg_config sharedir pkglibdir entry prog version
  build=$(cd "$1" && pwd)
  shift
  module=$build/ext/postgresql
  pg_config=${PG_CONFIG:-pg_config}
  version=$(sed -n "s/^default_version = '\(.*\)'$/\1/p" "$module/diacase.control" 2>/dev/null)
  for entry in diacase.so diacase.control "diacase--${version:-VERSION}.sql"; do
    if [ ! -f "$module/$entry" ]; then
      echo "postgresql: $module/$entry not found (are the server headers installed?)" >&2
      return 2
    fi
  done
  pg_bindir=$("$pg_config" --bindir)
  sharedir=$("$pg_config" --sharedir)
  pkglibdir=$("$pg_config" --pkglibdir)
  pg_system_dirs=("$pkglibdir" "$sharedir")

  pg_tmp=$(mktemp -d "${TMPDIR:-/tmp}/diacase-pg.XXXXXX")
  pg_run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    pg_run_as=(runuser -u nobody --)
  fi
  trap 'pg_server_stop || exit 1' EXIT
  trap 'exit 130' INT TERM
  pg_system_listing >"$pg_tmp/system.before"
  local root=$pg_tmp/root
  pg_data=$pg_tmp/data
  mkdir -p "$root$pg_bindir" "$root$pkglibdir" "$root$sharedir/extension" "$pg_data" \
    "$pg_tmp/sock"
  for prog in postgres initdb pg_ctl; do
    cp "$pg_bindir/$prog" "$root$pg_bindir/"
  done
  # The build's files go into the fresh folders before any link exists.
  cp "$module/diacase.so" "$root$pkglibdir/"
  cp "$module/diacase.control" "$root$sharedir/extension/"
  # The build's scripts last: a released one of the same name gives way.
  for entry in "$module"/released/diacase--*.sql "$module"/diacase--*.sql; do
    if [ -f "$entry" ]; then
      cp "$entry" "$root$sharedir/extension/"
    fi
  done
  pg_link_entries "$pkglibdir" "$root$pkglibdir"
  pg_link_entries "$sharedir" "$root$sharedir"
  pg_link_entries "$sharedir/extension" "$root$sharedir/extension"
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

# pg_link_entries FROM TO: a link in TO to each entry of FROM that has no
# namesake in TO, except an installed diacase (its module, control file and
# scripts), so that the server sees the build's extension only.
pg_link_entries() {
  local entry name
  for entry in "$1"/*; do
    name=${entry##*/}
    case $name in diacase.so | diacase.control | diacase--*) continue ;; esac
    if [ -e "$entry" ] || [ -L "$entry" ]; then
      [ -e "$2/$name" ] || [ -L "$2/$name" ] || ln -s "$entry" "$2/$name"
    fi
  done
}

# pg_system_listing: every entry of the server's library and share folders,
# with its type, mode, size and link target, then each file's checksum.
pg_system_listing() {
  find "${pg_system_dirs[@]}" -printf '%y %m %s %p %l\n' | LC_ALL=C sort
  find "${pg_system_dirs[@]}" -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
}

# pg_server_stop: stops the server, removes the scratch folder, and returns
# 1 when the server's own folders changed since pg_server_start.
pg_server_stop() {
  local status=0
  if [ -n "${pg_tmp:-}" ] && [ -d "$pg_tmp" ]; then
    if [ -f "$pg_data/postmaster.pid" ]; then
      "${pg_run_as[@]}" "$pg_ctl_path" -D "$pg_data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [ -f "$pg_tmp/system.before" ] &&
      ! pg_system_listing | diff -u "$pg_tmp/system.before" - >&2; then
      echo "postgresql: the server's folders (${pg_system_dirs[*]}) changed while it ran" >&2
      status=1
    fi
    rm -rf "$pg_tmp"
  fi
  pg_tmp=
  return "$status"
}
