#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Taviro need, then builds the
# key-capable SQLite library and the sqlite3 shell the repair tests judge by. Idempotent:
# installs only what is missing, updates the package lists at most once per run.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-0 libsqlite3-dev sqlite3 sqlite3-pcre
  libssl-dev libuchardet-dev
  # the program's allocator (libs/vmx/system/Vmx.Allocator.cpp)
  libmimalloc-dev
  shared-mime-info desktop-file-utils
  xvfb xauth fonts-dejavu-core
  # a second program reading the X11 clipboard back in the clipboard test
  xclip
  # mouse clicks and keys through the X server in the window tests that need real input
  xdotool
  # the session bus and the accessibility bus of the random-use test's screen-reader seeds
  dbus-daemon at-spi2-core
  # the tests' own session manager, which asks the window test for a log-out (tests/views)
  libsm-dev libice-dev
  # the random-use driver sends the window manager's close message over a connection of its own
  libxcb1-dev
  # the symbolic pictures of this theme are the menu and toolbar glyphs (libs/vmx/ui/glyphs)
  adwaita-icon-theme
  # clang with its libFuzzer runtime builds the fuzz target of the SQL grammar (README)
  clang libclang-rt-14-dev
  # external data sources: the ODBC driver manager, and the SQLite and PostgreSQL drivers and
  # server the import tests read from (they start a throwaway cluster of their own)
  unixodbc unixodbc-dev libsqliteodbc postgresql odbc-postgresql
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# npm only fetches the source of the key-capable SQLite build. Some machines carry a Node.js
# that bundles npm and conflicts with Debian's npm package: any working npm will do.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -x scripts/build-sqlcipher.sh ]; then
  scripts/build-sqlcipher.sh
fi

if [ -x scripts/build-sqlite-shell.sh ]; then
  scripts/build-sqlite-shell.sh
fi
