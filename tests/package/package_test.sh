#!/usr/bin/env bash
# Builds the .deb from the build tree into a temporary folder and checks it:
# exactly the program and its desktop data (no simulator, tests or
# benchmarks), a valid desktop entry and metainfo, Depends that dpkg-shlibdeps
# worked out from every library the program links, and the program unpacked
# with dpkg -x starting offscreen on its login screen.
#   package_test.sh <build-dir> <version>
set -uo pipefail
build=$1
version=$2
app_id=example.tavrin.Quillet

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- Build the package ------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/out/quillet_${version}_${arch}.deb
[[ -f $deb ]] || { ls "$work/out"; echo "FAIL: $deb was not made"; exit 1; }
pass "made $(basename "$deb")"

# --- Contents: the program and its data, nothing else ------------------------
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/contents"
expected_files="/etc/quillet/providers
/usr/bin/quillet
/usr/share/applications/$app_id.desktop
/usr/share/icons/hicolor/scalable/apps/$app_id.svg
/usr/share/metainfo/$app_id.metainfo.xml"
# Every path in the package is one of these or a folder above them.
while read -r path; do
    [[ $path == / ]] && continue
    if ! grep -qxF "$path" <<<"$expected_files" && ! grep -q "^$path/" <<<"$expected_files"; then
        fail "unexpected path in the package: $path"
    fi
done <"$work/contents"
while read -r path; do
    grep -qxF "$path" "$work/contents" || fail "missing from the package: $path"
done <<<"$expected_files"
grep -Eiq 'authority|_test|_guitest|bench' "$work/contents" && fail "a build or test program is in the package"
pass "contents: $(tr '\n' ' ' <"$work/contents")"

dpkg -x "$deb" "$work/root"
[[ -d $work/root/etc/quillet/providers ]] || fail "the provider registry folder is not a folder"
[[ -z $(ls -A "$work/root/etc/quillet/providers") ]] || fail "the provider registry folder is not empty"
[[ -x $work/root/usr/bin/quillet ]] || fail "the program is not executable"

# --- Desktop entry, metainfo and icon agree and validate --------------------
desktop=$work/root/usr/share/applications/$app_id.desktop
metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" >"$work/dfv.log" 2>&1 || { cat "$work/dfv.log"; fail "desktop-file-validate"; }
grep -qx 'Exec=quillet' "$desktop" || fail "the desktop entry does not start quillet"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the installed icon"
grep -Eq '^Categories=.*(Utility|Security)' "$desktop" || fail "the desktop entry has no fitting category"
appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 || { cat "$work/as.log"; fail "appstreamcli validate"; }
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch the desktop entry"
grep -q '<svg' "$work/root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the icon is not an SVG image"
pass "desktop entry, metainfo and icon"

# --- Depends: from dpkg-shlibdeps, covering every linked library ------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ -n $depends ]] || fail "Depends is empty"
# Package names only, one a line (versions dropped, alternatives split).
sed 's/([^)]*)//g; s/[|,]/\n/g' <<<"$depends" | tr -d ' ' | grep -v '^$' >"$work/depends"
# Only dpkg-shlibdeps writes the versioned C library entry.
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends did not come from dpkg-shlibdeps"
readelf -d "$work/root/usr/bin/quillet" | grep -Eq 'R(UN)?PATH' && fail "the installed program carries a build-tree library path"
for lib in $(readelf -d "$work/root/usr/bin/quillet" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|x32|64/ {print $NF; exit}')
    [[ -n $path ]] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [[ -n $owner ]] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
    if [[ -z $owner ]]; then
        fail "no package owns $lib ($path)"
    elif ! grep -qxF "$owner" "$work/depends"; then
        fail "$lib (package $owner) is not in Depends"
    fi
done
# The window draws its SVG pictures and icon through Qt's SVG module (no
# image plugins); the platform plugins (offscreen, xcb) come with the GUI library.
# GIO (the network monitor) is loaded at run time, so named by hand.
for needed in libqt6svg6 libqt6gui6 libqt6widgets6 libglib2.0-0; do
    grep -qxF "$needed" "$work/depends" || fail "$needed is not in Depends"
done
pass "Depends"

# --- The unpacked program starts on its login screen ------------------------
mkdir -p "$work/home"
(cd "$work/home" && QT_QPA_PLATFORM=offscreen QUILLET_REPORT_SCREEN=1 timeout 60 \
    "$work/root/usr/bin/quillet" >"$work/screen.txt" 2>"$work/screen.err")
status=$?
cat "$work/screen.txt"
[[ $status -eq 0 ]] || { cat "$work/screen.err"; fail "the program ended with status $status"; }
grep -qx 'screen: login' "$work/screen.txt" || fail "the program did not show the login screen"
grep -qx 'title: Tavrin - Quillet' "$work/screen.txt" || fail "the window has the wrong title"
for control in 1000 1001 1037; do  # Application ID, Challenge Code, Login
    grep -Eq "^control $control( |$)" "$work/screen.txt" || fail "login control $control is not shown"
done
grep -Eq '^control 1009( |$)' "$work/screen.txt" && fail "the confirmation controls show at start"
grep -qx "control 1073 V#$version" "$work/screen.txt" || fail "the window does not show V#$version"
pass "the installed program starts on its login screen"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all package checks passed"
