#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build (x86-64, mingw-w64) from
# Debian bookworm's own source packages into one prefix folder:
#   libcrypto (OpenSSL 3.0), gSOAP's runtime (libgsoap++), googletest, a
#   trimmed qtbase (Core, Gui, Widgets, Network; windows and offscreen
#   platform plugins), expat (static), and p11-kit's copy of the PKCS#11
#   header (a header only: p11-kit itself is not used on Windows).
#
# The prefix is $QUILLET_WINDOWS_DEPS/<stamp> (default folder: .windows-deps
# at the top of the checkout). The stamp is made of the source versions, the
# versions of the cross compiler and of the Windows headers, and the build
# options below, so a prefix is reused as long as none of them changed;
# $QUILLET_WINDOWS_DEPS/current points at the last complete one
# (cmake/mingw-w64.cmake looks there). Each library is
# marked done inside the prefix, so an interrupted run resumes where it
# stopped.
#
# Sources come only from Debian's archive, through apt's own client with a
# source list, package lists and cache of this script's own: the system's apt
# state is never touched. gSOAP and qtbase are fetched at the versions the
# host has, because the build runs the host's soapcpp2 and Qt tools (moc, rcc,
# uic), which must match the libraries.
#
# Run as root (it installs the host packages it needs when they are missing).
# With --prefix-only it prints the prefix of these versions and stops.
# The last line printed is the prefix. Compilers run under `nice -n 19`, two
# jobs at a time: other builds share this machine.
set -euo pipefail
shopt -s inherit_errexit

top=$(cd "$(dirname "$0")/.." && pwd)
root=${QUILLET_WINDOWS_DEPS:-$top/.windows-deps}
jobs=2
host=x86_64-w64-mingw32
suite=bookworm

host_packages=(
  libp11-kit-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 fonts-wine fonts-crosextra-carlito fonts-dejavu-core fonts-dejavu-extra nsis
  dpkg-dev cmake ninja-build pkg-config perl xz-utils ccache
  googletest gsoap qt6-base-dev qt6-base-dev-tools
)

# The build options; every one of them is part of the stamp.
# The configuration file is never loaded on its own: the folder compiled in
# is a path of this machine, which on Windows any user could create.
openssl_options=(mingw64 no-asm no-tests no-autoload-config)
gsoap_flags=(-O2 -DWITH_IPV6 -DWITH_DOM)
# No DTD support: the program refuses a reply with a document type
# declaration anyway, and Debian's security fixes test XML_DTD as a number,
# which the CMake build defines empty (the C file would not compile).
expat_options=(-DCMAKE_BUILD_TYPE=Release -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF
  -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
  -DEXPAT_DTD=OFF)
googletest_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF)
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_testlib=OFF -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF
  # Debian's source lacks the wintab library the tablet events need.
  -DFEATURE_tabletevent=OFF
  # Dynamic OpenGL stays on by default with OpenGL off, and the windows
  # platform plugin then does not compile (it names the OpenGL context).
  -DFEATURE_dynamicgl=OFF
  # Without Direct2D, qtbase leaves the DirectWrite 3 font database out of
  # QtGui while the windows plugin still asks for it: the plugin uses the
  # GDI font database instead.
  -DFEATURE_directwrite3=OFF
  # Not used by the program, and a tenth of the build: the Direct2D platform
  # plugin (it compiles the windows plugin's sources again) and JPEG.
  -DFEATURE_direct2d=OFF -DFEATURE_jpeg=OFF
)

say() { printf '== %s\n' "$*" >&2; }
die() { printf 'windows-deps: %s\n' "$*" >&2; exit 1; }
heavy() { nice -n 19 "$@"; }

# --- Host packages -----------------------------------------------------------
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  [[ $(id -u) == 0 ]] || die "missing host packages (run as root): ${missing[*]}"
  say "installing ${missing[*]}"
  apt-get update >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

