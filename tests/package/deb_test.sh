#!/usr/bin/env bash
# The two Debian packages as a user gets them: built with CPack into a
# temporary folder with their SHA256SUMS, unpacked with dpkg-deb -x into one
# temporary root (nothing is installed on the machine), their file lists,
# control fields and files checked, their programs run from there, and both
# checked with lintian.
#   deb_test.sh BUILD_DIR DRAW_ICON VERSION SOURCE_DIR PROGRAM...
# Exits 77 (skipped) when dpkg-deb is missing; lintian, desktop-file-validate
# and appstreamcli are required (scripts/install-deps installs them).
set -euo pipefail
build=$1 draw_icon=$2 version=$3 source=$4
shift 4
programs=("$@")
tools=() windows=()
for program in "${programs[@]}"; do
  case $program in
    vantrel | vantrel-hunter) windows+=("$program") ;;
    *) tools+=("$program") ;;
  esac
done

command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed: skipped"; exit 77; }
for tool in lintian desktop-file-validate appstreamcli cpack readelf; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

here=$(cd "$(dirname "$0")" && pwd)
source "$here/package_checks.sh"
arch=$(dpkg --print-architecture)
tools_deb_name="vantrel-tools_${version}_${arch}.deb"
dialog_deb_name="vantrel_${version}_${arch}.deb"
build_release DEB "$build" "$tools_deb_name" "$dialog_deb_name"
tools_deb="$tmp/out/$tools_deb_name"
dialog_deb="$tmp/out/$dialog_deb_name"

# Every file of each package, and nothing else.
files_of() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sort; }
expected=()
completions_of() {
  echo "./usr/share/bash-completion/completions/$1" "./usr/share/zsh/vendor-completions/_$1" \
    "./usr/share/fish/vendor_completions.d/$1.fish"
}
for program in "${tools[@]}"; do
  expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz" $(completions_of "$program"))
done
for doc in README.md.gz changelog.gz copyright; do expected+=("./usr/share/doc/vantrel-tools/$doc"); done
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(files_of "$tools_deb") || fail "vantrel-tools' file list"

# Each window its desktop entry, its metainfo and its icon in every size.
metainfo_of() { [[ $1 == vantrel ]] && echo org.example.vantrel || echo org.example.vantrel.hunter; }
expected=()
sizes=(16 24 32 48 64 128 256)
for program in "${windows[@]}"; do
  expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz" $(completions_of "$program")
             "./usr/share/applications/$program.desktop"
             "./usr/share/metainfo/$(metainfo_of "$program").metainfo.xml")
  for size in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$program.png"); done
done
for doc in README.md.gz changelog.gz copyright; do expected+=("./usr/share/doc/vantrel/$doc"); done
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(files_of "$dialog_deb") || fail "vantrel's file list"

# Control fields. The dependencies are read from the programs: the command
# lines need the C library (the C++ runtime is linked into them) and nothing
# of Qt or any toolkit; the dialog needs Qt and exactly this version of the
# command lines.
field() { dpkg-deb -f "$1" "$2"; }
tools_depends=$(field "$tools_deb" Depends)
dialog_depends=$(field "$dialog_deb" Depends)
[[ ", $tools_depends" == *", libc6 "* ]] || fail "vantrel-tools' Depends lacks libc6: $tools_depends"
grep -qiE 'qt|gl|gtk|x11|xcb|mesa' <<<"$tools_depends" &&
  fail "vantrel-tools depends on a graphical library: $tools_depends"
# The project's own build carries the C++ runtime; a distribution's
# (-DVANTREL_STATIC_RUNTIME=OFF) depends on the system's.
if [[ ${VANTREL_STATIC_RUNTIME:-ON} == ON ]]; then
  grep -qiE 'libstdc' <<<"$tools_depends" &&
    fail "vantrel-tools depends on a shared C++ runtime: $tools_depends"
fi
# The C library with a lower bound only, so that the packages install beside
# any later release of it and survive a release upgrade.
for deb in "$tools_deb" "$dialog_deb"; do
  depends=$(field "$deb" Depends)
  libc=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep '^libc6\b' || true)
  [[ $libc =~ ^libc6\ \(\>=\ [0-9][0-9.~+-]*\)$ ]] ||
    fail "$(basename "$deb"): libc6 must be one lower bound, not: $(tr '\n' ';' <<<"$libc")"
done
# Each package its own synopsis.
tools_synopsis=$(field "$tools_deb" Description | head -1)
dialog_synopsis=$(field "$dialog_deb" Description | head -1)
[[ $tools_synopsis != "$dialog_synopsis" ]] || fail "both packages have the synopsis '$tools_synopsis'"
for deb in "$tools_deb" "$dialog_deb"; do
  field "$deb" Description | sed 1d | grep -qiF "$(field "$deb" Description | head -1)" &&
    fail "$(basename "$deb"): the synopsis is repeated in the long description"
