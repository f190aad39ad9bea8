#!/usr/bin/env bash
# Cross-builds SoftHSM 2 (Debian's source, OpenSSL as its crypto backend,
# tokens kept in plain files) for Windows x86-64 with mingw-w64, as the real
# PKCS#11 module of the Windows tests:
#   bash scripts/windows-softhsm2.sh <prefix> <work folder> <source>
# <prefix>  the libraries' prefix of scripts/windows-deps.sh; it must hold
#           libcrypto (headers, import library, DLL). Gets bin/softhsm2.dll
#           (the module) and bin/softhsm2-util.exe (makes tokens).
# <work>    a scratch folder of this build (emptied first).
# <source>  Debian's source, either unpacked with its patches applied, or its
#           .dsc: then it is unpacked here with dpkg-source when every file
#           of it was fetched, else (the archive may not serve the packaging
#           part) from the upstream tarball alone, once its SHA-256 matches
#           the one the .dsc lists.
# The patches of scripts/windows-patches/softhsm2 are applied to a copy of
# the source (each says why). Compilers run under `nice -n 19`, two jobs at
# a time, through ccache when there is one. The module reads its settings
# from the file named by SOFTHSM2_CONF (a Windows path).
set -euo pipefail
shopt -s inherit_errexit

(($# == 3)) || { echo "usage: $0 <prefix> <work folder> <source folder or .dsc>" >&2; exit 2; }
prefix=$(realpath "$1")
work=$(realpath -m "$2")
source=$(realpath "$3")
top=$(cd "$(dirname "$0")/.." && pwd)
patches=$top/scripts/windows-patches/softhsm2
host=x86_64-w64-mingw32
jobs=2

say() { printf '== softhsm2: %s\n' "$*" >&2; }
die() { printf 'windows-softhsm2: %s\n' "$*" >&2; exit 1; }
heavy() { nice -n 19 "$@"; }

[[ -f $prefix/lib/libcrypto.dll.a && -f $prefix/include/openssl/evp.h ]] \
  || die "no libcrypto in $prefix"

rm -rf "$work"
mkdir -p "$work"
src=$work/source

# unpack_dsc <.dsc> <folder>
unpack_dsc() {
  local dsc=$1 dir=$2 folder file sum orig='' missing=0
  folder=$(dirname "$dsc")
  # The files of the .dsc with their SHA-256 ("sum size name" lines).
  while read -r sum _ file; do
    if [[ ! -f $folder/$file ]]; then
      missing=1
      say "the archive did not serve $file"
    elif [[ $file == *.orig.tar.* ]]; then
      [[ $(sha256sum "$folder/$file" | cut -d' ' -f1) == "$sum" ]] \
        || die "$file does not match its .dsc"
      orig=$folder/$file
    fi
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  [[ -n $orig ]] || die "no upstream tarball beside $dsc"
  if ((missing == 0)); then
    # apt checked every file against the signed index when it fetched it.
    dpkg-source --no-check -x "$dsc" "$dir" >&2
  else
    say "unpacking the upstream tarball alone (see the patches for what of Debian's is carried)"
    mkdir -p "$dir"
    tar -xf "$orig" -C "$dir" --strip-components=1
  fi
}

if [[ -f $source && $source == *.dsc ]]; then
  unpack_dsc "$source" "$src"
else
  [[ -f $source/CMakeLists.txt && -d $source/src/lib ]] || die "$source is not SoftHSM's source"
  cp -a "$source" "$src"
fi
for p in "$patches"/*.patch; do
  patch -d "$src" -p1 --forward --no-backup-if-mismatch -s < "$p" >&2 || die "$(basename "$p") does not apply"
done

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$work} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The checks that run a test program cannot run when cross-compiling: their
# answers are given (0 is "it ran and passed"). OpenSSL 3.0 has P-256/384/521,
# Ed25519/Ed448 and the AES key wraps of RFC 3394 and 5649, and no GOST engine.
# ECC and EdDSA are on, as in Debian's build. The log's file names are made
# relative to the source.
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF
  -DWITH_CRYPTO_BACKEND=openssl -DWITH_OBJECTSTORE_BACKEND_DB=OFF -DWITH_MIGRATE=OFF
  -DENABLE_ECC=ON -DENABLE_EDDSA=ON -DENABLE_GOST=OFF -DENABLE_FIPS=OFF
  -DENABLE_P11_KIT=OFF -DENABLE_STATIC=OFF
  -DRUN_ECC=0 -DRUN_ED25519=0 -DRUN_ED448=0 -DRUN_AES_KEY_WRAP=0 -DRUN_AES_KEY_WRAP_PAD=0
  "-DCMAKE_C_FLAGS=-fmacro-prefix-map=$src/="
  "-DCMAKE_CXX_FLAGS=-fmacro-prefix-map=$src/="
)
heavy cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DQUILLET_WINDOWS_DEPS_PREFIX="$prefix" \
  "${launcher[@]}" "${options[@]}" >&2
heavy cmake --build "$work/build" -j$jobs --target softhsm2 softhsm2-util >&2

install -d "$prefix/bin"
install -m 755 --strip-program=$host-strip -s "$work/build/src/lib/softhsm2.dll" "$prefix/bin/"
install -m 755 --strip-program=$host-strip -s "$work/build/src/bin/util/softhsm2-util.exe" "$prefix/bin/"
say "installed $prefix/bin/softhsm2.dll and $prefix/bin/softhsm2-util.exe"
