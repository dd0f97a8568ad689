#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/setup.sh run    install what is missing, build the program, qorvel-newdb and
#                           qorvel-exchange,
#                           create Data.mdb if none, start Qorvel
#   scripts/setup.sh test   install what is missing, build everything, run every test with CTest
#   scripts/setup.sh build  install what is missing and build everything
#   scripts/setup.sh package  build everything and make build/qorvel_<version>_amd64.deb
#                           with cpack, checked by lintian
# The test mode then builds the tests once more in build-asan under
# AddressSanitizer and UBSan and runs them there too (not the server's and
# the office's); QORVEL_SANITIZERS=0 leaves that out.
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QORVEL_BUILD_DIR:-$root/build}"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libsodium-dev libsqlite3-dev
  fonts-wqy-microhei
  libreoffice-writer libreoffice-dev poppler-utils
  libxlsxwriter-dev libreoffice-calc zlib1g-dev
  python3-openpyxl python3-xlsxwriter gnumeric
  xdg-utils qt6-translations-l10n
  libqt6sql6-psql libpq-dev postgresql
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev
  xvfb xdotool
  librsvg2-bin file clang-format
)
if [ "$mode" = package ]; then packages+=(lintian); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# QORVEL_JOBS caps the parallel build and test jobs (a shared machine).
jobs="${QORVEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The tests' build turns every warning into an error (kept in the build
# folder's cache, so switching modes rebuilds nothing).
werror=()
if [ "$mode" = test ]; then werror=(-DQORVEL_WERROR=ON); fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  "${werror[@]}" >/dev/null
# Running needs only the program and its two tools; tests and benchmarks are
# built by the commands that use them.
if [ "$mode" = run ]; then
  cmake --build "$build" -j "$jobs" --target qorvel qorvel-newdb qorvel-exchange
else
  cmake --build "$build" -j "$jobs"
fi

case "$mode" in
  build) ;;
  test)
    cd "$build"
    # The server variants of the database tests need a server of their own.
    source "$root/scripts/testserver.sh"
    if start_test_server; then
      trap stop_test_server EXIT
    else
      stop_test_server
      echo "No PostgreSQL server here: the server tests (label server) are skipped."
    fi
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs"
    if [ "${QORVEL_SANITIZERS:-1}" != 0 ]; then
      asan="${QORVEL_ASAN_BUILD_DIR:-$root/build-asan}"
      echo "Once more under AddressSanitizer and UndefinedBehaviorSanitizer ($asan):"
      cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQORVEL_SANITIZE=ON -DQORVEL_WERROR=ON >/dev/null
      cmake --build "$asan" -j "$jobs" --target qorvel_tests
      cd "$asan"
      # The tests on a real X server (label x11) bring the desktop's own
      # libraries along (D-Bus, xkbcommon) with their findings; they run in
      # the plain pass only.
      ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" -LE 'server|office|x11'
    fi
    ;;
  package)
    cd "$build"
    cpack -G DEB
    version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' CPackConfig.cmake)"
    deb="$build/qorvel_${version}_$(dpkg --print-architecture).deb"
    lintian --fail-on error "$deb"
    echo "Package: $deb"
    ;;
  run)
    bin="$build/bin"
    if [ ! -f "$bin/Data.mdb" ]; then
      echo "Creating $bin/Data.mdb with sample data."
      created="$("$bin/qorvel-newdb" --sample "$bin/Data.mdb" </dev/null)"
      # Last thing before the window, framed, so it is not lost above the build.
      line="======================================================================"
      echo
      echo "$line"
      while IFS= read -r l; do echo "  $l"; done <<<"$created"
      echo "  Keep the administrator password: it is shown only this once."
      echo "  A new one: $bin/qorvel-newdb --set-password admin $bin/Data.mdb"
      echo "$line"
      echo
    fi
    exec "$bin/qorvel"
    ;;
  *)
    echo "usage: $0 run|test|build|package" >&2
    exit 2
    ;;
esac
