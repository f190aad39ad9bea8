# Sourced by the scripts that run the Windows build's programs under wine:
#   source scripts/wine-env.sh <prefix of scripts/windows-deps.sh> [<folder>...]
# Makes (once) a private 64-bit wine prefix, starts its wineserver persistent
# and warm, and exports what wine needs to find the DLLs (the libraries'
# prefix, the compiler's runtime and the given folders) and to run Qt
# offscreen. quillet_wine_stop ends that wineserver.
#
# Without a warm persistent server every program starts one of its own, and
# wine's service processes (started on the first run) can keep a caller's
# output pipe open after the program itself has ended.
quillet_wine_start() {
  local deps=$1 dir gcc_runtime path=
  shift
  export WINEPREFIX=${WINEPREFIX:-/tmp/quillet-wine}
  export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko: nothing here is .NET or HTML, and there is no network
  # to fetch them from.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # No window ever reaches a display: Qt draws offscreen.
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  # The persistent server first, so that the prefix's first boot uses it too;
  # it answers an error when one already runs for this prefix, which is fine.
  wineserver -p 2>/dev/null || true
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot --init >/dev/null 2>&1 || true
  fi
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
  gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  for dir in "$deps/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib "$@"; do
    path+="${path:+;}$(winepath -w "$dir" 2>/dev/null)"
  done
  export WINEPATH=$path
  # wine passes no QT_* variable to Windows programs; WINEQT_x arrives as QT_x.
  export WINEQT_QPA_PLATFORM=offscreen
  export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-$(winepath -w /usr/share/wine/fonts 2>/dev/null)}
}

quillet_wine_stop() { wineserver -k 2>/dev/null || true; }

quillet_wine_start "$@"
