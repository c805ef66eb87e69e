#!/usr/bin/env bash
# tests/macos_processors_test.sh: the macOS programs of the download are the same bytes whether
# their slices were linked on one processor or on all of this machine's. Zig's linker hashes a
# program into its UUID in as many pieces as it sees processors (those that the process may run
# on), so the slices are linked twice, in one build folder for each processor, once on all the
# processors and once on one (taskset), and each time made into the download's programs as
# scripts/downloads makes them (scripts/macos-program). Needs two processors or more, the pinned
# Zig (scripts/zig) and LLVM's lipo and strip.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
failures=0 passes=0
fail() { echo "tests/macos_processors_test.sh: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "tests/macos_processors_test.sh: ok: $*"; passes=$((passes + 1)); }
# skip WHY: where the test can't run, a note, or with STRIP_USER_IDS_STRICT a failure.
skip() {
  echo "tests/macos_processors_test.sh: can't run: $*" >&2
  [ -z "${STRIP_USER_IDS_STRICT:-}" ] || exit 1
  exit 0
}

# The processors that this process may run on, and the first of them alone.
all=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
one=${all%%,*}
[ "$(taskset -c "$all" nproc)" -ge 2 ] || skip "one processor here, and the test compares one with several"
[ "$(taskset -c "$one" nproc)" = 1 ] || { echo "tests/macos_processors_test.sh: taskset -c $one gives $(taskset -c "$one" nproc) processors" >&2; exit 1; }
llvm_tool() { command -v "llvm-$1" || ls /usr/bin/llvm-"$1"-[0-9]* 2>/dev/null | sort -V | tail -n 1 || true; }
lipo=$(llvm_tool lipo) strip=$(llvm_tool strip)
[ -n "$lipo" ] && [ -n "$strip" ] || skip "no llvm-lipo or llvm-strip (Debian: llvm)"
scripts/zig >/dev/null

work=$(mktemp -d /tmp/strip-user-ids-macos-processors.XXXXXX)
trap 'rm -rf "$work"' EXIT
programs=(strip-user-ids strip-user-ids-undo)
for arch in arm64 x86_64; do
  cmake --preset "download-macos-$arch" -B "$work/$arch" >/dev/null
  cmake --build "$work/$arch" --target "${programs[@]}" >/dev/null
done
# made COUNT PROCESSORS: links the slices again on PROCESSORS alone (each program, the one step
# that Zig's linker takes), and makes the programs of the download into $work/COUNT.
made() {
  local arch name
  for arch in arm64 x86_64; do
    rm -f "${programs[@]/#/$work/$arch/bin/}"
    taskset -c "$2" cmake --build "$work/$arch" --target "${programs[@]}" >/dev/null
    for name in "${programs[@]}"; do cp "$work/$arch/bin/$name" "$work/$arch/bin/$name.$1"; done
  done
  mkdir -p "$work/$1"
  for name in "${programs[@]}"; do
    scripts/macos-program "$lipo" "$strip" "$work/arm64/bin/$name" "$work/x86_64/bin/$name" \
      "$work/$1/$name" >/dev/null
  done
}
made one "$one"
made all "$all"
count=$(taskset -c "$all" nproc)
for name in "${programs[@]}"; do
  linked=same
  for arch in arm64 x86_64; do
    cmp -s "$work/$arch/bin/$name.one" "$work/$arch/bin/$name.all" || linked="Zig's differ"
  done
  if cmp -s "$work/one/$name" "$work/all/$name"; then
    pass "$name: the same bytes on 1 processor and on $count (the slices as Zig linked them: $linked)"
  else
    fail "$name: other bytes on 1 processor than on $count: $(cmp "$work/one/$name" "$work/all/$name" || true)"
  fi
done

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
