#!/usr/bin/env bash
# tests/verify_release_test.sh: scripts/verify-release VERSION FOLDER on downloads doctored in one
# part each, against a release of the test's own (releases/9.9.9 in a copy of the scripts): a
# Linux download whose program is an ELF, a macOS one whose program is a universal Mach-O, packed
# as scripts/downloads packs them. Each case must exit as it should, name the entry and the part
# that differ, and blame a tool that differs only for a part that it could have made.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
failures=0 passes=0
fail() { echo "tests/verify_release_test.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "tests/verify_release_test.sh: ok: $*"; passes=$((passes + 1)); }

work=$(mktemp -d /tmp/strip-user-ids-verify-release-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/releases/9.9.9" "$work/inputs"
cp -r "$root/scripts" "$work/tree/scripts"
release=$work/tree/releases/9.9.9
linux=strip-user-ids-9.9.9-Linux-x86_64.tar.gz macos=strip-user-ids-9.9.9-macOS.zip
epoch=1767225600

# The inputs: an ELF program (this machine's true, whatever it holds), a universal Mach-O made
# here of a header, a __TEXT segment with a __text section, and an LC_UUID; and a README.
python3 - "$work/inputs" <<'PYTHON'
import shutil, struct, sys
out = sys.argv[1]
shutil.copy("/bin/true", out + "/elf")
text = bytes(range(256)) * 4
commands = struct.pack("<II16sQQQQiiII", 0x19, 72 + 80, b"__TEXT", 0, 0x4000, 0, 0x4000, 5, 5, 1, 0)
commands += struct.pack("<16s16sQQIIIIIIII", b"__text", b"__TEXT", 0x1000, len(text), 0x1000, 4,
                        0, 0, 0x80000400, 0, 0, 0)
commands += struct.pack("<II16s", 0x1B, 24, bytes(range(16)))
header = struct.pack("<IiiIIIII", 0xFEEDFACF, 0x0100000C, 0, 2, 2, len(commands), 0, 0)
slice_ = (header + commands).ljust(0x1000, b"\0") + text
fat = struct.pack(">IIiiIII", 0xCAFEBABE, 1, 0x0100000C, 0, 0x1000, len(slice_), 12)
with open(out + "/macho", "wb") as f:
    f.write(fat.ljust(0x1000, b"\0") + slice_)
PYTHON
printf 'The README.\n' >"$work/inputs/README.md"
# text_at PROGRAM KIND: the file offset of the program's code (.text, or __TEXT,__text).
text_at() {
  if [ "$2" = elf ]; then
    python3 - "$1" <<'PYTHON'
import struct, sys
image = open(sys.argv[1], "rb").read()
shoff, = struct.unpack_from("<Q", image, 40)
size, count, names = struct.unpack_from("<HHH", image, 58)
headers = [struct.unpack_from("<IIQQQQ", image, shoff + size * i) for i in range(count)]
table = headers[names][4]
print(next(h[4] for h in headers if image[table + h[0]:].startswith(b".text\0")))
PYTHON
  else
    echo $((0x1000 + 0x1000))
  fi
}

# pack DIR WHAT EPOCH: the two downloads into DIR from the inputs, with WHAT doctored: elf-text,
# macho-text, macho-uuid, macho-both, readme, or nothing.
pack() {
  local dir=$1 what=$2 stage
  stage=$(mktemp -d "$work/stage.XXXXXX")
  mkdir -p "$stage/linux" "$stage/macos" "$dir"
  cp "$work/inputs/elf" "$stage/linux/strip-user-ids"
  cp "$work/inputs/macho" "$stage/macos/strip-user-ids"
  cp "$work/inputs/README.md" "$stage/linux/README.md"
  cp "$work/inputs/README.md" "$stage/macos/README.md"
  case $what in
    elf-text) printf '\xcc' | dd of="$stage/linux/strip-user-ids" bs=1 seek=$(($(text_at "$stage/linux/strip-user-ids" elf) + 7)) conv=notrunc status=none ;;
    macho-text | macho-both) printf '\xcc' | dd of="$stage/macos/strip-user-ids" bs=1 seek=$(($(text_at x macho) + 7)) conv=notrunc status=none ;;&
    macho-uuid | macho-both) printf '\xee' | dd of="$stage/macos/strip-user-ids" bs=1 seek=$((0x1000 + 32 + 152 + 8 + 3)) conv=notrunc status=none ;;
    readme) printf 'Another README.\n' >"$stage/linux/README.md" ;;
  esac
  chmod 755 "$stage/linux/strip-user-ids" "$stage/macos/strip-user-ids"
  python3 "$root/scripts/pack.py" "$dir/$linux" "${linux%.tar.gz}" "$3" "$stage/linux/strip-user-ids" "$stage/linux/README.md"
  python3 "$root/scripts/pack.py" "$dir/$macos" "${macos%.zip}" "$3" "$stage/macos/strip-user-ids" "$stage/macos/README.md"
}
record() {
  printf '%s\n' "# The tools that made the downloads (scripts/build-record)." \
    "zig ${1:-0.11.0} from npm" "cmake 3.25.1" "python3 ${2:-3.11.2} with zlib 1.2.13" \
    "deb python3.11-minimal ${2:-3.11.2}-6 amd64 sha256:0"
}
pack "$release" nothing "$epoch"
(cd "$release" && sha256sum -- "$macos" "$linux" >SHA256SUMS && python3 "$root/scripts/parts.py" "$macos" "$linux" >parts.txt)
rm "$release/$linux" "$release/$macos"
record >"$release/build-record.txt"
echo 0000000000000000000000000000000000000000 >"$release/commit"

