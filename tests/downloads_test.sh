#!/usr/bin/env bash
# tests/downloads_test.sh: the downloads on a machine whose Debian packages are not those of the
# build record. A package's version is faked in a dpkg status of the test's own, mounted over the
# system's in a mount namespace of its own, which is where the record reads versions from. Then:
# `--release` fails before any compiler runs, naming the difference and the apt-get line that
# meets it; `--record` refuses to record a version that apt's index doesn't hold; and a plain
# build passes, with the note printed before the build and again at the end. Needs root (the
# mount), and leaves the downloads in build/downloads.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
failures=0 passes=0
fail() { echo "tests/downloads_test.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "tests/downloads_test.sh: ok: $*"; passes=$((passes + 1)); }
if [ "$(id -u)" != 0 ]; then
  echo "tests/downloads_test.sh: needs root, to mount a dpkg status of its own" >&2
  [ -z "${STRIP_USER_IDS_STRICT:-}" ] || exit 1
  exit 0
fi

work=$(mktemp -d /tmp/strip-user-ids-downloads-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
# cmake's version, one that apt's index holds no package for.
recorded=$(sed -n 's/^deb cmake \([^ ]*\) .*/\1/p' scripts/build-record.txt)
[ -n "$recorded" ] || { echo "tests/downloads_test.sh: the record names no cmake" >&2; exit 1; }
fake=$recorded+fake1
awk -v fake="$fake" '/^Package: /{p = ($2 == "cmake")} p && /^Version: /{$0 = "Version: " fake} 1' \
  /var/lib/dpkg/status >"$work/status"
grep -q "^Version: $fake$" "$work/status" || { echo "tests/downloads_test.sh: no cmake in dpkg's status" >&2; exit 1; }
# with_fake_status COMMAND...: runs COMMAND where dpkg says that cmake is at the fake version.
with_fake_status() {
  unshare -m sh -c 'mount --bind "$0" /var/lib/dpkg/status && exec "$@"' "$work/status" "$@"
}

# --release: refused before any compiler runs, with the difference and the way to meet it.
rm -rf build/download-* build/downloads build/downloads.unchecked
cp scripts/build-record.txt "$work/record-before"
status=0
with_fake_status bash scripts/downloads --release >"$work/release.out" 2>"$work/release.err" || status=$?
if [ "$status" = 0 ]; then
  fail "--release built with a tool that differs from the record"
elif compgen -G 'build/download-*' >/dev/null || [ -e build/downloads.unchecked ]; then
  fail "--release configured or built before it refused: $(ls -d build/download-* 2>/dev/null)"
elif ! grep -q "^> deb cmake $fake " "$work/release.err" ||
  ! grep -q "^< deb cmake $recorded " "$work/release.err"; then
  fail "--release doesn't name the difference: $(cat "$work/release.err")"
elif ! grep -q "apt-get install .*cmake=$recorded" "$work/release.err"; then
  fail "--release doesn't give the apt-get line: $(cat "$work/release.err")"
else
  pass "--release refuses a tool that differs from the record, before building"
fi

# --record: refuses a version that apt's index doesn't hold.
status=0
with_fake_status bash scripts/downloads --record >"$work/record.out" 2>"$work/record.err" || status=$?
if [ "$status" = 0 ]; then
  fail "--record recorded a version that apt's index doesn't hold"
elif ! cmp -s scripts/build-record.txt "$work/record-before"; then
  fail "--record wrote the record although it refused"
elif ! grep -q "cmake $fake" "$work/record.err"; then
  fail "--record doesn't name the version it refuses: $(cat "$work/record.err")"
else
  pass "--record refuses a version that apt's index doesn't hold"
fi

# A plain build: the note first and last, and the downloads made. Its outputs in one stream, to
# show that the note comes before the build's first line.
status=0
with_fake_status bash scripts/downloads >"$work/build.log" 2>&1 || status=$?
note="note: this machine's tools are not those"
notes=$(grep -c "$note" "$work/build.log" || true)
first_note=$(grep -n -m 1 "$note" "$work/build.log" | cut -d: -f1)
first_built=$(grep -n -m 1 -E '^\[ *[0-9]+%\]' "$work/build.log" | cut -d: -f1)
last_note=$(grep -n "$note" "$work/build.log" | tail -n 1 | cut -d: -f1)
last_checksum=$(grep -n -E '^[0-9a-f]{64}  ' "$work/build.log" | tail -n 1 | cut -d: -f1)
if [ "$status" != 0 ]; then
  fail "the build failed where the tools differ from the record: $(tail -n 20 "$work/build.log")"
elif [ "$notes" != 2 ] || ! grep -q "^> deb cmake $fake " "$work/build.log"; then
  fail "the build doesn't note the difference twice: $(grep -v '^\[' "$work/build.log")"
elif [ -z "$first_built" ] || [ "$first_note" -gt "$first_built" ]; then
  fail "the note doesn't come before the build (line $first_note, the build's first $first_built)"
elif [ -z "$last_checksum" ] || [ "$last_note" -lt "$last_checksum" ]; then
  fail "the note doesn't come again at the end (line $last_note, the checksums' $last_checksum)"
elif [ ! -f build/downloads/SHA256SUMS ]; then
  fail "the build made no downloads"
else
  pass "a build with a tool that differs from the record passes, with the note before and after"
fi

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
