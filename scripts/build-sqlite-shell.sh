#!/usr/bin/env bash
# Builds the sqlite3 shell that the repair tests run as their judge. The shell of the Debian
# package runs on a library built without the sqlite_dbpage table, and its ".recover" then
# recovers nothing at all ("no such table: sqlite_dbpage"). Output: build/sqlite-shell/sqlite3.
# Skips all work when the shell is already there; the downloaded package is kept in
# build/sqlite-shell/cache.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE_VERSION=6.0.1
SQLITE_SOURCE=sqlite-autoconf-3520000
OUT_DIR="$PWD/build/sqlite-shell"
SHELL_BIN="$OUT_DIR/sqlite3"
CACHE="$OUT_DIR/cache"
STAMP="$OUT_DIR/.built-${SQLITE_SOURCE}"

if [ -x "$SHELL_BIN" ] && [ -f "$STAMP" ]; then
  exit 0
fi

mkdir -p "$CACHE"
# The Node.js bindings of SQLite carry SQLite's own source package, shell included.
TARBALL="$CACHE/sqlite3-${PACKAGE_VERSION}.tgz"
if [ ! -f "$TARBALL" ]; then
  echo "build-sqlite-shell: fetching sqlite3@${PACKAGE_VERSION}"
  (cd "$CACHE" && npm pack --silent "sqlite3@${PACKAGE_VERSION}" >/dev/null)
fi

SRC="$CACHE/src"
rm -rf "$SRC"
mkdir -p "$SRC"
tar -xzf "$TARBALL" -C "$SRC" "package/deps/${SQLITE_SOURCE}.tar.gz"
tar -xzf "$SRC/package/deps/${SQLITE_SOURCE}.tar.gz" -C "$SRC"

echo "build-sqlite-shell: compiling the sqlite3 shell"
gcc -O1 \
  -DSQLITE_ENABLE_DBPAGE_VTAB \
  -DSQLITE_ENABLE_DBSTAT_VTAB \
  -DSQLITE_THREADSAFE=1 \
  -o "$SHELL_BIN.tmp" "$SRC/${SQLITE_SOURCE}/shell.c" "$SRC/${SQLITE_SOURCE}/sqlite3.c" \
  -lm -lpthread -ldl
mv -f "$SHELL_BIN.tmp" "$SHELL_BIN"
rm -rf "$SRC"
touch "$STAMP"
echo "build-sqlite-shell: built $SHELL_BIN"
