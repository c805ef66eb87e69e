#!/usr/bin/env bash
# The translations' check and tables (scripts/po.py) on small PO files made from the template: a
# translation that loses a placeholder, a quoted text or the punctuation that joins a message, or
# joins one with anything but a separator, is refused; the table of filled texts is checked, and
# refused where a scene of it names a text that the programs lack; an untranslated text is named
# and shown in English; a plural expression that is not numbers and operators over n never
# reaches the generated code, and the check computes one as that code does, compiled by the C++
# compiler given as the first argument (c++ where none is).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${1:-c++}
po=$root/scripts/po.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# A German PO file that translates `pairs` (msgid, then msgstr, …) and nothing else.
make_po() {
  local folder=$1 plural=$2
  shift 2
  mkdir -p "$folder"
  {
    printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
    printf '"Language: de\\n"\n"Plural-Forms: %s\\n"\n\n' "$plural"
    while [ $# -ge 2 ]; do
      printf 'msgid "%s"\nmsgstr "%s"\n\n' "$1" "$2"
      shift 2
    done
  } >"$folder/de.po"
}

# Each case: its name, the English text, a translation, whether the check takes it.
cases=(
  "kept placeholder|; its original is in {}|; das Original ist in {}|yes"
  "reordered by number|the game is running (process {}): close it, then run again|Prozess {0}: das Spiel läuft|yes"
  "lost placeholder|; its original is in {}|; das Original ist in der Sicherung|no"
  "added placeholder|Nothing was changed.|Nichts {} geändert.|no"
  "mixed placeholders|; the other save: {}|; der andere Spielstand: {} {0}|no"
  "a number past the English|; the mark: {}|; die Markierung: {1}|no"
  "lost quoted text|Usually the game has saved no farm for this user yet, or it keeps its saves elsewhere (see \\\"Where it looks\\\" in the README).|Meist hat das Spiel noch keinen Hof gespeichert (siehe \\\"Wo es sucht\\\" im README).|no"
  "lost joint at the start|; the mark stays: {}|die Markierung bleibt: {}|no"
  "lost joint at the end|, save left as it was: |, Spielstand unverändert|no"
  "program name kept|another run of strip-user-ids is working on it|ein anderer Lauf von strip-user-ids arbeitet daran|yes"
  "program name translated|another run of strip-user-ids is working on it|ein anderer Lauf arbeitet daran|no"
  "a clause joint of the language's own|; |；|yes"
  "a clause joint that is no separator|; | und |no"
  "a list's joint of the language's own|, |、|yes"
  "a list joined by a word|, | und |no"
  "a sentence's full stop of the language's own|Nothing was changed.|什么都没有改变。|yes"
  "a clause that begins with the language's joint|; the mark stays: {}|；标记仍然保留：{}|yes"
  "the form's colon made wide|, save left as it was: |，存档保持原样：|no"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name english translation takes <<<"$entry"
  folder=$work/check-${name// /-}
  make_po "$folder" 'nplurals=2; plural=(n != 1);' "$english" "$translation"
  if python3 "$po" check "$folder" >"$folder/out" 2>&1; then got=yes; else got=no; fi
  [ "$got" = "$takes" ] || fail "$name: check took it: $got, wanted $takes: $(cat "$folder/out")"
  if [ "$takes" = no ] && ! grep -q "$english" "$folder/out" 2>/dev/null &&
    ! grep -qF "${english:0:20}" "$folder/out"; then
    fail "$name: the refusal doesn't name the text: $(cat "$folder/out")"
  fi
done

# An untranslated text: named by the tables, and an empty cell in the generated table, which the
# program shows in English.
folder=$work/tables
make_po "$folder" 'nplurals=2; plural=(n != 1);' "Nothing was changed." "Nichts wurde geändert."
cp "$root/launcher/launcher.sh" "$work/launcher.sh"
python3 - "$root" "$folder" "$work" <<'PY' 2>"$work/said"
import sys
sys.path.insert(0, sys.argv[1] + "/scripts")
import po
po.make_tables(sys.argv[3] + "/catalogs.cc", sys.argv[3] + "/launcher.sh",
               sys.argv[3] + "/launcher.sh", folder=sys.argv[2])
PY
grep -q 'de.po: .* texts untranslated, shown in English: .*"Permission denied"' "$work/said" ||
  fail "the untranslated texts are not named: $(head -c 300 "$work/said")"
grep -q '"Nothing was changed." not' "$work/said" && fail "a translated text is named untranslated"
grep -q '{"Nichts wurde geändert."}' "$work/catalogs.cc" || fail "the translation is not in the table"
[ "$(grep -c '^    {""},$' "$work/catalogs.cc")" -gt 100 ] ||
  fail "the untranslated texts are not empty cells"

# A plural expression with anything but numbers and operators over n is refused before any code
# is written.
# So is one whose divisor can be 0, one that wraps past nplurals in unsigned arithmetic where
# arithmetic that stops at 0 wouldn't ((n-1)/1000000 at n = 0), and one whose forms differ between
# a 64-bit unsigned long and Windows' 32-bit one ((n-2)%7 at n = 1: 1 and 3).
for plural in 'nplurals=2; plural=(n != 1) + system("x");' 'nplurals=2; plural=n/0;' \
  'nplurals=2; plural=n;' 'nplurals=2; plural=n%(n-3);' 'nplurals=2; plural=(n-2)/(1-1);' \
  'nplurals=2; plural=(n-1)/1000000;' 'nplurals=2; plural=(n-2)%7==1;'; do
  folder=$work/plural-$RANDOM
  make_po "$folder" "$plural" "Nothing was changed." "Nichts wurde geändert."
  python3 "$po" check "$folder" >"$folder/out" 2>&1 && fail "plural '$plural' was taken"
  grep -q "Plural-Forms" "$folder/out" || fail "plural '$plural': $(cat "$folder/out")"
done

# The forms that the check computes are those of the generated code, compiled here (a 64-bit
# unsigned long), for 0 to 1000: of every language's expression, and of expressions where C++'s
# types matter (an int from a comparison beside an unsigned long, a wrap below 0).
python3 - "$root" "$work/plural.cc" <<'PY'
import sys
sys.path.insert(0, sys.argv[1] + "/scripts")
import po
expressions = ["(n-2)%7 == 1", "(n-2)%7", "((n==1)-(n==2)) < (n==3)", "((n==1)-(n==2)) % 3",
               "(n==1)-(n==2) < 0", "n == 0 ? (n==1)-(n==2) : 5", "(n-1)/1000000"]
for path in po.po_files():
    text = po.header_field(po.read_po(path), "Plural-Forms")
    expressions.append(text.split("plural=", 1)[1])
lines = ["#include <cstddef>", "#include <cstdio>", "int main() {", "  int wrong = 0;"]
for i, text in enumerate(expressions):
    tree = po.parse_plural(text, "plural_test")
    lines.append(f"  for (unsigned long n = 0; n <= 1000; ++n) {{")
    lines.append(f"    std::size_t got = static_cast<std::size_t>({po.plural_cpp(tree)});")
    wanted = ", ".join(f"{po.plural_form(tree, n, 64)}ULL" for n in range(1001))
    lines.append(f"    static const unsigned long long wanted[] = {{{wanted}}};")
    lines.append(f'    if (got != wanted[n] && ++wrong < 10) std::printf("%s at n = %lu: the '
                 f'code gives %zu, the check %llu\\n", {po.cpp_string(text)}, n, got, wanted[n]);')
    lines.append("  }")
lines += ["  return wrong != 0;", "}"]
open(sys.argv[2], "w").write("\n".join(lines) + "\n")
PY
if "$cxx" -std=c++20 -w -o "$work/plural" "$work/plural.cc" 2>"$work/plural.err"; then
  "$work/plural" >"$work/plural.out" || fail "the check's forms are not the code's: $(cat "$work/plural.out")"
else
  fail "the plural expressions' program does not compile: $(head -c 500 "$work/plural.err")"
fi

# The table of filled texts is what the PO files make, and a scene of it that names a text that
# the programs no longer have is refused rather than shown in English.
python3 "$po" check >"$work/check" 2>&1 || fail "the committed table is refused: $(cat "$work/check")"
python3 - "$root" "$work/filled.md" <<'PY' >"$work/stale" 2>&1 && fail "a stale scene was taken: $(cat "$work/stale")"
import sys
sys.path.insert(0, sys.argv[1] + "/scripts")
import po
scenes = po.filled_scenes
po.filled_scenes = lambda w, template=po.TEMPLATE: scenes(w, template) + [
    ("A text of before", [w.t("Nothing was changed, or was it?")])]
sys.exit(0 if po.make_filled(sys.argv[2]) else 1)
PY
grep -q '"Nothing was changed, or was it?", which is no text' "$work/stale" ||
  fail "the stale text is not named: $(cat "$work/stale")"

[ $failed = 0 ] && echo "translations' check and tables: every case as wanted"
exit $failed
