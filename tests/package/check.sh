#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# One step of the package tests (tests/package/CMakeLists.txt sets the environment):
#   install          install the build into a fresh TRX_PREFIX and check what lands there
#   headers          compile every installed header on its own, against the install only
#   embed_cmake      build examples/embed with find_package(TRX) and check what it prints
#   embed_pkgconfig  the same with c++ $(pkg-config --cflags --libs trx)
#   subproject       build examples/embed in an outer project that adds this tree as a directory
set -euo pipefail
step=$1
lib="$TRX_PREFIX/$TRX_LIBDIR"
export PKG_CONFIG_PATH="$lib/pkgconfig"
read -r -a host_flags <<< "${HOST_FLAGS:-}"

fail() { echo "$step: $*" >&2; exit 1; }

# Runs a built example and compares what it prints with the expected output.
check_embed() {
  "$1" > "$TRX_WORK/$step.out" || fail "$1 exited with status $?"
  diff -u <(sed "s/@VERSION@/$TRX_VERSION/" "$TRX_EXPECTED") "$TRX_WORK/$step.out" || fail "unexpected output"
}

fresh() {
  rm -rf "$1" && mkdir -p "$1"
}

mkdir -p "$TRX_WORK"
case $step in
install)
  fresh "$TRX_PREFIX"
  cmake --install "$TRX_BUILD" --prefix "$TRX_PREFIX" > "$TRX_WORK/install.log"
  for file in bin/trx "$TRX_LIBDIR/libtrx.a" "$TRX_LIBDIR/libtrx.so" "$TRX_LIBDIR/$TRX_SONAME" \
              "$TRX_LIBDIR/cmake/TRX/TRXConfig.cmake" "$TRX_LIBDIR/pkgconfig/trx.pc" include/trx/trx.hpp \
              include/trx/trx_version.hpp share/doc/trx/LICENSE share/doc/trx/library.md; do
    [ -e "$TRX_PREFIX/$file" ] || fail "$file is not installed"
  done
  if [ -f "$TRX_SOURCE/docs/trx.1" ]; then
    [ -f "$TRX_PREFIX/share/man/man1/trx.1" ] || fail "the man page is not installed"
  fi
  soname=$(readelf -d "$lib/libtrx.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$TRX_SONAME" ] || fail "soname is '$soname', expected $TRX_SONAME"
  [ "$("$TRX_PREFIX/bin/trx" --version)" = "trx $TRX_VERSION" ] || fail "the installed trx does not run"
  ;;
headers)
  read -r -a cflags <<< "$(pkg-config --cflags trx)"
  cd "$TRX_PREFIX/include/trx"
  count=0
  while IFS= read -r header; do
    echo "#include \"$header\"" | "$CXX" "${cflags[@]}" -fsyntax-only -x c++ - \
      || fail "$header does not compile on its own"
    count=$((count + 1))
  done < <(find . -name '*.hpp' -printf '%P\n' | sort)
  [ "$count" -gt 0 ] || fail "no headers installed"
  ;;
embed_cmake)
  fresh "$TRX_WORK/embed_cmake"
  cmake -S "$TRX_SOURCE/examples/embed" -B "$TRX_WORK/embed_cmake" -G Ninja -DCMAKE_PREFIX_PATH="$TRX_PREFIX" \
        -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="${HOST_FLAGS:-}" > "$TRX_WORK/embed_cmake.log"
  cmake --build "$TRX_WORK/embed_cmake" >> "$TRX_WORK/embed_cmake.log"
  check_embed "$TRX_WORK/embed_cmake/embed"
  ;;
embed_pkgconfig)
  fresh "$TRX_WORK/embed_pkgconfig"
  read -r -a flags <<< "$(pkg-config --cflags --libs trx)"
  "$CXX" "${host_flags[@]}" "$TRX_SOURCE/examples/embed/main.cpp" "${flags[@]}" -Wl,-rpath,"$lib" \
         -o "$TRX_WORK/embed_pkgconfig/embed"
  check_embed "$TRX_WORK/embed_pkgconfig/embed"
  ;;
subproject)
  fresh "$TRX_WORK/subproject"
  cmake -S "$TRX_SOURCE/tests/package/subproject" -B "$TRX_WORK/subproject" -G Ninja -DTRX_SOURCE="$TRX_SOURCE" \
        -DTRX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER="$CXX" > "$TRX_WORK/subproject.log"
  cmake --build "$TRX_WORK/subproject" --target embed -j 4 >> "$TRX_WORK/subproject.log"
  check_embed "$TRX_WORK/subproject/embed"
  ;;
*)
  fail "unknown step"
  ;;
esac
