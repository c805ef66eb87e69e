#!/usr/bin/env bash
# The double-click launchers, run as a file manager or Finder starts them, beside the built
# programs in a folder laid out as an unpacked download (in a path with a space and a quote), on a
# demo profile. Usage: launcher_test.sh PROGRAM UNDO_PROGRAM LAUNCHER
#
# Linux: started without a terminal, with a stand-in terminal program first on PATH that records
# how it was called and runs the command it was given on a pseudo-terminal: the launcher runs the
# program beside it there and waits for Enter, each terminal given its title and its command its
# own way, the desktop's own terminal first; started from a terminal, it opens none and waits all
# the same; reopened without a terminal, it doesn't reopen again; with no terminal program, it
# says so in the first dialog program there and on standard error, and changes nothing; a program
# that is missing, has lost its run bit or sits on a noexec mount is said as that. Then for real,
# under Xvfb, with xterm, Konsole and kitty where they are installed. macOS: the .command, run by
# bash and by dash with stand-ins for uname and xattr, takes the quarantine mark off the two
# programs and nothing else.
set -u
program=$1 undo=$2 launcher=$3
# The launchers and the programs in English, but where a case chooses.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
work=$(mktemp -d /tmp/strip-user-ids-launcher-test.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -- "-$pid" "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s:\n  expected [%s]\n  got      [%s]\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
python=$(python3 -c 'import sys; print(sys.executable)')
linux_names=("Double-click to strip user IDs.sh" "Double-click to undo.sh")
macos_names=("Double-click to strip user IDs.command" "Double-click to undo.command")

# The few tools that the launcher uses, alone on PATH with the stand-ins, so that no terminal
# program of this machine is found.
mkdir -p "$work/tools"
for tool in dirname uname sed ls; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done

# A pseudo-terminal that runs a command (on_tty.py TRANSCRIPT COMMAND...), writes what it shows into
# TRANSCRIPT, and presses Enter once the launcher asks for it, noting whether the launcher was
# still running then ("waiting") and how it ended ("status N").
cat >"$work/on_tty.py" <<PYTHON
#!$python
import os, pty, signal, sys
signal.alarm(120)
prompt = os.environ.get("PROMPT", "Press Enter").encode()
transcript = open(sys.argv[1], "ab")
pid, master = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
seen = b""
def read():
    global seen
    try:
        data = os.read(master, 4096)
    except OSError:
        data = b""
    transcript.write(data)
    seen += data
    return data
while prompt not in seen and read():
    pass
if prompt in seen:
    transcript.write(b"\nwaiting\n" if os.waitpid(pid, os.WNOHANG)[0] == 0 else b"\nnot waiting\n")
    os.write(master, b"\n")
while read():
    pass
status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
transcript.write(b"\nstatus %d\n" % status)
sys.exit(status)
PYTHON
chmod +x "$work/on_tty.py"

# A stand-in terminal program, under the name of each: records its name and arguments, one a
# line, then runs the command that follows -e, -x or --, or else the first argument that is no
# option (kitty, foot; wezterm's start), given as one line: split as a shell would; on a
# pseudo-terminal, or with no terminal at all where NO_PTY is set.
cat >"$work/terminal.py" <<PYTHON
#!$python
import os, shlex, sys
name = os.path.basename(sys.argv[0])
with open(os.environ["RECORD"], "a") as record:
    record.write("\n".join([name] + sys.argv[1:]) + "\n--end--\n")
args, i, command = sys.argv[1:], 0, []
while i < len(args):
    if args[i] in ("-e", "-x", "--"):
        command = args[i + 1:]
        break
    if args[i] in ("-T", "-t", "-p", "--title"):
        i += 2
    elif args[i].startswith("-") or (name == "wezterm" and args[i] == "start"):
        i += 1
    else:
        command = args[i:]
        break
if len(command) == 1:
    command = shlex.split(command[0])
if os.environ.get("NO_PTY"):
    # A launcher that reopens itself for ever is stopped at the third time.
    if open(os.environ["RECORD"]).read().count("--end--") < 3:
        os.execvp(command[0], command)
    sys.exit(1)
os.execv("$work/on_tty.py", ["$work/on_tty.py", os.environ["TRANSCRIPT"]] + command)
PYTHON
chmod +x "$work/terminal.py"
terminals=(konsole kgx ptyxis gnome-terminal xfce4-terminal mate-terminal tilix terminator
  qterminal lxterminal kitty alacritty foot wezterm x-terminal-emulator xterm)
# bin_with DIR NAME...: DIR holds the stand-in terminal under each NAME.
bin_with() {
  local dir=$1 name
  shift
  mkdir -p "$dir"
  for name in "$@"; do ln -sf "$work/terminal.py" "$dir/$name"; done
}

# download DIR NAME NAME: DIR laid out as an unpacked download, the launchers under the NAMEs.
download() {
  mkdir -p "$1"
  cp "$program" "$undo" "$1/"
  cp "$launcher" "$1/$2" && cp "$launcher" "$1/$3" && chmod 755 "$1/$2" "$1/$3"
  printf 'readme\n' >"$1/README.md"
}
# demo PROFILE: a profile with one save holding a user ID.
original='<SaveGame><userID>76561198000000001</userID></SaveGame>'
demo() {
  rm -rf "$1"
  mkdir -p "$1/AppData/Roaming/StardewValley/Saves/Ann_123"
  printf '%s' "$original" >"$1/AppData/Roaming/StardewValley/Saves/Ann_123/Ann_123"
}
save_of() { cat "$1/AppData/Roaming/StardewValley/Saves/Ann_123/Ann_123"; }
stripped='<SaveGame><userID /></SaveGame>'

linux="$work/Down loads/it's here/linux"
download "$linux" "${linux_names[@]}"
profile=$work/profile
export USERPROFILE=$profile
unset STRIP_USER_IDS_LAUNCHED XDG_CURRENT_DESKTOP WAYLAND_DISPLAY
# started_by_file_manager PATH LAUNCHER: runs LAUNCHER as a file manager does: no terminal, PATH
# as given; the launcher's status.
started_by_file_manager() {
  PATH=$1 RECORD=$work/record TRANSCRIPT=$work/transcript "$2" </dev/null >"$work/out" 2>&1
}
fresh() { rm -f "$work/record" "$work/transcript" "$work/out"; demo "$profile"; }

# shell_word TEXT: TEXT as one single-quoted shell word, a quote in it as '\''.
shell_word() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
# how_called: the stand-in's record, each call on one line.
how_called() { paste -sd ' ' "$work/record" | sed 's/ --end-- */ --end--\n/g' | sed '/^$/d'; }
waited() { grep -E '^(waiting|not waiting|status)' "$work/transcript" | paste -sd ' '; }

# Each terminal program alone: called its own way, titled with the program's name, it runs the
# program, which waits for Enter. foot, a Wayland program, on a Wayland desktop.
launched="$linux/${linux_names[0]}"
declare -A way=(
  [konsole]="-p tabtitle=strip-user-ids -e /bin/sh $launched"
  [kgx]="--title=strip-user-ids -- /bin/sh $launched"
  [ptyxis]="--new-window --title=strip-user-ids -x /bin/sh $(shell_word "$launched")"
  [gnome-terminal]="--title=strip-user-ids -- /bin/sh $launched"
  [xfce4-terminal]="--title=strip-user-ids -x /bin/sh $launched"
  [mate-terminal]="--title=strip-user-ids -x /bin/sh $launched"
  [tilix]="--title=strip-user-ids -e /bin/sh $(shell_word "$launched")"
  [terminator]="-T strip-user-ids -x /bin/sh $launched"
  [qterminal]="-e /bin/sh $(shell_word "$launched")"
  [lxterminal]="--title=strip-user-ids -e /bin/sh $(shell_word "$launched")"
  [kitty]="--title strip-user-ids /bin/sh $launched"
  [alacritty]="--title strip-user-ids -e /bin/sh $launched"
  [foot]="--title=strip-user-ids /bin/sh $launched"
  [wezterm]="start -- /bin/sh $launched"
  [x-terminal-emulator]="-T strip-user-ids -e /bin/sh $launched"
  [xterm]="-T strip-user-ids -e /bin/sh $launched")
for terminal in "${terminals[@]}"; do
  fresh
  bin_with "$work/bin-$terminal" "$terminal"
  WAYLAND_DISPLAY=wayland-0 started_by_file_manager "$work/bin-$terminal:$work/tools" "$launched"
  check "$terminal: status" 0 "$?"
  check "$terminal: how it was called" "$terminal ${way[$terminal]} --end--" "$(how_called)"
  check "$terminal: the save" "$stripped" "$(save_of "$profile")"
  check "$terminal: the wait for Enter, and the status" "waiting status 0" "$(waited)"
done

# The desktop's own terminal programs before the others (a desktop named in a list, as Ubuntu
# names its own); the undo launcher runs the undo, in a window titled so.
bin_with "$work/bin-all" "${terminals[@]}"
bin_with "$work/bin-no-kgx" konsole ptyxis gnome-terminal xterm
while IFS='|' read -r desktop bin first; do
  fresh
  XDG_CURRENT_DESKTOP=$desktop started_by_file_manager "$work/$bin:$work/tools" "$launched"
  check "desktop '$desktop', $bin: the terminal program taken" "$first" "$(head -n 1 "$work/record")"
  check "desktop '$desktop', $bin: the save" "$stripped" "$(save_of "$profile")"
done <<'TABLE'
|bin-all|konsole
ubuntu:GNOME|bin-all|kgx
GNOME|bin-no-kgx|ptyxis
KDE|bin-all|konsole
X-Cinnamon|bin-all|gnome-terminal
XFCE|bin-all|xfce4-terminal
MATE|bin-all|mate-terminal
LXQt|bin-all|qterminal
LXDE|bin-all|lxterminal
TABLE
rm -f "$work/record"
XDG_CURRENT_DESKTOP=ubuntu:GNOME started_by_file_manager "$work/bin-all:$work/tools" \
  "$linux/${linux_names[1]}"
check "the undo launcher: how it was called" \
  "kgx --title=strip-user-ids-undo -- /bin/sh $linux/${linux_names[1]} --end--" "$(how_called)"
check "the undo launcher: the save put back" "$original" "$(save_of "$profile")"

# Started from a terminal (one already open, or a file manager's "Run in Terminal", whose window
# closes when the launcher ends): runs there, opens none, and waits with words true either way.
fresh
PATH=$work/bin-all:$work/tools RECORD=$work/record "$work/on_tty.py" "$work/transcript" \
  "$launched" >/dev/null
check "from a terminal: status" 0 "$?"
check "from a terminal: no terminal program opened" no "$([ -e "$work/record" ] && echo yes || echo no)"
check "from a terminal: the save" "$stripped" "$(save_of "$profile")"
check "from a terminal: the wait for Enter" "waiting status 0" "$(waited)"
check "from a terminal: the words of the wait" "yes no" \
  "$(grep -q 'Press Enter to finish\.' "$work/transcript" && echo yes || echo no) $(grep -q -i 'close' "$work/transcript" && echo yes || echo no)"

# In the player's language: the program's report and the launcher's prompt, in German.
fresh
PROMPT='Drücke die Eingabetaste zum Beenden.' LANG=de_DE.UTF-8 PATH=$work/bin-all:$work/tools \
  RECORD=$work/record "$work/on_tty.py" "$work/transcript" "$launched" >/dev/null
check "in German: the wait for Enter" "waiting status 0" "$(waited)"
check "in German: the report" yes \
  "$(grep -q '^Spielstandordner: ' "$work/transcript" && echo yes || echo no)"

# The program beside the launcher missing, without its run bits, or on a noexec mount: said as
# that, with what to do, and the launcher still waits; nothing is changed.
problem="$work/Down loads/it's broken"
program_at=$problem/strip-user-ids undo_at=$problem/strip-user-ids-undo
for case_name in missing "no run bit" noexec; do
  fresh
  rm -rf "$problem"
  download "$problem" "${linux_names[@]}"
  started=("$work/on_tty.py" "$work/transcript" "$problem/${linux_names[0]}")
  case $case_name in
    missing)
      rm "$program_at"
      said="strip-user-ids: the program is not beside this launcher: $(shell_word "$program_at"); download it again and unpack the whole download into one folder"
      ;;
    "no run bit")
      chmod 644 "$program_at" "$undo_at"
      said="strip-user-ids: the program beside this launcher has lost its permission to run: $(shell_word "$program_at"); unpack the download again, or make both programs runnable with: chmod +x $(shell_word "$program_at") $(shell_word "$undo_at")"
      ;;
    noexec)
      # A program that cannot run there, nor can the launcher: a shell reads it.
      started=("$work/on_tty.py" "$work/transcript" /bin/sh "$problem/${linux_names[0]}")
      said="strip-user-ids: the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): $(shell_word "$program_at"); move the folder into your home folder and start it there"
      # A mount of its own, in a user and mount namespace of the test's own; where the system
      # allows none, this case is not tried.
      if ! unshare --user --map-root-user --mount true 2>/dev/null; then
        echo "launcher_test.sh: no user namespace here: the noexec case not tried"
        continue
      fi
      # shellcheck disable=SC2016
      started=("$(command -v unshare)" --user --map-root-user --mount /bin/sh -c \
        '"$1" -a "$3" "$4" && "$2" -t tmpfs -o noexec tmpfs "$3" && "$1" -a "$4/." "$3" &&
          shift 4 && exec "$@"' \
        sh "$(command -v cp)" "$(command -v mount)" "$problem" "$work/noexec-copy" "${started[@]}")
      rm -rf "$work/noexec-copy"
      ;;
  esac
  PATH=$work/bin-all:$work/tools RECORD=$work/record "${started[@]}" >/dev/null 2>&1
  check "$case_name: status" 1 "$?"
  check "$case_name: what is said" yes "$(grep -qF -- "$said" "$work/transcript" && echo yes || echo no)"
  check "$case_name: the wait for Enter" "waiting status 1" "$(waited)"
  check "$case_name: the save" "$original" "$(save_of "$profile")"
done

# Reopened, and still without a terminal: runs there, without reopening again.
fresh
NO_PTY=1 started_by_file_manager "$work/bin-xterm:$work/tools" "$linux/${linux_names[0]}"
check "reopened without a terminal: opened once" 1 "$(grep -c -- --end-- "$work/record")"
check "reopened without a terminal: the save" "$stripped" "$(save_of "$profile")"

# No terminal program: said in the first dialog program that is there, in that order, and on
# standard error; nothing changed. foot without a Wayland display is none.
looked_for="konsole, kgx, ptyxis, gnome-terminal, xfce4-terminal, mate-terminal, tilix, terminator, qterminal, lxterminal, kitty, alacritty, foot, wezterm, x-terminal-emulator, xterm"
text="No terminal program was found (looked for $looked_for): nothing was changed. Open a terminal and run $(shell_word "$linux/strip-user-ids") there."
declare -A dialog=([zenity]="--error --no-markup --title=strip-user-ids --text=$text"
  [kdialog]="--title strip-user-ids --error $text"
  [notify-send]="--app-name=strip-user-ids strip-user-ids $text"
  [xmessage]="-center -title strip-user-ids -buttons OK $text")
for dialogs in zenity kdialog notify-send xmessage "zenity kdialog notify-send xmessage" "" foot; do
  fresh
  rm -rf "$work/bin-none" "$work/dialog"
  mkdir -p "$work/bin-none"
  for name in $dialogs; do
    [ "$name" = foot ] && { bin_with "$work/bin-none" foot; continue; }
    printf '#!/bin/sh\n{ echo "${0##*/}"; printf "%%s\\n" "$@"; } >>"%s"\n' "$work/dialog" \
      >"$work/bin-none/$name"
    chmod +x "$work/bin-none/$name"
  done
  started_by_file_manager "$work/bin-none:$work/tools" "$launched"
  check "no terminal program, with [$dialogs]: status" 1 "$?"
  check "no terminal program, with [$dialogs]: the save" "$original" "$(save_of "$profile")"
  check "no terminal program, with [$dialogs]: no backup" no \
    "$([ -e "$profile/AppData/Roaming/StardewValley/Saves/Ann_123/Ann_123.bak" ] && echo yes || echo no)"
  check "no terminal program, with [$dialogs]: the line on standard error" "strip-user-ids: $text" \
    "$(cat "$work/out")"
  first=${dialogs%% *}
  [ "$first" = foot ] && first=
  check "no terminal program, with [$dialogs]: the dialog" \
    "${first:+$first ${dialog[$first]}}" "$(paste -sd ' ' "$work/dialog" 2>/dev/null)"
done

# macOS: the quarantine mark off the two programs only, by bash and by dash.
macos="$work/Down loads/it's here/macos"
download "$macos" "${macos_names[@]}"
mkdir -p "$work/bin-macos"
printf '#!/bin/sh\necho Darwin\n' >"$work/bin-macos/uname"
cat >"$work/bin-macos/xattr" <<EOF
#!/bin/sh
printf '%s|' "\$@" >>"$work/xattr"
echo >>"$work/xattr"
EOF
chmod +x "$work/bin-macos/uname" "$work/bin-macos/xattr"
for shell in bash dash; do
  shell=$(command -v "$shell") || { check "$shell is installed" yes no; continue; }
  demo "$profile"
  rm -f "$work/xattr"
  printf '\n' | PATH=$work/bin-macos:$work/tools "$shell" "$macos/${macos_names[0]}" >"$work/out" 2>&1
  check "macOS, $shell: status" 0 "$?"
  check "macOS, $shell: the marks taken off" \
    "-d|com.apple.quarantine|$macos/strip-user-ids| -d|com.apple.quarantine|$macos/strip-user-ids-undo|" \
    "$(paste -sd ' ' "$work/xattr")"
  check "macOS, $shell: the save" "$stripped" "$(save_of "$profile")"
  check "macOS, $shell: the wait for Enter" yes "$(grep -q 'Press Enter' "$work/out" && echo yes || echo no)"
done

# For real, under Xvfb: each terminal program of this machine that the issue names.
if command -v Xvfb >/dev/null; then
  setsid Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(cat "$work/display")
fi
for terminal in xterm konsole kitty; do
  real=$(command -v "$terminal") && [ -n "${display:-}" ] || {
    echo "launcher_test.sh: no $terminal or no Xvfb: not tried for real"
    [ -z "${STRIP_USER_IDS_STRICT:-}" ] || check "$terminal and Xvfb are installed" yes no
    continue
  }
  fresh
  mkdir -p "$work/real-$terminal"
  ln -sf "$real" "$work/real-$terminal/$terminal"
  mkdir -p "$work/home" && mkdir -p -m 700 "$work/runtime"
  # As a desktop starts it: a session of its own, which is stopped as a whole at the end.
  DISPLAY=$display PATH=$work/real-$terminal:$work/tools HOME=$work/home \
    XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
    "$(command -v setsid)" "$linux/${linux_names[0]}" </dev/null >"$work/out" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 600); do [ "$(save_of "$profile")" = "$stripped" ] && break; sleep 0.1; done
  check "$terminal under Xvfb: the save" "$stripped" "$(save_of "$profile")"
  check "$terminal under Xvfb: the launcher waits for Enter" yes \
    "$(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"
  # The window's title, as the window manager reads it: the program's name.
  if command -v xwininfo >/dev/null; then
    check "$terminal under Xvfb: the window's title" yes \
      "$(DISPLAY=$display xwininfo -root -tree | grep -qE '"strip-user-ids( [^"]*)?": \(' && echo yes || echo no)"
  else
    echo "launcher_test.sh: no xwininfo: the window's title not read back"
    [ -z "${STRIP_USER_IDS_STRICT:-}" ] || check "xwininfo is installed" yes no
  fi
  kill -- "-$pid" 2>/dev/null
done

[ "$failures" = 0 ] && echo "launcher_test.sh: every case passed"
[ "$failures" = 0 ]