# --- Private apt state for the source packages -------------------------------
apt_dir=$root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$root/src"
cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $suite-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root
  -o Debug::NoLocking=1
)
# The lists are refreshed once a day; an offline rerun works from the last ones.
if [[ -z $(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null) ]]; then
  say "refreshing the source lists of $suite"
  apt-get "${apt_options[@]}" -qq update >&2 \
    || [[ -n $(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*') ]] \
    || die "could not fetch the source lists of $suite"
fi

# fetch_source <package> [<version>]: downloads Debian's source of the package
# (the given version, else the newest the archive really serves: an index can
# name a version whose files are not there yet) and prints its version.
fetch_source() {
  local name=$1 versions v
  if (($# > 1)); then
    versions=$2
  else
    versions=$(apt-cache "${apt_options[@]}" showsrc "$name" 2>/dev/null \
      | awk -v p="$name" '/^Package:/ {ours = ($2 == p)} ours && /^Version:/ {print $2}' \
      | sort -u | sort -r -V)
  fi
  for v in $versions; do
    # A mark of our own: the .dsc alone may have come without its tarballs.
    # A version found missing is not asked for again for a day.
    local mark=$root/src/${name}_${v#*:}.fetched
    [[ -n $(find "$root/src/${name}_${v#*:}.unserved" -mtime -1 2>/dev/null) ]] && continue
    if [[ -f $mark ]] || { (cd "$root/src" && \
         apt-get "${apt_options[@]}" -qq source --download-only "$name=$v" >/dev/null 2>&1) \
         && touch "$mark"; }; then
      echo "$v"
      return
    fi
    say "the archive does not serve $name $v"
    touch "$root/src/${name}_${v#*:}.unserved"
  done
  die "Debian's archive serves no source of $name${2:+ $2}"
}

host_source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

openssl_version=$(fetch_source openssl)
gsoap_version=$(fetch_source gsoap "$(host_source_version libgsoap-dev)")
qt_version=$(fetch_source qt6-base "$(host_source_version qt6-base-dev)")
googletest_version=$(host_source_version googletest)
expat_version=$(fetch_source expat)
p11kit_header_version=$(dpkg-query -W -f='${Version}' libp11-kit-dev)
compiler_version=$(dpkg-query -W -f='${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

options_hash=$(printf '%s\n' "${openssl_options[@]}" "${gsoap_flags[@]}" \
  "${googletest_options[@]}" "${qt_options[@]}" "$compiler_version" \
  | sha256sum | cut -c1-10)
stamp="openssl-${openssl_version}_gsoap-${gsoap_version}_qtbase-${qt_version}_googletest-${googletest_version}_${options_hash}"
stamp=${stamp//[~+:]/.}
prefix=$root/$stamp
# --prefix-only: print where the libraries of these versions go, build nothing.
if [[ ${1:-} == --prefix-only ]]; then
  echo "$prefix"
  exit 0
fi
marks=$prefix/.built
mkdir -p "$marks" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
# Build folders are kept until the prefix is complete, so that a run that was
# stopped (the qtbase build is long) goes on where it was.
work=$root/build/$stamp
mkdir -p "$work"
say "prefix $prefix"

if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  cc_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  ccache=ccache
else
  cc_launcher=()
  ccache=
fi
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DQUILLET_WINDOWS_DEPS_PREFIX="$prefix")

# unpack <package> <version>: the fetched source with Debian's patches
# applied; prints the folder.
unpack() {
  local name=$1 version=$2 dir=$root/src/$1-$2
  if [[ ! -f $dir/.unpacked ]]; then
    rm -rf "$dir"
    # apt checked the files against the signed index when it fetched them.
    dpkg-source --no-check -x "$root/src/${name}_${version#*:}.dsc" "$dir" >&2
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# stage <name> <function> [<key>]: runs the function unless the prefix has
# it, and prints how long it took. The libraries of the stamp are keyed by
# the stamp itself; the small ones added later carry their own version and
# options as a key, so a change of theirs rebuilds only them.
stage() {
  local name=$1 key=${3:-} start=$SECONDS
  if [[ -f $marks/$name && $(<"$marks/$name") == "$key" ]]; then
    say "$name: already in the prefix"
    return
  fi
  say "$name: building"
  "$2"
  printf '%s' "$key" > "$marks/$name"
  say "$name: $((SECONDS - start)) s"
}

build_openssl() {
  local src build=$work/openssl
  src=$(unpack openssl "$openssl_version")
  rm -rf "$build" && cp -a "$src" "$build"
  cd "$build"
  # Only libcrypto, and only as a DLL (libcrypto-3-x64.dll with its import
  # library). OpenSSL's own libcrypto.pc rule would build every library and
  # program first, and a static archive would compile every file twice.
  heavy ./Configure "${openssl_options[@]}" --cross-compile-prefix=$host- \
    --prefix="$prefix" --libdir=lib CC=gcc-posix >&2
  heavy make -j$jobs build_generated >&2
  heavy make -j$jobs libcrypto-3-x64.dll >&2
  install -m 644 libcrypto.dll.a "$prefix/lib/"
  install -m 755 libcrypto-3-x64.dll "$prefix/bin/"
  local upstream=${openssl_version%-*}
  cat > "$prefix/lib/pkgconfig/libcrypto.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: OpenSSL-libcrypto
Description: OpenSSL cryptography library (cross-built for Windows)
Version: ${upstream#*:}
Libs: -L\${libdir} -lcrypto
Libs.private: -lws2_32 -lgdi32 -lcrypt32
Cflags: -I\${includedir}
EOF
  mkdir -p "$prefix/include/openssl"
  install -m 644 include/openssl/*.h "$prefix/include/openssl/"
  cd "$top"
}

build_gsoap() {
  local src build=$work/gsoap
  src=$(unpack gsoap "$gsoap_version")
  rm -rf "$build" && mkdir -p "$build"
  # The runtime only, like Debian's libgsoap++ (no OpenSSL): the program
  # generates its bindings with the host's soapcpp2 of the same version.
  local f pids=()
  for f in stdsoap2 dom; do
    heavy $ccache $host-g++-posix "${gsoap_flags[@]}" -I"$src/gsoap" \
      -c "$src/gsoap/$f.cpp" -o "$build/$f.o" &
    pids+=($!)
  done
  for f in "${pids[@]}"; do wait "$f"; done
  $host-ar rcs "$build/libgsoap++.a" "$build/stdsoap2.o" "$build/dom.o"
  install -m 644 "$build/libgsoap++.a" "$prefix/lib/"
  install -m 644 "$src/gsoap/stdsoap2.h" "$prefix/include/"
  local upstream=${gsoap_version%-*}
  cat > "$prefix/lib/pkgconfig/gsoap++.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: GSoap
Description: SOAP C++ Web Services (runtime, cross-built for Windows)
Version: ${upstream#*:}
Libs: -L\${libdir} -lgsoap++ -lws2_32
Cflags: -DWITH_IPV6 -DWITH_DOM -I\${includedir}
EOF
}

build_googletest() {
  local build=$work/googletest
  heavy cmake -S /usr/src/googletest -B "$build" -G Ninja "${toolchain[@]}" "${cc_launcher[@]}" \
    "${googletest_options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  heavy cmake --build "$build" -j$jobs >&2
  cmake --install "$build" >&2
}

build_expat() {
  local src build=$work/expat
  src=$(unpack expat "$expat_version")
  # The release tarball has the library at its top, a git snapshot in expat/.
  [[ -f $src/CMakeLists.txt ]] || src=$src/expat
  rm -rf "$build"
  heavy cmake -S "$src" -B "$build" -G Ninja "${toolchain[@]}" "${cc_launcher[@]}" \
    "${expat_options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  heavy cmake --build "$build" -j$jobs >&2
  cmake --install "$build" >&2
}

# The standard PKCS#11 header as p11-kit ships it (the program reads it
# through base/Pkcs11Api.h, which packs it as Windows modules are built).
install_pkcs11_header() {
  install -D -m 644 /usr/include/p11-kit-1/p11-kit/pkcs11.h "$prefix/include/p11-kit/pkcs11.h"
}

build_qtbase() {
  local src build=$work/qtbase
  src=$(unpack qt6-base "$qt_version")
  heavy cmake -S "$src" -B "$build" -G Ninja "${toolchain[@]}" "${cc_launcher[@]}" \
    "${qt_options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  heavy cmake --build "$build" -j$jobs >&2
  cmake --install "$build" >&2
}

total=$SECONDS
stage openssl build_openssl
stage gsoap build_gsoap
stage googletest build_googletest
stage qtbase build_qtbase
# SoftHSM 2, the PKCS#11 module of the Windows tests (scripts/windows-softhsm2.sh).
# The archive serves its .dsc and upstream tarball but not its Debian part:
# the script keeps what is served and checks the tarball against the .dsc.
softhsm2_version=$(apt-cache "${apt_options[@]}" showsrc softhsm2 2>/dev/null \
  | awk '/^Package:/ {ours = ($2 == "softhsm2")} ours && /^Version:/ {print $2}' | sort -r -V | head -n 1)
[[ -n $softhsm2_version ]] || die "no source of softhsm2 in the index"
(cd "$root/src" && apt-get "${apt_options[@]}" -qq source --download-only "softhsm2=$softhsm2_version" >/dev/null 2>&1) || true
build_softhsm2() {
  bash "$top/scripts/windows-softhsm2.sh" "$prefix" "$work/softhsm2" "$root/src/softhsm2_${softhsm2_version#*:}.dsc"
}

stage expat build_expat "expat ${expat_version} ${expat_options[*]}"
stage pkcs11-header install_pkcs11_header "p11-kit ${p11kit_header_version}"
stage softhsm2 build_softhsm2 "softhsm2 ${softhsm2_version} $(cat "$top/scripts/windows-softhsm2.sh" "$top"/scripts/windows-patches/softhsm2/*.patch | sha256sum | cut -c1-10)"
ln -sfn "$stamp" "$root/current"
rm -rf "$work"
say "all libraries in the prefix ($((SECONDS - total)) s)"
echo "$prefix"
