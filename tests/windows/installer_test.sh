#!/usr/bin/env bash
# The installer's own test, under wine (scripts/windows.sh --test runs it with
# the wine prefix of the Windows tests already made and warm):
#   tests/windows/installer_test.sh <Quillet-<version>-win64.exe> <libraries' prefix>
# Installs silently, starts the installed program offscreen and checks that it
# shows the login screen (the QUILLET_REPORT_SCREEN=1 report); registers a
# provider the Windows way (HKLM) whose module is SoftHSM 2 (from the
# libraries' prefix) holding a token, and checks that `quillet.exe
# --check-tokens` reports it; then uninstalls and checks that the program is
# gone. The program runs with no
# DLL path of the build: what it loads must come from the installation.
set -euo pipefail
installer=$1
deps=$2
: "${WINEPREFIX:?run from scripts/windows.sh --test}"
folder='C:\Quillet'
unix_folder=$WINEPREFIX/drive_c/Quillet

fail() { printf 'installer test: FAILED: %s\n' "$*" >&2; exit 1; }

rm -rf "$unix_folder"
# NSIS takes the folder as the last argument, unquoted.
wine "$installer" /S "/D=$folder" </dev/null >/dev/null 2>&1 || fail "the installer answered $?"
for f in quillet.exe Qt6Core.dll Qt6Widgets.dll libcrypto-3-x64.dll platforms/qwindows.dll \
         platforms/qoffscreen.dll Uninstall.exe; do
  [[ -f $unix_folder/$f ]] || fail "$f is not installed"
done
echo "installer test: installed into $folder"

# Standard output of a Windows program ends its lines in CR LF.
report=$(cd "$unix_folder" && env -u WINEPATH QUILLET_REPORT_SCREEN=1 \
  wine "$folder\\quillet.exe" </dev/null 2>/dev/null) || fail "the installed program answered $?"
report=${report//$'\r'/}
grep -qx 'screen: login' <<<"$report" || fail "no login screen; the program reported: $report"
echo "installer test: the installed program shows the login screen"

# A vendor's provider as Windows lists it: the module (wdpkcs.dll for this
# provider) lies beside the provider's image path, with the DLLs it needs;
# SoftHSM 2 keeps its token in a folder of its own.
tokens_folder='C:\QuilletTestTokens'
unix_tokens=$WINEPREFIX/drive_c/QuilletTestTokens
provider='TRUST KEY CSP V1.0'
provider_key='HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\'$provider
cleanup() { wine reg delete "$provider_key" /f >/dev/null 2>&1 || true; rm -rf "$unix_tokens"; }
trap cleanup EXIT
cleanup
mkdir -p "$unix_tokens/vendor" "$unix_tokens/tokens"
cp "$deps/bin/softhsm2.dll" "$unix_tokens/vendor/wdpkcs.dll"
for dll in libcrypto-3-x64.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$unix_folder/$dll" "$unix_tokens/vendor/"
done
printf 'directories.tokendir = %s\\tokens\r\nobjectstore.backend = file\r\n' "$tokens_folder" \
  >"$unix_tokens/softhsm2.conf"
export SOFTHSM2_CONF="$tokens_folder\\softhsm2.conf"
pin=$(od -An -N6 -tu2 /dev/urandom | tr -d ' \n' | cut -c1-12)
wine "$deps/bin/softhsm2-util.exe" --module "$tokens_folder\\vendor\\wdpkcs.dll" --init-token --free \
  --label "Installer Test" --pin "$pin" --so-pin "$pin" </dev/null >/dev/null 2>&1 \
  || fail "SoftHSM 2 made no token"
wine reg add "$provider_key" /v "Image Path" /t REG_SZ /d "$tokens_folder\\vendor\\tkcsp.dll" /f \
  </dev/null >/dev/null 2>&1 || fail "the provider could not be registered"
check=$(cd "$unix_folder" && env -u WINEPATH wine "$folder\\quillet.exe" --check-tokens </dev/null 2>/dev/null) \
  || fail "quillet.exe --check-tokens answered $?"
check=${check//$'\r'/}
grep -qF "$provider" <<<"$check" && grep -qF "Installer Test" <<<"$check" \
  || fail "the token check does not report the provider's token: $check"
! grep -qF "$pin" <<<"$check" || fail "the token check shows the PIN"
echo "installer test: the installed program's token check reports \"$provider\" and its token"
cleanup

# _? runs the uninstaller in place, so that it ends only once it is done.
wine "$unix_folder/Uninstall.exe" /S "_?=$folder" </dev/null >/dev/null 2>&1 || fail "the uninstaller answered $?"
[[ ! -e $unix_folder/quillet.exe && ! -e $unix_folder/Qt6Core.dll ]] || fail "files are left after uninstalling"
rm -rf "$unix_folder"
echo "installer test: passed"
