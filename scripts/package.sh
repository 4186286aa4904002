#!/usr/bin/env bash
# Builds the Debian package of both programs, morvane_VERSION_ARCH.deb, in
# build-package/ (with Debian's hardening flags), and checks it with lintian.
#   JOBS=N scripts/package.sh   builds with N jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j "$jobs"
rm -f build-package/morvane_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/morvane_*.deb)
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error "$deb"
echo "$deb"
