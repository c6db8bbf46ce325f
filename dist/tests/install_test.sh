#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks the result as a
# user would meet it: every program answers --version from the installed
# tree, the data files lie in share/ and the installed tvcard reads its texts
# from there, the installed tvcard lists a card of the installed selksim,
# nothing is written into the install tree while they run, ostra.pc names the
# prefix installed to, the manual pages format without warnings, and the
# desktop files and AppStream metainfo pass their validators.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

programs=(talvix tvcard selksim orvane glimra)
for p in "${programs[@]}"; do
  [ -L "$prefix/bin/$p" ] || fail "bin/$p is not a link"
  out=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$p" --version) || fail "$p --version exited $?"
  [[ "$out" =~ ^$p\ [0-9]+\.[0-9]+ ]] || fail "$p --version printed '$out'"
  help=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$p" --help) || fail "$p --help exited $?"
  [[ "$help" == *usage:* ]] || fail "$p --help printed '$help'"
  [ -f "$prefix/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
[ -f "$prefix/share/bash-completion/completions/tvcard" ] || fail "no bash completion for tvcard"
bash -n "$prefix/share/bash-completion/completions/tvcard" || fail "the bash completion for tvcard does not parse"
out=$("$prefix/lib/marlo-suite/rolla.mod" --version) || fail "rolla.mod --version"
[[ "$out" == rolla\ * ]] || fail "rolla.mod --version printed '$out'"
[ -f "$prefix/lib/marlo-suite/INSTALLED" ] || fail "lib/marlo-suite/INSTALLED missing"
# Architecture-independent data lives in share/, not beside the programs.
for f in tv10.cpt tv10.sty tv10e.hlp tv10j.hlp; do
  [ -f "$prefix/share/marlo-suite/$f" ] || fail "share/marlo-suite/$f missing"
  [ ! -e "$prefix/lib/marlo-suite/$f" ] || fail "lib/marlo-suite/$f is installed beside the programs"
done
[ ! -e "$prefix/share/man/man1/rolla.1.gz" ] || fail "rolla.1 is installed, but rolla.mod is no command on PATH"
if command -v man >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $page"
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
fi
for size in 16 22 24 32 48 64 128 256; do
  for app in Talvix Glimra Orvane; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/org.marlosuite.$app.png" ] || fail "icon $app $size"
  done
done
pc=$(find "$prefix" -name ostra.pc)
[ -n "$pc" ] || fail "no ostra.pc"
grep -qx "prefix=$prefix" "$pc" || fail "ostra.pc does not name the prefix installed to: $(grep '^prefix=' "$pc")"
[ -f "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=includedir ostra)/ostra/ReSize.h" ] \
  || fail "ostra.pc's includedir holds no ostra/ReSize.h"
[ -n "$(find "$prefix" -name 'libostra.so.1')" ] || fail "no libostra.so.1"

# The installed tvcard against the installed selksim; settings and registry
# go to the user's folders (here: inside the work folder), never the tree.
before=$(cd "$prefix" && find . | sort)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config MARLO_REGISTRY=$work/home/machine.reg
mkdir -p "$HOME" "$work/card/DCIM"
printf 'picture' >"$work/card/DCIM/IMG_0001.JPG"
"$prefix/bin/selksim" --link "$work/ttySELK" --no-pacing \
  --device "id=1,cat=7,name=CAMERA,card=$work/card" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ttySELK" ] && break; sleep 0.1; done
[ -e "$work/ttySELK" ] || { cat "$work/sim.log"; fail "selksim made no link"; }
"$prefix/bin/tvcard" --port "$work/ttySELK" scan >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; fail "tvcard scan"; }
listing=$("$prefix/bin/tvcard" --port "$work/ttySELK" ls -R /) || fail "tvcard ls exited $?"
[[ "$listing" == *IMG_0001.JPG* ]] || fail "tvcard ls printed '$listing'"
# The installed tvcard's messages come from the text table in share/.
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
sim_pid=
rm -f "$work/ttySELK"
"$prefix/bin/selksim" --link "$work/ttySELK" --no-pacing \
  --device "id=1,cat=7,name=CAMERA,status=00010101,card=$work/card" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ttySELK" ] && break; sleep 0.1; done
[ -e "$work/ttySELK" ] || { cat "$work/sim.log"; fail "selksim made no link"; }
"$prefix/bin/tvcard" --port "$work/ttySELK" ls / >"$work/ls.log" 2>&1 && fail "tvcard ls on an unformatted card succeeded"
grep -q 'The memory card is not formatted' "$work/ls.log" || fail "tvcard's message without its text table: $(cat "$work/ls.log")"
# Orvane takes its lock file at start: it must land in the config folder.
QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/orvane" >/dev/null 2>&1 || true
[ -e "$XDG_CONFIG_HOME/orvane/orv.key" ] || fail "orvane kept no lock file in $XDG_CONFIG_HOME/orvane"
after=$(cd "$prefix" && find . | sort)
[ "$before" = "$after" ] || fail "the install tree changed: $(diff <(echo "$before") <(echo "$after"))"

# Desktop integration files.
if command -v desktop-file-validate >/dev/null; then
  for f in "$prefix"/share/applications/*.desktop; do
    out=$(desktop-file-validate "$f" 2>&1) || fail "desktop-file-validate $f: $out"
    [ -z "$out" ] || fail "desktop-file-validate $f: $out"
  done
else
  fail "desktop-file-validate is missing (scripts/install-deps installs it)"
fi
grep -q '^MimeType=image/jpeg;image/bmp;' "$prefix/share/applications/org.marlosuite.Glimra.desktop" \
  || fail "Glimra does not offer itself for JPEG and bitmap pictures"
if command -v appstreamcli >/dev/null; then
  for f in "$prefix"/share/metainfo/*.xml; do
    appstreamcli validate --no-net "$f" >"$work/as.log" 2>&1 || { cat "$work/as.log"; fail "appstreamcli $f"; }
  done
else
  fail "appstreamcli is missing (scripts/install-deps installs it)"
fi
echo "install test: ok"
