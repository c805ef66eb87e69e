#!/bin/sh
# The launcher that a double-click runs, shipped beside the two programs in the Linux and macOS
# downloads under a name that says which it runs: "Double-click to strip user IDs" runs
# strip-user-ids, "Double-click to undo" runs strip-user-ids-undo (with .sh on Linux, .command on
# macOS, where Finder opens it in Terminal). It runs the program beside it in a terminal window
# and waits for Enter, so that the window shows what the program said before it closes.
#
# Linux: started without a terminal (from a file manager), it opens one in the desktop's terminal
# program, found on PATH, and runs itself there, once: the marker STRIP_USER_IDS_LAUNCHED says
# that it was reopened, and a reopened launcher never reopens again. With no terminal program, it
# says so (a notification where notify-send is there) and changes nothing.
# macOS: it takes the quarantine mark off the two programs beside it, and only off them, so that
# Gatekeeper lets them run once the launcher itself has been allowed.
#
# POSIX sh and the BSD tools: macOS has only bash 3.2, and this runs under dash too.

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd) || exit 1
self=$here/${0##*/}
case ${0##*/} in
  *undo*) program=strip-user-ids-undo ;;
  *) program=strip-user-ids ;;
esac

# The launcher's words in each language: made by scripts/po.py tables from po/*.po.
words() {
  case $1 in
    de)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Es wurde kein Terminalprogramm gefunden (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): Es wurde nichts geändert. Öffne ein Terminal und führe dort {} aus.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Drücke die Eingabetaste, um dieses Fenster zu schließen.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'das Programm liegt nicht neben diesem Starter oder kann nicht ausgeführt werden: {}'; return ;;
      esac ;;
    es)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'No se encontró ningún programa de terminal (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): no se cambió nada. Abre una terminal y ejecuta {} en ella.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Pulsa Enter para cerrar esta ventana.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'el programa no está junto a este lanzador, o no se puede ejecutar: {}'; return ;;
      esac ;;
    fr)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Aucun programme de terminal n'\''a été trouvé (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): rien n'\''a été modifié. Ouvrez un terminal et lancez-y {}.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Appuyez sur Entrée pour fermer cette fenêtre.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'le programme n'\''est pas à côté de ce lanceur, ou ne peut pas être lancé: {}'; return ;;
      esac ;;
    hu)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Nem található terminálprogram (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): semmi sem változott. Nyiss meg egy terminált, és futtasd ott ezt: {}.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Az ablak bezárásához nyomd meg az Entert.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'a program nincs az indító mellett, vagy nem futtatható: {}'; return ;;
      esac ;;
    it)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Nessun programma di terminale trovato (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): non è stato cambiato nulla. Apri un terminale ed esegui lì {}.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Premi Invio per chiudere questa finestra.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'il programma non si trova accanto a questo avviatore, oppure non può essere eseguito: {}'; return ;;
      esac ;;
    ja)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' '端末プログラムが見つかりませんでした (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): 何も変更していません。端末を開いて、そこで {} を実行してください。'; return ;;
        'Press Enter to close this window.') printf '%s' 'このウィンドウを閉じるには Enter キーを押してください。'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'プログラムがこのランチャーの横にないか、実行できません: {}'; return ;;
      esac ;;
    ko)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' '터미널 프로그램을 찾지 못했습니다 (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): 아무것도 바꾸지 않았습니다. 터미널을 열고 거기서 {}을(를) 실행하세요.'; return ;;
        'Press Enter to close this window.') printf '%s' '이 창을 닫으려면 Enter 키를 누르세요.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' '프로그램이 이 실행기 옆에 없거나 실행할 수 없습니다: {}'; return ;;
      esac ;;
    pt)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Nenhum programa de terminal foi encontrado (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nada foi alterado. Abra um terminal e execute {} nele.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Pressione Enter para fechar esta janela.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'o programa não está ao lado deste iniciador, ou não pode ser executado: {}'; return ;;
      esac ;;
    ru)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Не найдено ни одной программы терминала (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): ничего не изменено. Откройте терминал и запустите в нём {}.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Нажмите Enter, чтобы закрыть это окно.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'программа не находится рядом с этим файлом запуска или не может быть запущена: {}'; return ;;
      esac ;;
    tr)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' 'Hiçbir terminal programı bulunamadı (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): hiçbir şey değiştirilmedi. Bir terminal açın ve {} komutunu orada çalıştırın.'; return ;;
        'Press Enter to close this window.') printf '%s' 'Bu pencereyi kapatmak için Enter'\''a basın.'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' 'program bu başlatıcının yanında değil ya da çalıştırılamıyor: {}'; return ;;
      esac ;;
    zh)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.') printf '%s' '没有找到终端程序（konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm）：没有做任何更改。请打开一个终端，在其中运行 {}。'; return ;;
        'Press Enter to close this window.') printf '%s' '按 Enter 键关闭此窗口。'; return ;;
        'the program is not beside this launcher, or cannot be run: {}') printf '%s' '程序不在此启动器旁边，或者无法运行：{}'; return ;;
      esac ;;
  esac
  printf '%s' "$2"
}
# (End of the words.)

