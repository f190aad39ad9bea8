# Sourced by the scripts that run the Windows build's programs under wine:
#   source scripts/wine-env.sh <prefix of scripts/windows-deps.sh> [<folder>...]
# Makes (once) a private 64-bit wine prefix, starts its wineserver persistent
# and warm, and exports what wine needs to find the DLLs (the libraries'
# prefix, the compiler's runtime and the given folders) and to run Qt
# offscreen. quillet_wine_stop ends that wineserver.
# With QUILLET_WINE_DISPLAY set (an X display, such as a virtual one), wine
# draws through its X11 driver there and Qt uses its Windows platform plugin,
# as on Windows; make such a prefix with the display set, apart from the
# offscreen one.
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
  # No window ever reaches a display: Qt draws offscreen (unless asked).
  unset DISPLAY WAYLAND_DISPLAY
  [[ -z ${QUILLET_WINE_DISPLAY:-} ]] || export DISPLAY=$QUILLET_WINE_DISPLAY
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
  if [[ -n ${QUILLET_WINE_DISPLAY:-} ]]; then
    export WINEQT_QPA_PLATFORM=windows
  else
    export WINEQT_QPA_PLATFORM=offscreen
  fi
  export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-$(winepath -w "$(quillet_wine_fonts)" 2>/dev/null)}
}

# The fonts Qt's offscreen plugin reads (one folder, not searched below):
# wine's own, Carlito, the metric twin of the Calibri every Windows has and
# the window asks for, and the DejaVu faces Linux draws with.
quillet_wine_fonts() {
  local dir=$WINEPREFIX/quillet-fonts font
  mkdir -p "$dir"
  for font in /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/crosextra/Carlito-*.ttf \
    /usr/share/fonts/truetype/dejavu/*.ttf; do
    [[ -e $font ]] && ln -sf "$font" "$dir/"
  done
  echo "$dir"
}

quillet_wine_stop() { wineserver -k 2>/dev/null || true; }

quillet_wine_start "$@"
