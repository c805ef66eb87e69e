#!/bin/sh
# The launcher that a double-click runs, shipped beside the two programs in the Linux and macOS
# downloads under a name that says which it runs: "Double-click to strip user IDs" runs
# strip-user-ids, "Double-click to undo" runs strip-user-ids-undo (with .sh on Linux, .command on
# macOS, where Finder opens it in Terminal). It runs the program beside it in a terminal window
# and waits for Enter, so that the window shows what the program said before it closes.
#
# Linux: started without a terminal (from a file manager), it opens one in the desktop's terminal
# program, found on PATH, titled with the program's name, and runs itself there, once: the marker
# STRIP_USER_IDS_LAUNCHED says that it was reopened, and a reopened launcher never reopens again.
# Started in a terminal (one already open, or a file manager's "Run in Terminal"), it runs the
# program there and waits all the same. With no terminal program, it says so in a dialog (zenity,
# kdialog, notify-send or xmessage, the first there) and on standard error, and changes nothing.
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
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Es wurde kein Terminalprogramm gefunden (gesucht nach {0}): Es wurde nichts geändert. Öffne ein Terminal und führe dort {1} aus.'; return ;;
        'Press Enter to finish.') printf '%s' 'Drücke die Eingabetaste zum Beenden.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'das Programm neben diesem Starter kann in diesem Ordner nicht ausgeführt werden, da er keine Programme ausführen lässt (ein noexec-Mount): {}; verschiebe den Ordner in deinen persönlichen Ordner und starte es dort'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'das Programm neben diesem Starter hat seine Ausführungsberechtigung verloren: {0}; entpacke den Download erneut oder mache beide Programme ausführbar mit: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'das Programm liegt nicht neben diesem Starter: {}; lade es erneut herunter und entpacke den ganzen Download in einen Ordner'; return ;;
      esac ;;
    es)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'No se encontró ningún programa de terminal (se buscaron {0}): no se cambió nada. Abre una terminal y ejecuta {1} en ella.'; return ;;
        'Press Enter to finish.') printf '%s' 'Pulsa Enter para terminar.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'el programa junto a este lanzador no se puede ejecutar en esta carpeta, que no permite ejecutar programas (un montaje noexec): {}; mueve la carpeta a tu carpeta personal e inícialo allí'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'el programa junto a este lanzador ha perdido su permiso de ejecución: {0}; descomprime de nuevo la descarga, o haz ejecutables los dos programas con: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'el programa no está junto a este lanzador: {}; descárgalo de nuevo y descomprime toda la descarga en una carpeta'; return ;;
      esac ;;
    fr)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Aucun programme de terminal n'\''a été trouvé (programmes cherchés: {0}): rien n'\''a été modifié. Ouvrez un terminal et lancez-y {1}.'; return ;;
        'Press Enter to finish.') printf '%s' 'Appuyez sur Entrée pour terminer.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'le programme à côté de ce lanceur ne peut pas être lancé dans ce dossier, qui ne permet pas d'\''exécuter des programmes (un montage noexec): {}; déplacez le dossier dans votre dossier personnel et lancez-le là'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'le programme à côté de ce lanceur a perdu son droit d'\''exécution: {0}; décompressez à nouveau le téléchargement, ou rendez les deux programmes exécutables avec: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'le programme n'\''est pas à côté de ce lanceur: {}; téléchargez-le à nouveau et décompressez tout le téléchargement dans un même dossier'; return ;;
      esac ;;
    hu)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Nem található terminálprogram (keresett programok: {0}): semmi sem változott. Nyiss meg egy terminált, és futtasd ott ezt: {1}.'; return ;;
        'Press Enter to finish.') printf '%s' 'A befejezéshez nyomd meg az Entert.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'az indító melletti program nem futtatható ebben a mappában, mert az nem engedi programok futtatását (noexec csatolás): {}; helyezd át a mappát a saját mappádba, és ott indítsd el'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'az indító melletti program elvesztette a futtatási jogát: {0}; csomagold ki újra a letöltést, vagy tedd futtathatóvá mindkét programot ezzel: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'a program nincs az indító mellett: {}; töltsd le újra, és csomagold ki a teljes letöltést egy mappába'; return ;;
      esac ;;
    it)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Nessun programma di terminale trovato (cercati: {0}): non è stato cambiato nulla. Apri un terminale ed esegui lì {1}.'; return ;;
        'Press Enter to finish.') printf '%s' 'Premi Invio per terminare.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'il programma accanto a questo programma di avvio non può essere eseguito in questa cartella, che non permette di eseguire programmi (un montaggio noexec): {}; sposta la cartella nella tua cartella home e avvialo da lì'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'il programma accanto a questo programma di avvio ha perso il permesso di esecuzione: {0}; estrai di nuovo il download, oppure rendi eseguibili entrambi i programmi con: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'il programma non si trova accanto a questo programma di avvio: {}; scaricalo di nuovo ed estrai l'\''intero download in un'\''unica cartella'; return ;;
      esac ;;
    ja)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' '端末プログラムが見つかりませんでした (探したプログラム: {0}): 何も変更していません。端末を開いて、そこで {1} を実行してください。'; return ;;
        'Press Enter to finish.') printf '%s' 'Enter キーを押すと終了します。'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'このランチャーの横にあるプログラムは、プログラムの実行を許さないこのフォルダー (noexec でマウント) では実行できません: {}。フォルダーをホームフォルダーに移動して、そこで起動してください'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'このランチャーの横にあるプログラムが実行権限を失っています: {0}。ダウンロードをもう一度展開するか、次のコマンドで両方のプログラムを実行可能にしてください: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'プログラムがこのランチャーの横にありません: {}。もう一度ダウンロードし、ダウンロードしたものをすべて 1 つのフォルダーに展開してください'; return ;;
      esac ;;
    ko)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' '터미널 프로그램을 찾지 못했습니다 (찾아본 프로그램: {0}): 아무것도 바꾸지 않았습니다. 터미널을 열고 거기서 {1}을(를) 실행하세요.'; return ;;
        'Press Enter to finish.') printf '%s' '끝내려면 Enter 키를 누르세요.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' '이 실행기 옆의 프로그램은 프로그램 실행을 허용하지 않는 이 폴더(noexec 마운트)에서는 실행할 수 없습니다: {}; 폴더를 홈 폴더로 옮긴 뒤 거기서 실행하세요'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' '이 실행기 옆의 프로그램이 실행 권한을 잃었습니다: {0}; 내려받은 파일을 다시 압축 해제하거나, 다음 명령으로 두 프로그램을 실행 가능하게 하세요: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' '프로그램이 이 실행기 옆에 없습니다: {}; 다시 내려받아 전체를 한 폴더에 압축 해제하세요'; return ;;
      esac ;;
    pt)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Nenhum programa de terminal foi encontrado (procurados: {0}): nada foi alterado. Abra um terminal e execute {1} nele.'; return ;;
        'Press Enter to finish.') printf '%s' 'Pressione Enter para terminar.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'o programa ao lado deste iniciador não pode ser executado nesta pasta, que não permite executar programas (uma montagem noexec): {}; mova a pasta para a sua pasta pessoal e inicie-o lá'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'o programa ao lado deste iniciador perdeu a permissão de execução: {0}; descompacte o download novamente, ou torne os dois programas executáveis com: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'o programa não está ao lado deste iniciador: {}; baixe-o novamente e descompacte todo o download em uma pasta'; return ;;
      esac ;;
    ru)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Не найдено ни одной программы терминала (искали: {0}): ничего не изменено. Откройте терминал и запустите в нём {1}.'; return ;;
        'Press Enter to finish.') printf '%s' 'Нажмите Enter, чтобы завершить.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'программу рядом с этим файлом запуска нельзя запустить в этой папке: она не разрешает запускать программы (раздел смонтирован с noexec): {}; переместите папку в свою домашнюю папку и запустите программу там'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'программа рядом с этим файлом запуска потеряла право на выполнение: {0}; распакуйте архив заново или сделайте обе программы исполняемыми командой: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'программа не находится рядом с этим файлом запуска: {}; скачайте её заново и распакуйте весь архив в одну папку'; return ;;
      esac ;;
    tr)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' 'Hiçbir terminal programı bulunamadı (arananlar: {0}): hiçbir şey değiştirilmedi. Bir terminal açın ve {1} komutunu orada çalıştırın.'; return ;;
        'Press Enter to finish.') printf '%s' 'Bitirmek için Enter'\''a basın.'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' 'bu başlatıcının yanındaki program bu klasörde çalıştırılamıyor, çünkü klasör programların çalışmasına izin vermiyor (noexec bağlama): {}; klasörü ev klasörünüze taşıyın ve orada başlatın'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' 'bu başlatıcının yanındaki program çalıştırma iznini kaybetmiş: {0}; indirileni yeniden açın ya da iki programı şu komutla çalıştırılabilir yapın: chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' 'program bu başlatıcının yanında değil: {}; yeniden indirin ve indirilenin tamamını tek bir klasöre açın'; return ;;
      esac ;;
    zh)
      case $2 in
        '') printf known; return ;;
        'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.') printf '%s' '没有找到终端程序（查找了 {0}）：没有做任何更改。请打开一个终端，在其中运行 {1}。'; return ;;
        'Press Enter to finish.') printf '%s' '按 Enter 键结束。'; return ;;
        'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there') printf '%s' '此启动器旁边的程序无法在此文件夹中运行，因为它不允许运行程序（以 noexec 挂载）：{}；请把文件夹移到你的主文件夹，再从那里启动'; return ;;
        'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}') printf '%s' '此启动器旁边的程序失去了运行权限：{0}；请重新解压下载的文件，或用以下命令让两个程序都可以运行：chmod +x {1}'; return ;;
        'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder') printf '%s' '程序不在此启动器旁边：{}；请重新下载，并把下载的全部内容解压到同一个文件夹'; return ;;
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

