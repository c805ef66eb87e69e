#!/usr/bin/env bash
# The Windows program under Wine, on what only a Linux folder seen through Wine can hold: names
# listed by case but opened without it (Farm beside FARM, whose backup paths are one file), and a
# link to a folder, which Wine enters, so that one save is listed under two paths. Every original
# must stay in a backup, across runs and an undo. Usage: wine_identity_test.sh PROGRAM.exe
set -u
# Each Wine start through wine-run.sh, which makes again one that ends before it has begun.
wine_run() { bash "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-run.sh" "$@"; }
program=$1
undo=$(dirname "$1")/strip-user-ids-undo.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
run() {  # run PROFILE [PROGRAM]: the program's status; its messages in $work/err
  local exe=${2:-$program} profile folder
  profile=$(wine_run winepath -w "$1") && folder=$(wine_run winepath -w "$(dirname "$exe")") ||
    { echo "winepath failed"; return 99; }
  # The paths reach cmd in variables that it expands only once the line is parsed (/v:on), so
  # that a space, an ampersand or a quote in them is taken as it is.
  SUI_PROFILE=$profile SUI_FOLDER=$folder wine_run wine cmd /v:on /c \
    'set USERPROFILE=!SUI_PROFILE!&& cd /d !SUI_FOLDER!&& '"$(basename "$exe")" </dev/null \
    >"$work/out" 2>"$work/err"
}

saves="$work/folded/AppData/Roaming/StardewValley/Saves"
mkdir -p "$saves/Farm"
printf '<userID>1</userID>' >"$saves/Farm/Farm"
printf '<userID>2</userID>' >"$saves/Farm/FARM"
for round in 1 2; do
  run "$work/folded"
  check "folded names, run $round: status" 2 "$?"
  # One of the two is handled; the other, whose backup path is the first one's backup, is not.
  handled=$(grep -l "<userID />" "$saves/Farm/Farm" "$saves/Farm/FARM")
  check "folded names, run $round: saves rewritten" 1 "$(printf '%s\n' "$handled" | grep -c .)"
  grep -q "its backup path leads to another save's backup" "$work/err" ||
    check "folded names, run $round: message" "another save's backup" "$(cat "$work/err")"
  backups=$(cd "$saves/Farm" && ls | grep -ci '\.bak$')
  check "folded names, run $round: backups" 1 "$backups"
done
# The backup still holds the original of the save that was handled, after both runs.
first_backup=$(cd "$saves/Farm" && ls | grep -i '\.bak$')
original='<userID>2</userID>'
[ "$handled" = "$saves/Farm/Farm" ] && original='<userID>1</userID>'
check "folded names: the rewritten save's original" "$original" "$(cat "$saves/Farm/$first_backup")"
# The undo puts that original back, and never the backup over the other save.
run "$work/folded" "$undo"
check "folded names, undo: status" 2 "$?"
check "folded names, undo: the rewritten save" "$original" "$(cat "$handled")"
other=$saves/Farm/Farm other_original='<userID>1</userID>'
[ "$handled" = "$saves/Farm/Farm" ] && other=$saves/Farm/FARM other_original='<userID>2</userID>'
check "folded names, undo: the other save" "$other_original" "$(cat "$other")"

saves="$work/linked/AppData/Roaming/StardewValley/Saves"
mkdir -p "$saves/A_1"
printf '<userID>1</userID>' >"$saves/A_1/A_1"
ln -s A_1 "$saves/Alink"
run "$work/linked"
check "folder link: status" 0 "$?"
check "folder link: save" "<userID />" "$(cat "$saves/A_1/A_1")"
check "folder link: backup" "<userID>1</userID>" "$(cat "$saves/A_1/A_1.bak")"
check "folder link: messages" "" "$(cat "$work/err")"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "1 passed, 0 failed"
