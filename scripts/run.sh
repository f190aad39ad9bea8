#!/usr/bin/env bash
# Runs Quillet on the embedded default, as root on a Debian 12 machine:
# installs the packages, builds, starts the authority simulator on
# 127.0.0.1:80, makes a SoftHSM2 token registered as one of the supported
# token providers, and opens the window. Prints the demo application IDs,
# their challenge codes and the token PIN. Closing the window stops
# everything this command started.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLET_BUILD_DIR:-$top/build}
state=${QUILLET_DEMO_DIR:-/var/lib/quillet-demo}
registry=/etc/quillet/providers            # QUILLET_PROVIDER_REGISTRY_DIR of the build
provider_name="TRUST KEY CSP V1.0"         # one of the supported providers
provider_file="$registry/quillet-demo.provider"
token_label="Quillet Demo"

say() { printf '%s\n' "$*"; }
die() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }
random_digits() {  # n: that many random decimal digits
    local out=""
    while ((${#out} < $1)); do
        out+=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    done
    printf '%s' "${out:0:$1}"
}

[[ $(id -u) -eq 0 ]] || die "run as root (it installs packages, binds port 80 and writes $registry)"

bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"

authority="$build/sim/quillet-authority"
quillet="$build/app/quillet"
[[ -x $authority && -x $quillet ]] || die "the build did not produce $authority and $quillet"

install -d -m 0700 "$state"
started_pids=()
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$provider_file"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The authority simulator on 127.0.0.1:80 (where the version check looks).
if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then
    die "something already listens on 127.0.0.1:80; stop it first"
fi
"$authority" --port 80 >"$state/authority.log" 2>&1 &
started_pids+=($!)
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null && break
    kill -0 "${started_pids[0]}" 2>/dev/null || die "the simulator did not start; see $state/authority.log"
    sleep 0.1
done

# --- A SoftHSM2 token of the demo's own, kept between runs.
export SOFTHSM2_CONF="$state/softhsm2.conf"
install -d -m 0700 "$state/tokens"
cat >"$SOFTHSM2_CONF" <<CONF
directories.tokendir = $state/tokens
objectstore.backend = file
log.level = ERROR
CONF
pin_file="$state/token-pin"
slots=$(softhsm2-util --show-slots 2>/dev/null || true)
if ! grep -q "Label: *$token_label *\$" <<<"$slots"; then
    (umask 077; random_digits 8 >"$pin_file")
    so_pin=$(random_digits 12)
    softhsm2-util --init-token --free --label "$token_label" \
        --pin "$(cat "$pin_file")" --so-pin "$so_pin" >/dev/null
fi
[[ -s $pin_file ]] || die "the demo token exists but its PIN file $pin_file is missing; remove $state/tokens to start afresh"
token_pin=$(cat "$pin_file")

# --- Register the token as an installed provider.
# The provider's image path names its own library; the module the provider
# table expects for it (libwdpkcs.so) lies beside it, here SoftHSM2.
vendor_dir="$state/trustkey"
install -d -m 0755 "$vendor_dir" "$registry"
ln -sfn /usr/lib/softhsm/libsofthsm2.so "$vendor_dir/libwdpkcs.so"
cat >"$provider_file" <<ENTRY
# Written by scripts/run.sh for the demo; removed when the window closes.
Name=$provider_name
Image Path=$vendor_dir/libtkcsp.so
ENTRY

# --- The window. Its log goes to $state/Log/Quillet.txt.
cat <<INFO

Quillet demo
  Authority simulator: http://127.0.0.1:80 (log: $state/authority.log)
  Token: SoftHSM2 "$token_label", provider "$provider_name"
  Token password (user PIN): $token_pin

  Signing certificate:     Application ID #1234567   Challenge Code sign1234
  Encryption certificate:  Application ID #2345678   Challenge Code encr2345
  Already downloaded:      Application ID #3456789   Challenge Code done3456
  (the '#' sends the login to this machine's simulator)

  Program log: $state/Log/Quillet.txt
INFO

cd "$state"
if [[ -n ${DISPLAY:-} ]]; then
    "$quillet"
else
    screen_no=${QUILLET_DEMO_DISPLAY:-77}
    auth="$state/Xauthority"
    cat <<INFO
  No DISPLAY is set: the window runs on a virtual screen (Xvfb) :$screen_no.
  Look at it with:  DISPLAY=:$screen_no XAUTHORITY=$auth import -window root /tmp/quillet.png
  or attach a VNC server: x11vnc -display :$screen_no -auth $auth -localhost
  Stop with Ctrl+C.
INFO
    xvfb-run -n "$screen_no" -f "$auth" -s "-screen 0 1280x800x24" "$quillet"
fi