# The language of the launcher's words, chosen as the programs choose theirs: the first of the
# list in LANGUAGE that has them, unless the locale is C or POSIX; else that of the first of
# LC_ALL, LC_MESSAGES and LANG that is set.
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
language=en
case $locale in
  C | POSIX) ;;
  *)
    # LANGUAGE's entries split at ':', none taken for a file name pattern.
    set -f
    old_ifs=$IFS
    IFS=:
    for wanted in ${LANGUAGE:-$locale}; do
      wanted=${wanted%%[_.@-]*}
      # The C locale's language is English, as it is to gettext.
      [ "$wanted" = C ] || [ "$wanted" = POSIX ] && wanted=en
      if [ "$wanted" = en ] || [ "$(words "$wanted" '')" = known ]; then
        language=$wanted
        break
      fi
    done
    IFS=$old_ifs
    set +f
    ;;
esac

# Prints the English text $1 in the launcher's language, its placeholder replaced by $2.
say() {
  text=$(words "$language" "$1")
  case $text in
    *'{}'*) text=${text%%'{}'*}$2${text#*'{}'} ;;
    *'{0}'*) text=${text%%'{0}'*}$2${text#*'{0}'} ;;
  esac
  printf '%s' "$text"
}

# Runs the program, then waits for Enter; ends with the program's status.
run_and_wait() {
  if [ -x "$here/$program" ]; then
    "$here/$program"
    status=$?
  else
    printf '%s: %s\n' "$program" "$(say 'the program is not beside this launcher, or cannot be run: {}' "'$here/$program'")"
    status=1
  fi
  printf '\n%s' "$(say 'Press Enter to close this window.')"
  read -r _ || :
  printf '\n'
  exit "$status"
}

if [ "$(uname -s)" = Darwin ]; then
  for name in strip-user-ids strip-user-ids-undo; do
    # Files without the mark are left as they are; what xattr says of them is not the player's.
    [ -f "$here/$name" ] && xattr -d com.apple.quarantine "$here/$name" 2>/dev/null
  done
  run_and_wait
fi

# In a terminal already, or reopened once: runs here.
if { [ -t 0 ] && [ -t 1 ]; } || [ -n "${STRIP_USER_IDS_LAUNCHED:-}" ]; then
  run_and_wait
fi

# The desktop's own terminal program first, then the others, each with its way of being given a
# command and its arguments (qterminal and lxterminal take the command as one line, split as a
# shell would).
case ":${XDG_CURRENT_DESKTOP:-}:" in
  *:KDE:*) preferred=konsole ;;
  *:GNOME:*) preferred=gnome-terminal ;;
  *:XFCE:*) preferred=xfce4-terminal ;;
  *:MATE:*) preferred=mate-terminal ;;
  *:LXQt:*) preferred=qterminal ;;
  *:LXDE:*) preferred=lxterminal ;;
  *) preferred= ;;
esac
# The launcher's path as one single-quoted shell word.
quoted=\'$(printf '%s' "$self" | sed "s/'/'\\\\''/g")\'
for terminal in $preferred konsole gnome-terminal xfce4-terminal mate-terminal qterminal \
  lxterminal x-terminal-emulator xterm; do
  command -v "$terminal" >/dev/null 2>&1 || continue
  export STRIP_USER_IDS_LAUNCHED=1
  case $terminal in
    gnome-terminal) exec "$terminal" -- /bin/sh "$self" ;;
    xfce4-terminal | mate-terminal) exec "$terminal" -x /bin/sh "$self" ;;
    qterminal | lxterminal) exec "$terminal" -e "/bin/sh $quoted" ;;
    *) exec "$terminal" -e /bin/sh "$self" ;;
  esac
done

text=$(say 'No terminal program was found (konsole, gnome-terminal, xfce4-terminal, mate-terminal, qterminal, lxterminal, x-terminal-emulator, xterm): nothing was changed. Open a terminal and run {} there.' "'$here/$program'")
if command -v notify-send >/dev/null 2>&1; then
  notify-send --app-name="$program" "$program" "$text"
fi
printf '%s\n' "$program: $text" >&2
exit 1