# Prints the English text $1 in the launcher's language, its placeholders replaced: "{}" by $2,
# then $3; "{0}" by $2 and "{1}" by $3. Replaced from left to right, so that a "{}" in a value
# (a folder may be named so) stays as it is.
say() {
  rest=$(words "$language" "$1")
  out=
  next=2
  while :; do
    case $rest in
      *'{'*) ;;
      *) break ;;
    esac
    out=$out${rest%%'{'*}
    rest=${rest#*'{'}
    case $rest in
      '}'*)
        index=$next
        next=$((next + 1))
        rest=${rest#'}'}
        ;;
      '0}'*)
        index=2
        rest=${rest#'0}'}
        ;;
      '1}'*)
        index=3
        rest=${rest#'1}'}
        ;;
      *)
        out=$out'{'
        continue
        ;;
    esac
    # $index is 2 or 3 here, never text of the caller's.
    eval "out=\$out\${$index:-}"
  done
  printf '%s' "$out$rest"
}

# $1 as one single-quoted shell word, as the programs quote a path.
shell_quoted() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Runs the program, then waits for Enter; ends with the program's status. The words of the wait
# are true whether the window closes then (a terminal that the launcher opened) or stays (one
# that was open already).
run_and_wait() {
  file=$here/$program
  if [ -f "$file" ] && [ -x "$file" ]; then
    "$file"
    status=$?
  else
    status=1
    if [ ! -e "$file" ]; then
      why=$(say 'the program is not beside this launcher: {}; download it again and unpack the whole download into one folder' "$(shell_quoted "$file")")
    else
      case $(ls -ld -- "$file") in
        ???[xsS]* | ??????[xsS]* | ?????????[xtT]*)
          # Run bits that access(2) refuses all the same: a file system mounted noexec.
          why=$(say 'the program beside this launcher cannot be run in this folder, which does not let programs run (a noexec mount): {}; move the folder into your home folder and start it there' "$(shell_quoted "$file")")
          ;;
        *)
          both=
          for name in strip-user-ids strip-user-ids-undo; do
            [ -e "$here/$name" ] && both="$both${both:+ }$(shell_quoted "$here/$name")"
          done
          why=$(say 'the program beside this launcher has lost its permission to run: {0}; unpack the download again, or make both programs runnable with: chmod +x {1}' "$(shell_quoted "$file")" "$both")
          ;;
      esac
    fi
    printf '%s: %s\n' "$program" "$why" >&2
  fi
  printf '\n%s' "$(say 'Press Enter to finish.')"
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

