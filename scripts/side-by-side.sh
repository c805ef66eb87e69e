# shellcheck shell=bash
# Sourced by scripts/test and .ci/run: commands run side by side, each in the background with its
# outputs in a log of its own ($logs/NAME.log; the script sets `logs`, and `me`, its name), and
# waited for, the end of the log of each that failed shown on the standard error. A failure
# anywhere fails the script.

declare -A side_by_side=()

# start NAME COMMAND...: runs COMMAND in the background, its outputs in $logs/NAME.log.
start() {
  local name=$1
  shift
  ("$@") >"$logs/$name.log" 2>&1 &
  side_by_side[$name]=$!
  echo "$me: $name: started, its log in $logs/$name.log"
}

# finish NAME: waits for NAME; says that it passed, with its test counts, or shows the end of its
# log and fails.
finish() {
  local name=$1 status=0
  wait "${side_by_side[$name]}" || status=$?
  unset 'side_by_side[$name]'
  if [ "$status" = 0 ]; then
    echo "$me: $name: passed$(grep -h -E '^[0-9]+% tests passed|[0-9]+ passed, [0-9]+ failed|no finding' \
      "$logs/$name.log" | sed 's/^/; /' | tr '\n' ' ')"
    return 0
  fi
  echo "$me: $name: FAILED (status $status); the end of its log, $logs/$name.log:" >&2
  tail -n 150 "$logs/$name.log" >&2
  return 1
}

# finish_all: waits for every command started, each in turn; fails when one failed, once all have
# ended, so that no command is left running and every failure is shown.
finish_all() {
  local name failed=0
  for name in "${!side_by_side[@]}"; do finish "$name" || failed=1; done
  return "$failed"
}