# case NAME DOCTORED ZIG PYTHON KNOWN STATUS WANTED... [-- UNWANTED...]: the downloads doctored in
# DOCTORED, this build's record with ZIG's and PYTHON's versions (empty: the release's), the
# release's known differences KNOWN (a pattern line, or empty); verify-release must exit STATUS
# and say every WANTED text, and none of the UNWANTED.
run_case() {
  local name=$1 doctored=$2 zig=$3 python=$4 known=$5 expected=$6 text unwanted=0 bad=
  shift 6
  local dir=$work/case-$passes-$failures
  rm -rf "$dir" && pack "$dir" "$doctored" "${EPOCH:-$epoch}"
  record "$zig" "$python" >"$dir/build-record.txt"
  rm -f "$release/known-differences"
  [ -z "$known" ] || printf '# The known difference of the test.\n%s\n' "$known" >"$release/known-differences"
  local status=0
  bash "$work/tree/scripts/verify-release" 9.9.9 "$dir" >"$work/out" 2>&1 || status=$?
  for text; do
    if [ "$text" = -- ]; then unwanted=1; continue; fi
    if [ "$unwanted" = 0 ] && ! grep -qF -- "$text" "$work/out"; then bad+=" lacks '$text';"; fi
    if [ "$unwanted" = 1 ] && grep -qF -- "$text" "$work/out"; then bad+=" says '$text';"; fi
  done
  if [ "$status" != "$expected" ] || [ -n "$bad" ]; then
    fail "$name: status $status (not $expected);$bad"$'\n'"$(cat "$work/out")"
  else
    pass "$name"
  fi
}
elf_entry="${linux%.tar.gz}/strip-user-ids" macho_entry="${macos%.zip}/strip-user-ids"
uuid_known="$macos	*/strip-user-ids	arm64 LC_UUID"
run_case "the release's own bytes" nothing "" "" "" 0 "are release 9.9.9's bytes"
run_case "an ELF's .text, the tools the release's" elf-text "" "" "" 1 \
  "$linux: the entries that differ" "$elf_entry: section .text" "no difference of the tools" -- "$macos:"
run_case "an ELF's .text, Python differs" elf-text "" 3.11.9 "" 1 \
  "$elf_entry: section .text" "could have made none of the parts that differ: deb python3.11-minimal, python3"
run_case "an ELF's .text, Zig differs" elf-text 0.11.1 "" "" 3 \
  "$elf_entry: section .text" "zig, which differs, could have made: $elf_entry: section .text" -- "no difference"
run_case "a Mach-O's section" macho-text "" "" "" 1 \
  "$macho_entry: arm64 section __TEXT,__text" -- "LC_UUID" "$linux:"
run_case "a Mach-O's UUID, a known difference" macho-uuid "" "" "$uuid_known" 3 \
  "$macho_entry: arm64 LC_UUID" "release 9.9.9's known difference: The known difference of the test." -- "section"
run_case "a Mach-O's UUID, unknown" macho-uuid "" "" "" 1 "$macho_entry: arm64 LC_UUID" -- "known difference"
run_case "a Mach-O's section beside a known difference" macho-both "" "" "$uuid_known" 1 \
  "$macho_entry: arm64 section __TEXT,__text, arm64 LC_UUID" \
  "nor known difference could have made: $macho_entry: arm64 section __TEXT,__text: the build"
run_case "the README, Python differs" readme "" 3.11.9 "" 1 "${linux%.tar.gz}/README.md: content" -- "$elf_entry"
EPOCH=$((epoch + 86400)) run_case "the entries' dates, Python differs" nothing "" 3.11.9 "" 3 \
  "${linux%.tar.gz}/README.md: metadata" "python3, which differs, could have made:" -- "section"

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
