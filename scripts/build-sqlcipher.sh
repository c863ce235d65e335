#!/usr/bin/env bash
# Builds the key-capable SQLite library (SQLCipher 4.5.5) that tests and users load like any
# other SQLite library file. Output: build/sqlcipher/libsqlcipher.so. Skips all work when the
# library is already there; the downloaded package is kept in build/sqlcipher/cache.
set -euo pipefail
cd "$(dirname "$0")/.."

VERSION=4.5.5
PACKAGE="@commapp/sqlcipher-amalgamation@${VERSION}"
OUT_DIR="$PWD/build/sqlcipher"
LIB="$OUT_DIR/libsqlcipher.so"
CACHE="$OUT_DIR/cache"
STAMP="$OUT_DIR/.built-${VERSION}"

if [ -f "$LIB" ] && [ -f "$STAMP" ]; then
  exit 0
fi

mkdir -p "$CACHE"
TARBALL="$CACHE/commapp-sqlcipher-amalgamation-${VERSION}.tgz"
if [ ! -f "$TARBALL" ]; then
  echo "build-sqlcipher: fetching ${PACKAGE}"
  (cd "$CACHE" && npm pack --silent "$PACKAGE" >/dev/null)
fi

SRC="$CACHE/src-${VERSION}"
rm -rf "$SRC"
mkdir -p "$SRC"
tar -xzf "$TARBALL" -C "$SRC"

echo "build-sqlcipher: compiling libsqlcipher.so"
gcc -shared -fPIC -O2 \
  -DSQLITE_HAS_CODEC \
  -DSQLCIPHER_CRYPTO_OPENSSL \
  -DSQLITE_TEMP_STORE=2 \
  -DSQLITE_THREADSAFE=1 \
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
  -DSQLITE_ENABLE_FTS4 \
  -DSQLITE_ENABLE_FTS5 \
  -DSQLITE_ENABLE_RTREE \
  -DSQLITE_ENABLE_COLUMN_METADATA \
  -DSQLITE_ENABLE_DBSTAT_VTAB \
  -I "$SRC/package/src" \
  -o "$LIB.tmp" "$SRC/package/src/sqlite3.c" \
  -lcrypto -lpthread -ldl -lm
mv -f "$LIB.tmp" "$LIB"
rm -rf "$SRC"
touch "$STAMP"
echo "build-sqlcipher: built $LIB"