done
for dependency in "vantrel-tools (= $version)" "libqt6widgets6 " "libc6 "; do
  [[ ", $dialog_depends" == *", $dependency"* ]] || fail "vantrel's Depends lacks $dependency: $dialog_depends"
done
for deb in "$tools_deb" "$dialog_deb"; do
  [[ $(field "$deb" Version) == "$version" ]] || fail "$(basename "$deb"): Version field"
  [[ $(field "$deb" Architecture) == "$arch" ]] || fail "$(basename "$deb"): Architecture field"
done
[[ $(field "$tools_deb" Package) == vantrel-tools ]] || fail "vantrel-tools' Package field"
[[ $(field "$dialog_deb" Package) == vantrel ]] || fail "vantrel's Package field"
echo "vantrel-tools: $(stat -c %s "$tools_deb") bytes, Depends: $tools_depends"
echo "vantrel: $(stat -c %s "$dialog_deb") bytes, Depends: $dialog_depends"

root="$tmp/root"
dpkg-deb -x "$tools_deb" "$root"
dpkg-deb -x "$dialog_deb" "$root"

# Each program: its version and help on standard output with nothing on
# standard error (the windows without a display: they open none), and the
# build's hardening, stripped and without .comment.
for program in "${programs[@]}"; do
  binary="$root/usr/bin/$program"
  for option in --version --help; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$binary" "$option" \
      >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
    [[ $status -eq 0 ]] || fail "$program $option exits with $status: $(cat "$tmp/err.txt")"
    [[ -s "$tmp/err.txt" ]] && fail "$program $option writes to standard error: $(cat "$tmp/err.txt")"
    if [[ $option == --version ]]; then
      grep -qE "^$program \\(Vantrel\\) $version\$" <(head -1 "$tmp/out.txt") ||
        fail "$program --version says: $(cat "$tmp/out.txt")"
    else
      grep -q "^Usage: $program" "$tmp/out.txt" || fail "$program --help has no usage line: $(cat "$tmp/out.txt")"
    fi
  done
  headers=$(readelf -h -l -d -S -W --dyn-syms "$binary")
  # No symbol private to the C library: a program that takes one runs
  # beside that one release of it only.
  readelf -W -V --dyn-syms "$binary" | grep -q 'GLIBC_PRIVATE' &&
    fail "$program needs a symbol private to the C library: $(readelf -W --dyn-syms "$binary" | grep GLIBC_PRIVATE)"
  grep -qE 'Type: +DYN' <<<"$headers" || fail "$program is not position-independent"
  grep -q 'GNU_RELRO' <<<"$headers" || fail "$program has no RELRO segment"
  grep -qE '\(FLAGS_1\).*\bNOW\b' <<<"$headers" || fail "$program does not bind at load (-z now)"
  grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$headers" || fail "$program is not a PIE"
  grep -q '__stack_chk_fail' <<<"$headers" || fail "$program has no stack protector"
  grep -E '__[a-z_]+_chk\b' <<<"$headers" | grep -qv __stack_chk_fail ||
    fail "$program calls no fortified function (-D_FORTIFY_SOURCE)"
  grep -q ' \.symtab ' <<<"$headers" && fail "$program is not stripped"
  grep -q ' \.comment ' <<<"$headers" && fail "$program keeps a .comment section"
  page="$root/usr/share/man/man1/$program.1.gz"
  gzip -t "$page" || fail "$program.1.gz is not gzip"
  zcat "$page" | grep -q '^\.TH VANTREL' || fail "$program.1: no .TH line"
done

# One small compare, and one small series, with the exact report.
check_small_compare "$root/usr/bin/vantrel-compare"
[[ " ${programs[*]} " == *" vantrel-track "* ]] && check_small_track "$root/usr/bin/vantrel-track"

# The desktop entries.
entries=("$root/usr/share/applications/vantrel.desktop")
[[ -f "$root/usr/share/applications/vantrel-hunter.desktop" ]] &&
  entries+=("$root/usr/share/applications/vantrel-hunter.desktop")
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
  for line in Type=Application "Icon=$(basename "$entry" .desktop)" Terminal=false; do
    grep -qx "$line" "$entry" || fail "$(basename "$entry") lacks $line"
  done
  for key in Name Comment Categories Exec; do
    grep -q "^$key=." "$entry" || fail "$(basename "$entry") lacks $key"
  done
done
grep -qx 'Exec=vantrel' "${entries[0]}" || fail "vantrel.desktop does not start vantrel"

