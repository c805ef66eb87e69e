#!/usr/bin/env bash
# The Windows program under Wine, on what only a Linux folder seen through Wine can hold: names
# listed by case but opened without it (Farm beside FARM, whose backup paths are one file), a save
# named as another's backup's short name, a link to a folder, which Wine enters, so that one save
# is listed under two paths, and a save renamed over from the Linux side while a run holds it.
# Every original must stay in a backup, across runs and an undo.
# Usage: wine_identity_test.sh PROGRAM.exe
set -u
# Each Wine start through wine-run.sh, which makes again one that ends before it has begun.
wine_run() { bash "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-run.sh" "$@"; }
program=$1
undo=$(dirname "$1")/strip-user-ids-undo.exe
faults=$(dirname "$1")/strip-user-ids-faults.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
run() {  # run PROFILE [PROGRAM [OUT]]: the program's status; its messages in OUT.err ($work/err)
  local exe=${2:-$program} out=${3:-$work/out} err=${3:+$3.err} profile folder
  err=${err:-$work/err}
  profile=$(wine_run winepath -w "$1") && folder=$(wine_run winepath -w "$(dirname "$exe")") ||
    { echo "winepath failed"; return 99; }
  # The paths reach cmd in variables that it expands only once the line is parsed (/v:on), so
  # that a space, an ampersand or a quote in them is taken as it is.
  SUI_PROFILE=$profile SUI_FOLDER=$folder wine_run wine cmd /v:on /c \
    'set USERPROFILE=!SUI_PROFILE!&& cd /d !SUI_FOLDER!&& '"$(basename "$exe")" </dev/null \
    >"$out" 2>"$err"
}
windows_path() { wine_run winepath -w "$1" | tr -d '\r'; }
# The names in FOLDER in the order that a listing from Windows gives them.
listed() { wine_run wine cmd /c dir /b "$(windows_path "$1")" </dev/null | tr -d '\r'; }
# The program's path of PATH in the saves folder of the profile PROFILE: save_text PROFILE PATH,
# PATH with backslashes. Only the profile goes through winepath, which writes in the locale's code.
save_text() { printf '%s\\AppData\\Roaming\\StardewValley\\Saves\\%s' "$(windows_path "$1")" "$2"; }

saves="$work/folded/AppData/Roaming/StardewValley/Saves"
mkdir -p "$saves/Farm"
printf '<userID>1</userID>' >"$saves/Farm/Farm"
printf '<userID>2</userID>' >"$saves/Farm/FARM"
shared="its backup path leads to the same file as another save's"
for round in 1 2; do
  run "$work/folded"
  check "folded names, run $round: status" 2 "$?"
  # One of the two is handled; the other, whose backup path is the first one's backup, is not.
  # From then on the two backup paths lead to one file, which is neither's: both are left.
  handled=$(grep -l "<userID />" "$saves/Farm/Farm" "$saves/Farm/FARM")
  check "folded names, run $round: saves rewritten" 1 "$(printf '%s\n' "$handled" | grep -c .)"
  check "folded names, run $round: lines" "$round" "$(grep -c "$shared" "$work/err")"
  backups=$(cd "$saves/Farm" && ls | grep -ci '\.bak$')
  check "folded names, run $round: backups" 1 "$backups"
done
# The backup still holds the original of the save that was handled, after both runs.
first_backup=$(cd "$saves/Farm" && ls | grep -i '\.bak$')
original='<userID>2</userID>'
[ "$handled" = "$saves/Farm/Farm" ] && original='<userID>1</userID>'
check "folded names: the rewritten save's original" "$original" "$(cat "$saves/Farm/$first_backup")"
# The undo takes that file for neither save's backup: it writes it over neither.
run "$work/folded" "$undo"
check "folded names, undo: status" 2 "$?"
check "folded names, undo: lines" 2 "$(grep -c "$shared" "$work/err")"
check "folded names, undo: the rewritten save" "<userID />" "$(cat "$handled")"
other=$saves/Farm/Farm other_original='<userID>1</userID>'
[ "$handled" = "$saves/Farm/Farm" ] && other=$saves/Farm/FARM other_original='<userID>2</userID>'
check "folded names, undo: the other save" "$other_original" "$(cat "$other")"
check "folded names, undo: the backup" "$original" "$(cat "$saves/Farm/$first_backup")"

