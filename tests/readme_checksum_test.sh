#!/usr/bin/env bash
# tests/readme_checksum_test.sh README: runs each of the README's checks of a download against
# SHA256SUMS (the lines of its sh blocks that name SHA256SUMS and run sha256sum or shasum) as a
# player would, in a Downloads folder of a home of the test's own, on a download that a site
# renamed. Each check must print the line of SHA256SUMS that names the download under its first
# name and succeed; on the renamed copy with one byte changed, and where no such file is, it must
# print no line of SHA256SUMS and fail.
set -euo pipefail
export LC_ALL=C
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
failures=0 passes=0
fail() { echo "tests/readme_checksum_test.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "tests/readme_checksum_test.sh: ok: $*"; passes=$((passes + 1)); }

work=$(mktemp -d /tmp/strip-user-ids-readme-checksum.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
downloads=$HOME/Downloads
mkdir -p "$downloads"

# The checks, one a line, from the README's sh blocks.
mapfile -t checks < <(awk '/^```sh$/ {in_sh = 1; next} /^```/ {in_sh = 0} in_sh' "$readme" |
  grep -E 'SHA256SUMS' | grep -E '(^|[^-])(sha256sum|shasum)( |$)')
# One for Linux, one for macOS, one against a release's own checksums, at least.
[ "${#checks[@]}" -ge 3 ] || fail "the README has ${#checks[@]} checks against SHA256SUMS, not 3 or more"

# The four downloads under the README's names, and SHA256SUMS for them, where the checks look:
# the Downloads folder, and a release's folder within it (a clone's releases/VERSION).
version=$(grep -o -m 1 'strip-user-ids-[0-9]*\.[0-9]*\.[0-9]*-' "$readme" | sed 's/^strip-user-ids-//; s/-$//')
names=("strip-user-ids-$version-Windows.zip" "strip-user-ids-$version-macOS.zip"
  "strip-user-ids-$version-Linux-x86_64.tar.gz" "strip-user-ids-$version-Linux-aarch64.tar.gz")
mkdir -p "$work/made" "$downloads/releases/$version"
for name in "${names[@]}"; do
  head -c 100000 /dev/urandom >"$work/made/$name"
done
(cd "$work/made" && sha256sum -- "${names[@]}") >"$downloads/SHA256SUMS"
cp "$downloads/SHA256SUMS" "$downloads/releases/$version/SHA256SUMS"

# renamed NAME: the name a mod site gives the download NAME: an upload's number and date before
# its extension.
renamed() {
  case $1 in
    *.tar.gz) echo "${1%.tar.gz}-1234-1-0-1767225600.tar.gz" ;;
    *) echo "${1%.*}-1234-1-0-1767225600.${1##*.}" ;;
  esac
}

for check in "${checks[@]}"; do
  name=$(grep -o -E "strip-user-ids-$version-(Windows\.zip|macOS\.zip|Linux-[a-z0-9_]+\.tar\.gz)" <<<"$check" | head -n 1 || true)
  # A check that names no download checks them all; the player has the Linux one.
  [ -n "$name" ] || name=${names[2]}
  if grep -q 'shasum' <<<"$check" && ! command -v shasum >/dev/null; then
    [ -z "${STRIP_USER_IDS_STRICT:-}" ] || fail "no shasum here for: $check"
    continue
  fi
  new=$(renamed "$name")
  line=$(grep -F "  $name" "$downloads/SHA256SUMS")
  command=${check//"$name"/"$new"}
  # case KIND: the download's bytes (right) or one byte changed (changed) under the new name, or
  # no file of that name (missing).
  for kind in right changed missing; do
    rm -f "$downloads/$new"
    case $kind in
      right) cp "$work/made/$name" "$downloads/$new" ;;
      changed)
        cp "$work/made/$name" "$downloads/$new"
        printf 'x' | dd of="$downloads/$new" bs=1 seek=5000 conv=notrunc status=none
        ;;
    esac
    status=0
    out=$(cd "$downloads" && bash -c "$command" 2>"$work/err") || status=$?
    if [ "$kind" = right ]; then
      if [ "$status" != 0 ] || [ "$out" != "$line" ]; then
        fail "$check: on a renamed copy ($new), status $status and '$out' $(cat "$work/err"), not 0 and '$line'"
      else
        pass "$check: a renamed copy checks: '$out'"
      fi
    elif [ "$status" = 0 ] || grep -qF "  strip-user-ids-" <<<"$out"; then
      fail "$check: the renamed copy $kind, status $status and '$out', not a failure without a line"
    else
      pass "$check: the renamed copy $kind fails, with no line of SHA256SUMS"
    fi
  done
done

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