# The desktop's own terminal programs first, then the others.
case ":${XDG_CURRENT_DESKTOP:-}:" in
  *:KDE:*) preferred=konsole ;;
  *:GNOME:*) preferred='kgx ptyxis gnome-terminal' ;;
  *:X-Cinnamon:*) preferred=gnome-terminal ;;
  *:XFCE:*) preferred=xfce4-terminal ;;
  *:MATE:*) preferred=mate-terminal ;;
  *:LXQt:*) preferred=qterminal ;;
  *:LXDE:*) preferred=lxterminal ;;
  *) preferred= ;;
esac
terminals='konsole kgx ptyxis gnome-terminal xfce4-terminal mate-terminal tilix terminator qterminal lxterminal kitty alacritty foot wezterm x-terminal-emulator xterm'
# The launcher's path as one single-quoted shell word, for the terminals that take the command as
# one line and split it as a shell would.
quoted=$(shell_quoted "$self")
for terminal in $preferred $terminals; do
  command -v "$terminal" >/dev/null 2>&1 || continue
  # foot is a Wayland program: on an X11 desktop it could open no window.
  [ "$terminal" = foot ] && [ -z "${WAYLAND_DISPLAY:-}" ] && continue
  export STRIP_USER_IDS_LAUNCHED=1
  # Each the way its manual gives: the window's title, then the command and its arguments.
  case $terminal in
    kgx | gnome-terminal) exec "$terminal" --title="$program" -- /bin/sh "$self" ;;
    ptyxis) exec ptyxis --new-window --title="$program" -x "/bin/sh $quoted" ;;
    konsole) exec konsole -p tabtitle="$program" -e /bin/sh "$self" ;;
    xfce4-terminal | mate-terminal) exec "$terminal" --title="$program" -x /bin/sh "$self" ;;
    terminator) exec terminator -T "$program" -x /bin/sh "$self" ;;
    tilix | lxterminal) exec "$terminal" --title="$program" -e "/bin/sh $quoted" ;;
    qterminal) exec qterminal -e "/bin/sh $quoted" ;;
    kitty) exec kitty --title "$program" /bin/sh "$self" ;;
    alacritty) exec alacritty --title "$program" -e /bin/sh "$self" ;;
    foot) exec foot --title="$program" /bin/sh "$self" ;;
    wezterm) exec wezterm start -- /bin/sh "$self" ;;
    *) exec "$terminal" -T "$program" -e /bin/sh "$self" ;;
  esac
done

# No terminal program: said in a dialog of what the desktop has, and on standard error (a file
# manager's log).
looked=
for terminal in $terminals; do looked="$looked${looked:+, }$terminal"; done
text=$(say 'No terminal program was found (looked for {0}): nothing was changed. Open a terminal and run {1} there.' "$looked" "$(shell_quoted "$here/$program")")
printf '%s\n' "$program: $text" >&2
if command -v zenity >/dev/null 2>&1; then
  # --no-markup: the text as it is, neither Pango markup nor backslash escapes.
  zenity --error --no-markup --title="$program" --text="$text"
elif command -v kdialog >/dev/null 2>&1; then
  kdialog --title "$program" --error "$text"
elif command -v notify-send >/dev/null 2>&1; then
  notify-send --app-name="$program" "$program" "$text"
elif command -v xmessage >/dev/null 2>&1; then
  xmessage -center -title "$program" -buttons OK "$text"
fi
exit 1
