#!/usr/bin/env bash
# The installer's own test, under wine (scripts/windows.sh --test runs it with
# the wine prefix of the Windows tests already made and warm):
#   tests/windows/installer_test.sh <Quillet-<version>-win64.exe>
# Installs silently, starts the installed program offscreen and checks that it
# shows the login screen (the QUILLET_REPORT_SCREEN=1 report), then
# uninstalls and checks that the program is gone. The program runs with no
# DLL path of the build: what it loads must come from the installation.
set -euo pipefail
installer=$1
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

# _? runs the uninstaller in place, so that it ends only once it is done.
wine "$unix_folder/Uninstall.exe" /S "_?=$folder" </dev/null >/dev/null 2>&1 || fail "the uninstaller answered $?"
[[ ! -e $unix_folder/quillet.exe && ! -e $unix_folder/Qt6Core.dll ]] || fail "files are left after uninstalling"
rm -rf "$unix_folder"
echo "installer test: passed"
