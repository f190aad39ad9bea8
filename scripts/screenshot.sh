#!/bin/sh
# Takes a picture of the login screen: builds the program if needed, starts it
# on a virtual X display and saves the window's area as docs/login-screen.png.
#   scripts/screenshot.sh [build-dir]     (default: <source>/build)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
OUT=$ROOT/docs/login-screen.png
IMPORT=/usr/bin/import   # /usr/local/bin/convert may be a stand-in; use ImageMagick's own

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD"
fi
cmake --build "$BUILD" --target quillet -j2
PROGRAM=$BUILD/app/quillet

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

cat > "$WORK/shoot.sh" <<'INNER'
#!/bin/sh
# Runs inside the virtual display: start, wait for the window, grab, stop.
set -eu
PROGRAM=$1 OUT=$2 IMPORT=$3 WORK=$4
cd "$WORK"   # the log file lands here, not in the source tree
"$PROGRAM" &
PID=$!
tries=0
until xdotool search --name '^Tavrin - Quillet$' >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $PID 2>/dev/null; then
        echo "the window did not appear" >&2
        kill $PID 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
sleep 1   # let the first paint finish
# Without a window manager the window sits at the top-left corner, undecorated.
"$IMPORT" -window root -crop 626x588+0+0 +repage "$OUT"
kill $PID
wait $PID 2>/dev/null || true
INNER
chmod +x "$WORK/shoot.sh"

xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$WORK/shoot.sh" "$PROGRAM" "$OUT" "$IMPORT" "$WORK"
echo "wrote $OUT"
