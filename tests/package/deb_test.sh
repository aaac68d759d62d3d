#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack into a temporary
# folder, unpacked with dpkg-deb -x into a temporary root (nothing is
# installed on the machine), its file list, control fields and files checked,
# and its programs run from there.
#   deb_test.sh BUILD_DIR DRAW_ICON VERSION PROGRAM...
# Exits 77 (skipped) when dpkg-deb is missing; lintian and
# desktop-file-validate are required (scripts/install-deps installs them).
set -euo pipefail
build=$1 draw_icon=$2 version=$3
shift 3
programs=("$@")

command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed: skipped"; exit 77; }
for tool in lintian desktop-file-validate cpack; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

source "$(dirname "$0")/package_checks.sh"
arch=$(dpkg --print-architecture)
deb=$(build_release DEB "$build" "vantrel_${version}_${arch}.deb")

# Every file, and nothing else.
expected=(
  ./usr/share/applications/vantrel.desktop
  ./usr/share/doc/vantrel/changelog.gz
  ./usr/share/doc/vantrel/copyright
  ./usr/share/icons/hicolor/128x128/apps/vantrel.png
  ./usr/share/icons/hicolor/32x32/apps/vantrel.png
)
for program in "${programs[@]}"; do
  expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort) ||
  fail "the package's file list"

# Control fields: the dependencies are read from the programs.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Package) == vantrel ]] || fail "Package field"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version field"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"

for program in "${programs[@]}"; do
  out=$("$root/usr/bin/$program" --version 2>&1) || fail "$program --version exits with $?"
  first=${out%%$'\n'*}
  # The command lines say "NAME (Vantrel) VERSION" on the first of three lines.
  [[ "$first" == "$program (Vantrel) $version" || "$out" == "$program $version" ]] ||
    fail "$program --version says: $out"
  readelf -S "$root/usr/bin/$program" | grep -q '\.symtab' && fail "$program is not stripped"
  page="$root/usr/share/man/man1/$program.1.gz"
  gzip -t "$page" || fail "$program.1.gz is not gzip"
  # The page names the program, in section 1.
  zcat "$page" | grep -qi "^\.TH \"\?${program}\"\? \"\?1\"\? " || fail "$program.1: no .TH line"
done

# One small compare, and one small series, with the exact report.
check_small_compare "$root/usr/bin/vantrel-compare"
[[ " ${programs[*]} " == *" vantrel-track "* ]] && check_small_track "$root/usr/bin/vantrel-track"

# The desktop entry.
entry="$root/usr/share/applications/vantrel.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
for line in Type=Application Name=Vantrel Exec=vantrel Icon=vantrel Terminal=false; do
  grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
for key in Comment Categories; do
  grep -q "^$key=." "$entry" || fail "the desktop entry lacks $key"
done

# The icons are the sizes their folders say, and what the icon tool draws.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
mkdir "$tmp/drawn"
"$draw_icon" "$tmp/drawn"
for size in 32 128; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/vantrel.png"
  [[ $(png_size "$icon") == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $(png_size "$icon")"
done
cmp "$tmp/drawn/vantrel.png" "$root/usr/share/icons/hicolor/32x32/apps/vantrel.png" ||
  fail "the 32x32 icon is not what vantrel-draw-icon draws"
cmp "$tmp/drawn/vantrel-128.png" "$root/usr/share/icons/hicolor/128x128/apps/vantrel.png" ||
  fail "the 128x128 icon is not what vantrel-draw-icon draws (redraw resources/ and commit)"

# lintian: no error and no warning (informational tags are listed, not failed).
status=0
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian.log" || true
[[ $status -eq 0 ]] || fail "lintian reports an error or a warning (status $status)"

finish "the package $(basename "$deb")"