# A save S whose backup holds its original, and a twin T whose backup path leads to the same file:
# a letter-case twin (FARM for Farm), or a save named as the short name of S's backup. Whichever
# comes first in the listing, the run and the undo leave both as they were, with one line each
# naming the file and the other save, and write nothing over that file.
twin_case() {  # twin_case KIND OWNER WAY: KIND case or short, OWNER the save S, WAY run or undo
  local kind=$1 owner=$2 way=$3 exe=$program program_name=strip-user-ids
  local root folder twin backup name other left lines=""
  root="$work/twin-$kind-$owner-$way"
  root=${root// /_}
  folder="$root/AppData/Roaming/StardewValley/Saves/F"
  mkdir -p "$folder"
  if [ "$kind" = case ]; then
    # Farm.bak is the backup of either: its name differs from FARM's backup path in case alone.
    # Which of the two Wine lists first is its choice, the same in every folder here: one of the
    # two owners comes first, the other after its twin.
    backup=Farm.bak twin=FARM
    [ "$owner" = FARM ] && twin=Farm
    for name in Farm FARM "$backup"; do printf x >"$folder/$name"; done
  else
    backup=$owner.bak
    printf x >"$folder/$backup"
    twin=$(wine_run wine cmd /c dir /x "$(windows_path "$folder")" </dev/null |
      grep -a -o '[A-Z0-9_]*~[A-Z0-9]*\.BAK' | head -n 1)
    twin=${twin%.BAK}
    printf x >"$folder/$twin"
  fi
  # As a run leaves it: the owner rewritten, its original in its backup. The twin holds user IDs
  # for the run; for the undo it is that backup's rewrite too, which the undo would write it over.
  printf '<userID />' >"$folder/$owner"
  printf '<userID>1</userID>' >"$folder/$backup"
  if [ "$way" = undo ]; then
    exe=$undo program_name=strip-user-ids-undo
    printf '<userID />' >"$folder/$twin"
  else
    printf '<userID>2</userID>' >"$folder/$twin"
  fi
  local owner_was twin_was
  owner_was=$(cat "$folder/$owner") twin_was=$(cat "$folder/$twin")
  run "$root" "$exe"
  check "$kind twin of $owner, $way: status" 2 "$?"
  check "$kind twin of $owner, $way: the save" "$owner_was" "$(cat "$folder/$owner")"
  check "$kind twin of $owner, $way: its backup" '<userID>1</userID>' "$(cat "$folder/$backup")"
  check "$kind twin of $owner, $way: the twin" "$twin_was" "$(cat "$folder/$twin")"
  check "$kind twin of $owner, $way: files" 3 "$(ls "$folder" | grep -c .)"
  local in_folder
  in_folder=$(save_text "$root" F)
  # The undo names its own step.
  local step="back up"
  [ "$way" = undo ] && step=undo
  left="$program_name: $step, save left as it was: $shared; that file is kept as it is: move it,"
  left+=" with the save whose original it holds, to a folder of their own and run again: "
  for name in "$owner" "$twin"; do
    other=$owner
    [ "$name" = "$owner" ] && other=$twin
    lines+="$left\"$in_folder\\$name\"; that file: \"$in_folder\\$name.bak\";"
    lines+=" the other save: \"$in_folder\\$other\""$'\n'
  done
  check "$kind twin of $owner, $way: messages" "$(printf '%s' "$lines" | sort)" \
    "$(tr -d '\r' <"$work/err" | sort)"
}
# Wine lists names as Windows sorts them for people: the short name of Zoë_12345.bak (ZO__~T3T)
# comes before Zoë_12345, whose letter sorts after the underscore, and that of A B_12345678.bak
# (A_B_~4IY) after A B_12345678, whose space sorts before it.
for setup in "case Farm" "case FARM" "short Zoë_12345" "short A B_12345678"; do
  for way in run undo; do twin_case "${setup%% *}" "${setup#* }" "$way"; done
done

# Two runs over folders one inside the other never work at once: the second is refused before it
# touches anything, as a second run over the same folder is. The outer run held between its last
# look at the save and its rename over the backup, the game renaming its new save over the old one
# from the Linux side meanwhile: the inner run can't back up the new save, whose only original it
# is, for the outer run's copy of the older one to replace; the outer run finds the save changed
# and leaves it, and the inner run then handles it. Each run is held by the test build's seam.
start_held() {  # start_held NAME POINT PROFILE: a run of the test build held at POINT, as NAME
  rm -f "$work/$1-release" "$work/$1-release.waiting" "$work/$1.status"
  (STRIP_USER_IDS_HOLD=$2 STRIP_USER_IDS_HOLD_FILE=$(windows_path "$work/$1-release") \
    run "$3" "$faults" "$work/$1"; echo $? >"$work/$1.status") &
  for _ in $(seq 600); do [ -e "$work/$1-release.waiting" ] && return 0; sleep 0.1; done
  check "held run $1: reached $2" yes no
  return 1
}
let_go() {  # let_go NAME: its status once it has ended
  touch "$work/$1-release"
  for _ in $(seq 600); do [ -s "$work/$1.status" ] && break; sleep 0.1; done
  cat "$work/$1.status" 2>/dev/null || echo none
}
day_1="<SaveGame><userID>1</userID>$(printf '%.0s<Item><name>Parsnip</name></Item>' $(seq 50000))"
day_2="$day_1<day>2</day><userID>3</userID></SaveGame>"
day_1+="</SaveGame>"
nested_case() {  # nested_case FIRST POINT: FIRST, inner or outer, held at POINT
  local outer="$work/nested-$1" profile folder save second status left folder_text
  profile="$outer/AppData/Roaming/StardewValley/Saves/inner"
  folder="$profile/AppData/Roaming/StardewValley/Saves/F"
  mkdir -p "$folder"
  printf '%s' "$day_1" >"$folder/A_1"
  printf 'the backup of long ago' >"$folder/A_1.bak"
  if [ "$1" = outer ]; then
    start_held "held-$1" "$2" "$outer" || return
    second=$profile
    left="strip-user-ids: lock: another run of strip-user-ids is working on a folder that holds"
    folder_text=$(save_text "$profile" '')
    left+=" this one: \"${folder_text%\\}\""
  else
    start_held "held-$1" "$2" "$profile" || return
    second=$outer
    left="strip-user-ids: lock: another run of strip-user-ids is working on this folder:"
    folder_text=$(save_text "$outer" '')
    left+=" \"${folder_text%\\}\""
  fi
  printf '%s' "$day_2" >"$folder/A_1.new"
  mv -f "$folder/A_1.new" "$folder/A_1"
  run "$second"
  check "nested, $1 held at $2: the second run" 1 "$?"
  check "nested, $1 held at $2: its message" "$left" "$(tr -d '\r' <"$work/err")"
  # Where the outer run is held at its rename, its copy is there, and stays.
  local files="A_1 A_1.bak"
  [ "$1" = outer ] && files+=" $(cd "$folder" && echo A_1.strip-user-ids-[0-9]*.bak.bak)"
  check "nested, $1 held at $2: its files" "$files" "$(cd "$folder" && echo *)"
  [ "$(cat "$folder/A_1")" = "$day_2" ] && [ "$(cat "$folder/A_1.bak")" = "the backup of long ago" ]
  check "nested, $1 held at $2: nothing touched" 0 "$?"
  status=$(let_go "held-$1")
  save=$(save_text "$profile" 'F\A_1')
  if [ "$1" = outer ]; then
    check "nested, $1 held at $2: the held run" 2 "$status"
    left="strip-user-ids: rewrite, save left as it was: another program changed it after its"
    left+=" backup was made; close the game and run again: \"$save\"; its backup, kept as it is:"
    left+=" \"$save.bak\""
    check "nested, $1 held at $2: the held run's message" "$left" \
      "$(tr -d '\r' <"$work/held-$1.err")"
  else
    check "nested, $1 held at $2: the held run" 0 "$status"
    check "nested, $1 held at $2: the held run's message" "" "$(cat "$work/held-$1.err")"
  fi
  run "$profile"
  check "nested, $1 held at $2: the last run" 0 "$?"
  [ "$(cat "$folder/A_1.bak")" = "$day_2" ]
  check "nested, $1 held at $2: the new save's original in its backup" 0 "$?"
  [ "$(cat "$folder/A_1")" = "${day_2//<userID>[0-9]<\/userID>/<userID />}" ]
  check "nested, $1 held at $2: the new save rewritten" 0 "$?"
  check "nested, $1 held at $2: files" "A_1 A_1.bak" "$(cd "$folder" && echo *)"
}
nested_case outer "replace backup"
nested_case inner "open for writing"
wait

# The game renames its new save over the one that a run holds, from the Linux side: once the run
# has made the backup and is about to make the mark, or once it has written the save anew and
# flushed it. The first leaves the save, its backup and no mark; the second the newer save with
# the mark that names the file the run wrote, which the next run then finds another file's: it
# removes the mark, says so, and handles the newer save as one played on.
stripped() { printf '%s' "${1//<userID>[0-9]<\/userID>/<userID />}"; }
renamed_case() {  # renamed_case NAME POINT
  local root="$work/renamed-$1-profile" folder save
  folder="$root/AppData/Roaming/StardewValley/Saves/A_1"
  mkdir -p "$folder"
  printf '%s' "$day_1" >"$folder/A_1"
  start_held "renamed-$1" "$2" "$root" || return
  printf '%s' "$day_2" >"$folder/A_1.new"
  mv -f "$folder/A_1.new" "$folder/A_1"
  check "renamed over at $2: status" 2 "$(let_go "renamed-$1")"
  save=$(save_text "$root" 'A_1\A_1')
  local left="strip-user-ids: rewrite, save left as it was: " files="A_1 A_1.bak"
  if [ "$1" = mark ]; then
    left+="another program changed it after its backup was made; close the game and run again: "
    left+="\"$save\"; its backup, kept as it is: \"$save.bak\""
  else
    left+="another program wrote to it or replaced it while it was rewritten; its backup holds"
    left+=" its original: to keep the save as it is now, remove the mark (the next run then"
    left+=" replaces that backup with it); to go back to the original, copy the backup over the"
    left+=" save and remove the mark: \"$save\"; its backup, kept as it is: \"$save.bak\"; the mark:"
    left+=" \"$save.strip-user-ids.bak.bak\""
    files+=" A_1.strip-user-ids.bak.bak"
  fi
  check "renamed over at $2: message" "$left" "$(tr -d '\r' <"$work/renamed-$1.err")"
  check "renamed over at $2: files" "$files" "$(cd "$folder" && echo *)"
  [ "$(cat "$folder/A_1")" = "$day_2" ]
  check "renamed over at $2: the newer save as it is" 0 "$?"
  [ "$(cat "$folder/A_1.bak")" = "$day_1" ]
  check "renamed over at $2: the older original in the backup" 0 "$?"
  run "$root"
  check "renamed over at $2, next run: status" 0 "$?"
  local said=""
  if [ "$1" = flush ]; then
    said="strip-user-ids: finish rewrite: the save is another file than the one that a run"
    said+=" stopped while writing, and that its mark was made for: the mark was removed, and the"
    said+=" save, newer, is handled as one played on: backed up anew, in place of the older"
    said+=" original:"
    said+=" \"$save\""
  fi
  check "renamed over at $2, next run: message" "$said" "$(tr -d '\r' <"$work/err")"
  check "renamed over at $2, next run: files" "A_1 A_1.bak" "$(cd "$folder" && echo *)"
  [ "$(cat "$folder/A_1.bak")" = "$day_2" ] && [ "$(cat "$folder/A_1")" = "$(stripped "$day_2")" ]
  check "renamed over at $2, next run: the newer save backed up and rewritten" 0 "$?"
}
renamed_case mark "replace backup.mark"
renamed_case flush "write.flush"

# A run ended while it writes a save, as a kill ends it (the seam ends it once the save is
# flushed), then the game saving again: the next run finds the mark another file's, and the undo
# then puts the newer save back.
killed="$work/killed-profile"
folder="$killed/AppData/Roaming/StardewValley/Saves/A_1"
mkdir -p "$folder"
printf '%s' "$day_1" >"$folder/A_1"
if start_held killed "write.flush" "$killed"; then
  printf end >"$work/killed-release"
  for _ in $(seq 600); do [ -s "$work/killed.status" ] && break; sleep 0.1; done
  check "killed run: the mark stays" yes "$([ -e "$folder/A_1.strip-user-ids.bak.bak" ] && echo yes)"
  printf '%s' "$day_2" >"$folder/A_1.new"
  mv -f "$folder/A_1.new" "$folder/A_1"
  run "$killed"
  check "killed run, then the game: status" 0 "$?"
  check "killed run, then the game: files" "A_1 A_1.bak" "$(cd "$folder" && echo *)"
  [ "$(cat "$folder/A_1.bak")" = "$day_2" ] && [ "$(cat "$folder/A_1")" = "$(stripped "$day_2")" ]
  check "killed run, then the game: the newer save backed up and rewritten" 0 "$?"
  run "$killed" "$undo"
  check "killed run, then the game, undo: status" 0 "$?"
  [ "$(cat "$folder/A_1")" = "$day_2" ]
  check "killed run, then the game, undo: the newer save back" 0 "$?"
fi
wait

# A copy that a stopped run left in a folder that this user can't write (made so from the Linux
# side) can't be removed: the released program names it, as natively, and the save it can't back
# up is left. Root writes into any folder: as root (not in CI, which runs this as a user) it is
# passed over.
if [ "$(id -u)" != 0 ]; then
  folder="$work/read-only/AppData/Roaming/StardewValley/Saves/A_1"
  mkdir -p "$folder"
  printf '<userID>1</userID>' >"$folder/A_1"
  printf '<userID>1</use' >"$folder/A_1.strip-user-ids-99.bak.bak"
  chmod 555 "$folder"
  run "$work/read-only"
  check "read-only folder: status" 2 "$?"
  save=$(save_text "$work/read-only" 'A_1\A_1')
  saves_folder=$(save_text "$work/read-only" 'A_1')
  check "read-only folder: messages" \
    "strip-user-ids: remove: Access denied: \"$save.strip-user-ids-99.bak.bak\"
strip-user-ids: back up, save left as it was: you have no right to create files in its folder: \"$save\"; its folder: \"$saves_folder\"" "$(tr -d '\r' <"$work/err")"
  check "read-only folder: files" "A_1 A_1.strip-user-ids-99.bak.bak" "$(cd "$folder" && echo *)"
  chmod 755 "$folder"
else
  echo "read-only folder: passed over: root writes into any folder (CI runs this as a user)"
fi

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
