#!/usr/bin/env bash
# Builds the .deb with cpack, unpacks it with dpkg-deb into a temporary root, checks what it holds,
# asks the unpacked host for its version and starts the unpacked terminal offscreen with an empty
# home folder and no system fonts: it must reach the registration screen. Nothing installed on
# the machine is used but the libraries the package depends on.
# Usage: package_test.sh <build folder> <cpack> <version>
set -euo pipefail

build_dir=$1
cpack=$2
version=$3

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The package, made in the temporary folder so the build folder gains nothing.
if ! (cd "$build_dir" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
fi
debs=("$work"/out/zarn_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no zarn_${version}_<arch>.deb in $(ls "$work/out")"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
  [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/lib/zarn/zarn usr/lib/zarn/data/app.so usr/lib/zarn/data/fonts/Manrope-Regular.ttf \
  usr/lib/zarn/data/fonts/LICENSE-Manrope.txt usr/share/applications/zarn.desktop \
  usr/share/icons/hicolor/scalable/apps/zarn.svg; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
[ -L "$root/usr/bin/zarn" ] || fail "the package lacks the launcher /usr/bin/zarn"
[ "$(readlink "$root/usr/bin/zarn")" = "../lib/zarn/zarn" ] || fail "the launcher points at $(readlink "$root/usr/bin/zarn")"
if dpkg-deb -c "$deb" | grep -E 'backoffice|tst_|bench_'; then
  fail "the package holds the simulator, tests or benchmarks"
fi

# A clean user: nothing from the caller's environment, no session bus, no keyring, and a font
# configuration without any folder, so only the fonts of the data folder exist.
home="$work/home"
mkdir -p "$home" "$work/run" "$work/shots"
chmod 700 "$work/run"
printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig></fontconfig>\n' >"$work/fonts.conf"
clean_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" LC_ALL=C.UTF-8 FONTCONFIG_FILE="$work/fonts.conf")

# --version answers without a display (xcb with no DISPLAY would abort a window) and writes nothing.
out=$("${clean_env[@]}" QT_QPA_PLATFORM=xcb "$root/usr/bin/zarn" --version) || fail "zarn --version failed"
[ "$out" = "zarn $version" ] || fail "zarn --version printed '$out'"
[ -z "$(ls -A "$home")" ] || fail "zarn --version wrote into the home folder: $(find "$home")"

"${clean_env[@]}" QT_QPA_PLATFORM=offscreen ZARN_SCREENSHOTS="$work/shots" "$root/usr/bin/zarn" >"$work/zarn.log" 2>&1 &
pid=$!
log_file="$home/.local/share/zarn/zarn_log.txt"
for _ in $(seq 1 300); do
  # The terminal logs each screenshot once the PNG is written whole.
  grep -qs "screenshot .*route_reg.png" "$log_file" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/zarn.log" >&2; fail "the unpacked terminal ended before its first screen"; }
  sleep 0.1
done
grep -qs "screenshot .*route_reg.png" "$log_file" || {
  cat "$work/zarn.log" >&2
  fail "the registration screen did not show within 30 s (or the event log is not in the fresh home's data folder)"
}
[ -s "$work/shots/route_reg.png" ] || fail "the registration screen's PNG is empty"
if [ -n "${ZARN_PACKAGE_SHOTS:-}" ]; then
  mkdir -p "$ZARN_PACKAGE_SHOTS" && cp "$work"/shots/*.png "$ZARN_PACKAGE_SHOTS"/
fi
echo "the unpacked terminal shows the registration screen"