# The metainfo of each window: valid, naming its desktop entry and its icon;
# every program is provided by one of them.
provided=""
for program in "${windows[@]}"; do
  metainfo="$root/usr/share/metainfo/$(metainfo_of "$program").metainfo.xml"
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $(basename "$metainfo")"
  grep -q "<launchable type=\"desktop-id\">$program.desktop</launchable>" "$metainfo" ||
    fail "$(basename "$metainfo") does not name $program.desktop"
  grep -q "<icon type=\"stock\">$program</icon>" "$metainfo" || fail "$(basename "$metainfo") names no icon $program"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "$(basename "$metainfo") has no release $version"
  provided+=" $(grep -o '<binary>[^<]*</binary>' "$metainfo" | sed 's/<[^>]*>//g' | tr '\n' ' ')"
done
for program in "${programs[@]}"; do
  [[ $(tr ' ' '\n' <<<"$provided" | grep -cx "$program") -eq 1 ]] ||
    fail "$program is not provided by exactly one metainfo:$provided"
done
cmp -s "$root/usr/share/icons/hicolor/48x48/apps/vantrel.png" \
  "$root/usr/share/icons/hicolor/48x48/apps/vantrel-hunter.png" && fail "both windows have one icon"

# The icons are the sizes their folders say, and what the icon tool draws.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
mkdir "$tmp/drawn"
"$draw_icon" "$tmp/drawn"
for program in "${windows[@]}"; do
  for size in "${sizes[@]}"; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$program.png"
    [[ $(png_size "$icon") == "${size}x${size}" ]] || fail "the ${size}x${size} $program icon is $(png_size "$icon")"
    cmp "$tmp/drawn/icons/$program-$size.png" "$icon" ||
      fail "the ${size}x${size} $program icon is not what vantrel-draw-icon draws (redraw resources/ and commit)"
  done
done

# The docs: the README as it is, and a changelog that names every program.
for doc in "$root/usr/share/doc/vantrel-tools" "$root/usr/share/doc/vantrel"; do
  cmp <(zcat "$doc/README.md.gz") "$source/README.md" || fail "$doc/README.md.gz is not README.md"
  cmp "$doc/copyright" "$source/packaging/copyright" || fail "$doc/copyright"
  for program in "${programs[@]}"; do
    zcat "$doc/changelog.gz" | grep -qE -- "- $program:" || fail "$doc/changelog.gz does not name $program"
  done
done

# The copyright file in the machine-readable format: its header, and a
# Files paragraph with its Copyright and License (lintian reads the rest).
copyright="$root/usr/share/doc/vantrel-tools/copyright"
head -1 "$copyright" | grep -qE '^Format: https?://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/?$' ||
  fail "the copyright file is not in the machine-readable format: $(head -1 "$copyright")"
for line in '^Files: \*$' '^Copyright: .*The Vantrel developers$' '^License: Expat$'; do
  grep -qE "$line" "$copyright" || fail "the copyright file has no line $line"
done

# Built again, the packages are the same bytes: every file and member at
# the last commit's time.
cpack -G DEB -B "$tmp/again" --config "$build/CPackConfig.cmake" >/dev/null 2>&1 || fail "cpack, again"
for name in "$tools_deb_name" "$dialog_deb_name"; do
  cmp -s "$tmp/out/$name" "$tmp/again/$name" || fail "$name built twice differs"
done
if committed=$(git -C "$source" log -1 --format=%ct 2>/dev/null) && [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  want=$(date -u -d "@$committed" '+%Y-%m-%d %H:%M')
  for deb in "$tools_deb" "$dialog_deb"; do
    times=$( (dpkg-deb --fsys-tarfile "$deb"; dpkg-deb --ctrl-tarfile "$deb") | TZ=UTC tar -tvi 2>/dev/null |
            awk '{print $4, $5}' | sort -u)
    [[ $times == "$want" ]] || fail "$(basename "$deb"): members' times are not the last commit's ($want): $times"
  done
fi

# The completions, as bash-completion finds them in the unpacked root.
"$here/completion_test.sh" "$root" "${programs[@]}" || fail "the completions"
# zsh's and fish's, as each shell loads them from the unpacked root.
"$here/shell_completion_test.sh" "$root" "${programs[@]}" || fail "the zsh and fish completions"

# lintian, with informational and pedantic tags shown: no error and no
# warning on either package (the other tags are listed, not failed), and none
# of the tags about hardening or unneeded sections, which are informational.
for deb in "$tools_deb" "$dialog_deb"; do
  status=0
  lintian --display-info --pedantic --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
  echo "lintian --display-info --pedantic $(basename "$deb"):"
  grep -v '^running with root privileges' "$tmp/lintian.log" || echo "  (no tags)"
  [[ $status -eq 0 ]] || fail "lintian reports an error or a warning on $(basename "$deb") (status $status)"
  grep -qE 'hardening-|binary-has-unneeded-section' "$tmp/lintian.log" &&
    fail "lintian reports missing hardening or an unneeded section on $(basename "$deb")"
done

finish "the packages $tools_deb_name and $dialog_deb_name"
