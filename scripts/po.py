#!/usr/bin/env python3
"""The translations: the template, the tables compiled into the programs, and their check.

  scripts/po.py template   po/strip-user-ids.pot from the English texts in src/ and launcher/
  scripts/po.py update     the template, then each po/<lang>.po merged with it (msgmerge)
  scripts/po.py tables     src/catalogs.cc, the launcher's words and po/filled.md (every text filled
                           as a player sees it, for a reviewer) from po/*.po
  scripts/po.py check [DIR...]
                           each PO file (of po/, or of DIR) checked by msgfmt --check and by the
                           rules below; with no DIR, the committed template and tables must also
                           be what the texts and the PO files make

A translation must keep its English text's placeholders ("{}", or "{0}", "{1}"... to order them
otherwise), every text in double quotes, the programs' names, ".bak" and the environment's names,
the punctuation with which it begins and ends (the code joins the pieces of a message with it),
and stay on one line. A text that a PO file leaves untranslated is shown in English; `tables`
says which.
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PO_DIR = os.path.join(ROOT, "po")
TEMPLATE = os.path.join(PO_DIR, "strip-user-ids.pot")
TABLES = os.path.join(ROOT, "src", "catalogs.cc")
FILLED = os.path.join(PO_DIR, "filled.md")
LAUNCHER = os.path.join(ROOT, "launcher", "launcher.sh")

# Words a translation keeps as they are, wherever its English text has them.
KEPT_WORDS = ["strip-user-ids-undo", "strip-user-ids", ".bak", "USERPROFILE", "XDG_CONFIG_HOME",
              "HOME", "README", "Steam"]

PLACEHOLDER = re.compile(r"\{(\d*)\}")


class Entry:
    def __init__(self):
        self.msgid = None
        self.plural = None
        self.strs = {}
        self.fuzzy = False
        self.context = None
        self.line = 0
        self.files = []


def unquote(text, where):
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise SystemExit(f"{where}: not a quoted string: {text}")
    out, i, body = [], 0, text[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r", "a": "\a", "b": "\b",
               "f": "\f", "v": "\v"}
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in escapes:
                raise SystemExit(f"{where}: an escape that this reader doesn't know: {text}")
            out.append(escapes[body[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_po(path):
    """The entries of a PO file, its header's fields first as the entry with msgid ""."""
    entries, entry, field = [], Entry(), None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")

    def finish():
        nonlocal entry
        if entry.msgid is not None:
            entries.append(entry)
        entry = Entry()

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        where = f"{path}:{number}"
        if not line:
            finish()
            field = None
            continue
        if line.startswith("#~"):
            continue  # obsolete
        if line.startswith("#"):
            if entry.msgid is not None:
                finish()
            if line.startswith("#,") and "fuzzy" in line[2:].replace(",", " ").split():
                entry.fuzzy = True
            if line.startswith("#:"):
                entry.files += line[2:].split()
            continue
        keyword, _, rest = line.partition(" ")
        if line.startswith('"'):
            if field is None:
                raise SystemExit(f"{where}: a string without a keyword")
            kind, index = field
            value = unquote(line, where)
            if kind == "msgid":
                entry.msgid += value
            elif kind == "msgid_plural":
                entry.plural += value
            elif kind == "msgctxt":
                entry.context += value
            else:
                entry.strs[index] += value
            continue
        if keyword == "msgctxt":
            if entry.msgid is not None:
                finish()
            entry.context = unquote(rest, where)
            field = ("msgctxt", None)
        elif keyword == "msgid":
            if entry.msgid is not None:
                finish()
            entry.msgid = unquote(rest, where)
            entry.line = number
            field = ("msgid", None)
        elif keyword == "msgid_plural":
            entry.plural = unquote(rest, where)
            field = ("msgid_plural", None)
        elif keyword == "msgstr":
            entry.strs[0] = unquote(rest, where)
            field = ("msgstr", 0)
        elif re.fullmatch(r"msgstr\[\d+\]", keyword):
            index = int(keyword[7:-1])
            entry.strs[index] = unquote(rest, where)
            field = ("msgstr", index)
        else:
            raise SystemExit(f"{where}: a line this reader doesn't know: {raw}")
    finish()
    for e in entries:
        if e.context is not None:
            raise SystemExit(f"{path}:{e.line}: msgctxt: the programs look texts up by their "
                             "English alone")
    return entries


def header_field(entries, name):
    for e in entries:
        if e.msgid == "":
            for line in e.strs.get(0, "").split("\n"):
                key, _, value = line.partition(":")
                if key.strip() == name:
                    return value.strip()
    return None


# The plural forms' expression (C's syntax over n), read into a tree and written out again, fully
# parenthesised: no text of a PO file reaches the generated code but numbers and operators.
TOKEN = re.compile(r"\s*(?:(\d+)|(n)|(\|\||&&|==|!=|<=|>=|[-+*/%<>!?:()]))")


def parse_plural(text, where):
    tokens, pos = [], 0
    text = text.strip().rstrip(";")
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                break
            raise SystemExit(f"{where}: plural expression: unexpected '{text[pos:]}'")
        tokens.append(m.group(1) or m.group(2) or m.group(3))
        pos = m.end()
    tokens.append(None)
    at = [0]

    def peek():
        return tokens[at[0]]

    def take(expected=None):
        t = tokens[at[0]]
        if expected is not None and t != expected:
            raise SystemExit(f"{where}: plural expression: expected '{expected}', got '{t}'")
        at[0] += 1
        return t

    def binary(operators, below):
        def level():
            left = below()
            while peek() in operators:
                op = take()
                right = below()
                if op in ("/", "%") and divisor_can_be_zero(right):
                    raise SystemExit(f"{where}: plural expression: a divisor that can be 0: "
                                     f"{plural_cpp(right)}")
                left = ("bin", op, left, right)
            return left
        return level

    def primary():
        t = take()
        if t == "n":
            return ("n",)
        if t is not None and t.isdigit():
            if int(t) > 0xFFFFFFFF:
                raise SystemExit(f"{where}: plural expression: {t} does not fit an unsigned long "
                                 "of 32 bits (Windows)")
            return ("num", int(t))
        if t == "(":
            inner = ternary()
            take(")")
            return inner
        if t == "!":
            return ("not", primary())
        raise SystemExit(f"{where}: plural expression: unexpected '{t}'")

    mul = binary({"*", "/", "%"}, primary)
    add = binary({"+", "-"}, mul)
    rel = binary({"<", ">", "<=", ">="}, add)
    eq = binary({"==", "!="}, rel)
    conj = binary({"&&"}, eq)
    disj = binary({"||"}, conj)

    def ternary():
        condition = disj()
        if peek() == "?":
            take("?")
            yes = ternary()
            take(":")
            no = ternary()
            return ("if", condition, yes, no)
        return condition

    tree = ternary()
    if peek() is not None:
        raise SystemExit(f"{where}: plural expression: unexpected '{peek()}'")
    return tree


def plural_cpp(tree):
    kind = tree[0]
    if kind == "n":
        return "n"
    if kind == "num":
        return f"{tree[1]}UL"
    if kind == "not":
        return f"!({plural_cpp(tree[1])})"
    if kind == "bin":
        return f"({plural_cpp(tree[2])} {tree[1]} {plural_cpp(tree[3])})"
    return f"({plural_cpp(tree[1])} ? {plural_cpp(tree[2])} : {plural_cpp(tree[3])})"


# The generated code computes the expression as C++ does over `unsigned long n`: each number is an
# unsigned long (its UL suffix), a comparison, ! and && and || give an int 0 or 1, and an operator
# whose operands are an int and an unsigned long computes in unsigned long, which wraps: 64 bits on
# Linux and macOS, 32 on Windows. (n-2)%7 is 1 at n=1 with 64 bits, 3 with 32.
WIDTHS = (64, 32)


def plural_is_unsigned(tree):
    """Whether the C++ type of `tree` is unsigned long (else int)."""
    kind = tree[0]
    if kind in ("n", "num"):
        return True
    if kind == "not":
        return False
    if kind == "if":
        return plural_is_unsigned(tree[2]) or plural_is_unsigned(tree[3])
    if tree[1] in ("<", ">", "<=", ">=", "==", "!=", "&&", "||"):
        return False
    return plural_is_unsigned(tree[2]) or plural_is_unsigned(tree[3])


def plural_value(tree, n, bits=64):
    """The value of `tree` for `n` as the generated C++ computes it with an unsigned long of
    `bits` bits: an int as a Python int, an unsigned long in 0 .. 2**bits - 1."""
    mask = (1 << bits) - 1
    kind = tree[0]
    if kind == "n":
        return n & mask
    if kind == "num":
        return tree[1]
    if kind == "not":
        return int(not plural_value(tree[1], n, bits))
    if kind == "if":
        chosen = tree[2] if plural_value(tree[1], n, bits) else tree[3]
        value = plural_value(chosen, n, bits)
        return value & mask if plural_is_unsigned(tree) else value
    op = tree[1]
    if op == "&&":
        return int(bool(plural_value(tree[2], n, bits)) and bool(plural_value(tree[3], n, bits)))
    if op == "||":
        return int(bool(plural_value(tree[2], n, bits)) or bool(plural_value(tree[3], n, bits)))
    a, b = plural_value(tree[2], n, bits), plural_value(tree[3], n, bits)
    unsigned = plural_is_unsigned(tree[2]) or plural_is_unsigned(tree[3])
    if unsigned:
        a, b = a & mask, b & mask
    if op in ("/", "%"):
        # Truncated toward 0, as C++ divides; a divisor is never 0 (divisor_can_be_zero).
        quotient = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
        value = quotient if op == "/" else a - b * quotient
    else:
        value = {"*": lambda: a * b, "+": lambda: a + b, "-": lambda: a - b,
                 "<": lambda: int(a < b), ">": lambda: int(a > b), "<=": lambda: int(a <= b),
                 ">=": lambda: int(a >= b), "==": lambda: int(a == b),
                 "!=": lambda: int(a != b)}[op]()
    if op in ("<", ">", "<=", ">=", "==", "!="):
        return value
    return value & mask if unsigned else value


def plural_form(tree, n, bits):
    """The form that the generated code returns for `n`: static_cast<std::size_t>, 64 bits on
    every platform the programs are built for, of the expression's value."""
    return plural_value(tree, n, bits) & ((1 << 64) - 1)


def mentions_n(tree):
    return tree[0] == "n" or any(isinstance(part, tuple) and mentions_n(part) for part in tree[1:])


def divisor_can_be_zero(tree):
    """Whether the divisor `tree` can be 0 for some n: any divisor that depends on n counts as one
    that can, and a constant one is computed at each width."""
    return mentions_n(tree) or any(plural_value(tree, 0, bits) == 0 for bits in WIDTHS)


def plural_forms(entries, path):
    text = header_field(entries, "Plural-Forms")
    if not text:
        raise SystemExit(f"{path}: no Plural-Forms in its header")
    m = re.fullmatch(r"\s*nplurals\s*=\s*(\d+)\s*;\s*plural\s*=(.*)", text)
    if not m:
        raise SystemExit(f"{path}: Plural-Forms: not 'nplurals=N; plural=EXPR;': {text}")
    count = int(m.group(1))
    tree = parse_plural(m.group(2), f"{path}: Plural-Forms")
    if not 1 <= count <= 3:
        raise SystemExit(f"{path}: Plural-Forms: the programs hold 1 to 3 forms, not {count}")
    for n in range(0, 1001):
        forms = [plural_form(tree, n, bits) for bits in WIDTHS]
        for form, bits in zip(forms, WIDTHS):
            if form >= count:
                raise SystemExit(f"{path}: Plural-Forms: form {form} for {n} with a {bits}-bit "
                                 f"unsigned long, past nplurals={count}")
        if forms[0] != forms[1]:
            raise SystemExit(f"{path}: Plural-Forms: form {forms[0]} for {n} on Linux and macOS "
                             f"but {forms[1]} on Windows, whose unsigned long has 32 bits")
    return count, tree


def po_files(folder=PO_DIR):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if name.endswith(".po"))


def language_of(path):
    return os.path.basename(path)[:-3]


# The template.

def make_template(out):
    sources = sorted(os.path.join("src", name) for name in os.listdir(os.path.join(ROOT, "src"))
                     if name.endswith((".cc", ".h")) and name != "catalogs.cc")
    common = ["xgettext", "--from-code=UTF-8", "--no-wrap", "--add-comments=TRANSLATORS:",
              "--package-name=strip-user-ids",
              "--add-location=file", "--sort-by-file"]
    with tempfile.TemporaryDirectory() as scratch:
        cpp = os.path.join(scratch, "cpp.pot")
        shell = os.path.join(scratch, "shell.pot")
        subprocess.run(common + ["--language=C++", "--keyword=N_", "--keyword=translated:1",
                                 "--keyword=counted:1,2", "--keyword=said:1",
                                 "--keyword=said_counted:1,2", "-o", cpp] + sources, cwd=ROOT, check=True)
        subprocess.run(common + ["--language=Shell", "--keyword=say", "-o", shell,
                                 os.path.relpath(LAUNCHER, ROOT)], cwd=ROOT, check=True)
        joined = os.path.join(scratch, "joined.pot")
        parts = [p for p in (cpp, shell) if os.path.exists(p)]
        subprocess.run(["msgcat", "--no-wrap", "--use-first", "-o", joined] + parts, check=True)
        with open(joined, encoding="utf-8") as f:
            text = f.read()
    text = re.sub(r"\A(#[^\n]*\n)*?#\n", "# The English texts of strip-user-ids, from which each po/<lang>.po is made: made by\n"
                  "# scripts/po.py template; do not edit.\n#\n", text, count=1)
    # No date: the template is made again by CI and compared with the committed one.
    text = re.sub(r'"POT-Creation-Date: [^"]*"\n', "", text)
    text = text.replace('"Content-Type: text/plain; charset=CHARSET\\n"',
                        '"Content-Type: text/plain; charset=UTF-8\\n"')
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


# The tables.

def cpp_string(text):
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20 or ord(c) == 0x7f:
            out.append(f"\\{ord(c):03o}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def english_entries(template=TEMPLATE):
    entries = [e for e in read_po(template) if e.msgid != ""]
    return sorted(entries, key=lambda e: e.msgid.encode("utf-8"))


def make_tables(out, launcher_in, launcher_out, folder=PO_DIR, template=TEMPLATE, say=print):
    english = english_entries(template)
    lines = ["// The translations of the program's texts, one table a language, in the order of",
             "// english_texts. Generated by scripts/po.py from po/*.po: do not edit; edit the PO",
             "// files and run scripts/po.py tables.",
             "// clang-format off", "", '#include "catalogs.h"', "", "namespace {", "",
             "constexpr english_text english[] = {"]
    for e in english:
        lines.append(f"    {{{cpp_string(e.msgid)}, {cpp_string(e.plural or '')}}},")
    lines += ["};", ""]
    languages = []
    launcher_words = {}
    for path in po_files(folder):
        language = language_of(path)
        entries = read_po(path)
        count, tree = plural_forms(entries, path)
        found = {e.msgid: e for e in entries if e.msgid != "" and not e.fuzzy}
        ident = language.replace("-", "_")
        lines.append(f"std::size_t {ident}_form([[maybe_unused]] unsigned long n) {{")
        lines.append(f"  return static_cast<std::size_t>({plural_cpp(tree)});")
        lines.append("}")
        lines.append(f"constexpr translation {ident}_texts[] = {{")
        missing = []
        for e in english:
            t = found.get(e.msgid)
            forms = []
            if t is not None:
                wanted = count if e.plural else 1
                forms = [t.strs.get(i, "") for i in range(wanted)]
                if any(not f for f in forms):
                    forms = []
            if not forms:
                missing.append(e.msgid)
            cells = ", ".join(cpp_string(f) for f in forms) if forms else '""'
            lines.append(f"    {{{cells}}},")
            if e.msgid in launcher_texts(launcher_in) and forms:
                launcher_words.setdefault(language, {})[e.msgid] = forms[0]
        lines += ["};", ""]
        languages.append(ident)
        if missing:
            say(f"{os.path.relpath(path, ROOT)}: {len(missing)} of {len(english)} texts "
                "untranslated, shown in English: " + "; ".join(f'"{m}"' for m in missing),
                file=sys.stderr)
    if languages:
        lines.append("constexpr catalog tables[] = {")
        for path, ident in zip(po_files(folder), languages):
            lines.append(f'    {{"{language_of(path)}", {ident}_form, {ident}_texts}},')
        lines.append("};")
    lines += ["", "}  // namespace", "",
              "const std::span<const english_text> english_texts = english;",
              "const std::span<const catalog> catalogs" + (" = tables;" if languages else ";"),
              ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    write_launcher(launcher_in, launcher_out, launcher_words)


# The launcher's words, in a block of the launcher between two marker lines.
BLOCK_BEGIN = "# The launcher's words in each language: made by scripts/po.py tables from po/*.po."
BLOCK_END = "# (End of the words.)"


def launcher_texts(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return set(m.group(1) for m in re.finditer(r"\bsay '([^']*)'", text))


def shell_quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


def write_launcher(path_in, path_out, words):
    with open(path_in, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.index(BLOCK_BEGIN), text.index(BLOCK_END)
    block = [BLOCK_BEGIN, "words() {", "  case $1 in"]
    for language in sorted(words):
        block.append(f"    {language.split('_')[0]})")
        block.append("      case $2 in")
        block.append("        '') printf known; return ;;")
        for english in sorted(words[language]):
            block.append(f"        {shell_quoted(english)}) printf '%s' "
                         f"{shell_quoted(words[language][english])}; return ;;")
        block.append("      esac ;;")
    block += ["  esac", "  printf '%s' \"$2\"", "}"]
    text = text[:begin] + "\n".join(block) + "\n" + text[end:]
    with open(path_out, "w", encoding="utf-8") as f:
        f.write(text)


# The table of the texts filled as a player sees them, po/filled.md: for each language the
# report of each kind of run, every message with real-looking paths, the launcher's lines and the
# counts in each plural form, put together as the programs put them (messages.cc, report.cc,
# launcher/launcher.sh), for a reviewer who reads a language whole. The terminal test compares
# each language's first run with what the program prints.

HOME = "/home/ann"
SAVES = HOME + "/.config/StardewValley/Saves"
FLATPAK = HOME + "/.var/app/com.valvesoftware.Steam/config/StardewValley/Saves"
PROTON = (HOME + "/.local/share/Steam/steamapps/compatdata/413150/pfx/drive_c/users/steamuser/"
          "AppData/Roaming/StardewValley/Saves")
FARM = SAVES + "/Ann_123456789/Ann_123456789"
FARM2 = SAVES + "/Bob_987654321/Bob_987654321"
BACKUP = FARM + ".bak"
MARK = FARM + ".strip-user-ids.bak.bak"
COPY = FARM + ".strip-user-ids-4242.bak.bak"
LIBRARIES = HOME + "/.local/share/Steam/steamapps/libraryfolders.vdf"
DOWNLOAD = HOME + "/Downloads/strip-user-ids-linux-x86_64"
COUNTS = (0, 1, 2, 5, 21)


class Words:
    """The texts of one language as the programs look them up (translate.cc): a form left empty
    or a fuzzy entry is shown in English. Notes each English text it is asked for."""

    def __init__(self, path=None, template=TEMPLATE):
        self.used = set()
        self.known = {e.msgid for e in english_entries(template)}
        self.unknown = set()  # texts that the scenes name and the template lacks
        self.texts, self.count, self.tree = {}, 2, None
        if path is None:
            return
        entries = read_po(path)
        self.count, self.tree = plural_forms(entries, path)
        for e in entries:
            if e.msgid == "" or e.fuzzy:
                continue
            forms = [e.strs.get(i, "") for i in range(self.count if e.plural else 1)]
            if all(forms):
                self.texts[e.msgid] = forms

    def t(self, text):
        self.used.add(text)
        if text not in self.known:
            self.unknown.add(text)
        return self.texts.get(text, [text])[0]

    def c(self, one, more, n):
        self.used.add(one)
        if one not in self.known:
            self.unknown.add(one)
        if one not in self.texts or self.tree is None:
            return one if n == 1 else more
        return self.texts[one][plural_value(self.tree, n)]

    def said(self, text, *values):
        return fill(self.t(text), values)

    def counted(self, one, more, n, *values):
        return fill(self.c(one, more, n), (str(n),) + values)


def fill(pattern, values):
    """`pattern` with each "{}" the next of `values`, each "{N}" the Nth (translate.cc)."""
    out, at = [], [0]

    def value(m):
        if m.group(1) == "":
            at[0] += 1
            which = at[0] - 1
        else:
            which = int(m.group(1))
        return values[which] if which < len(values) else ""
    return re.sub(r"\{(\d{0,2})\}", value, pattern)


def q(path):
    return "'" + path.replace("'", "'\\''") + "'"


class Lines:
    """What the programs say in one language, put together as they put it."""

    def __init__(self, words, way="strip"):
        self.w, self.way = words, way

    def program(self):
        return "strip-user-ids-undo" if self.way == "undo" else "strip-user-ids"

    def message(self, text):
        return f"{self.program()}: {text}"

    def reason(self, what, meaning=None):
        w = self.w
        return w.t(what) + (w.t("; ") + w.t(meaning) if meaning else "")

    def failure(self, op, why, path=None, save=None, backup=None, mark=None, in_backup=False):
        """A failure that ends the run (describe of run_failure): `save` names the save as it
        was (the backup's path after the save's own, or the save after another file's), or,
        with `in_backup`, the backup that holds its original."""
        w = self.w
        no_folder = why == "no such folder"
        line = self.message(w.t(op) + ": " + (w.t(why) if no_folder else why))
        if path:
            line += ": " + q(path)
        if no_folder:
            line += w.t("; the game has saved no farm here yet, or keeps its saves elsewhere "
                        "(see the README)")
        if in_backup:
            line += w.said("; its original is in {}", q(backup))
        elif save and path == save and op in ("back up", "replace backup"):
            line += w.said(" to {}", q(backup))
        elif save and path == save:
            pass
        elif save:
            line += w.said("; the save is as it was: {}", q(save))
        if mark:
            line += w.said("; the mark stays: {}", q(mark))
        return line

    OTHER = {"backup": "; its backup, kept as it is: {}", "other_save": "; the other save: {}",
             "mark": "; the mark: {}", "backup_path": "; its backup: {}",
             "shared_file": "; that file: {}", "folder": "; its folder: {}"}

    def left(self, step, why, save=FARM, role=None, other=None, other_save=None, mark=None):
        w = self.w
        line = self.message(w.t(step)) + w.t(", save left as it was: ") + why + ": " + q(save)
        if other:
            line += w.said(self.OTHER[role or "backup"], q(other))
        if other_save:
            line += w.said("; the other save: {}", q(other_save))
        if mark:
            line += w.said("; the mark: {}", q(mark))
        return line

    def counts(self, emptied=0, user_ids=0, done=0, no_user_id=0, left=0, unlisted=0):
        """The classes of a folder's or a run's saves that are not 0 (counts_line, report.cc)."""
        w = self.w
        parts = []
        if self.way == "undo":
            if emptied:
                parts.append(w.counted("put back: {} save", "put back: {} saves", emptied))
            if done:
                parts.append(w.counted("needed nothing: {} save", "needed nothing: {} saves", done))
        else:
            if emptied:
                parts.append(w.counted("user IDs emptied: {} save", "user IDs emptied: {} saves",
                                       emptied) +
                             w.counted(" ({} user ID)", " ({} user IDs)", user_ids))
            if done:
                parts.append(w.counted("done already: {} save", "done already: {} saves", done))
            if no_user_id:
                parts.append(w.counted("held no user ID: {} save", "held no user ID: {} saves",
                                       no_user_id))
        if left:
            parts.append(w.counted("left as it was: {} save", "left as they were: {} saves", left))
        if unlisted:
            parts.append(w.counted("folders not listed: {} folder", "folders not listed: {} folders",
                                   unlisted))
        if not parts:
            return w.t("no save in it nor in any folder below it")
        return w.t(" · ").join(parts)

    def folder(self, folder, **counts):
        """A folder's two lines."""
        return [fill(self.w.c("Saves folder: {}", "Saves folders: {}", 1), (q(folder),)), "  " + self.counts(**counts)]

    def not_done(self, folder, why):
        """The two lines of a folder not worked on."""
        return [fill(self.w.c("Saves folder: {}", "Saves folders: {}", 1), (q(folder),)), "  " + self.w.said("not done: {}", why)]

    def report(self, folders, not_done=(), errors_shown=True, game_files=()):
        """The report of a run that reached its end: each folder's lines, as (path, counts), then
        those of the folders `not_done`, as (path, why), in that order here; then the closing
        lines (closing_lines, report.cc)."""
        w = self.w
        lines, total = [], {}
        for folder, counts in folders:
            lines += self.folder(folder, **counts)
            for key, n in counts.items():
                total[key] = total.get(key, 0) + n
        for folder, why in not_done:
            lines += self.not_done(folder, why)
        if len(folders) + len(not_done) > 1:
            lines.append(w.said("In all: {}", self.counts(**total)))
        if sum(total.values()) == 0 and not not_done:
            lines.append(w.t("Usually the game has saved no farm for this user yet, or it keeps its "
                             "saves elsewhere (see \"Where it looks\" in the README)."))
            return lines
        if self.way == "strip" and game_files:
            if len(game_files) > 3:
                lines.append(w.counted(
                    "The game's {} copy (SaveGameInfo, *_old) keeps user IDs; so do shared folders.",
                    "The game's {} copies (SaveGameInfo, *_old) keep user IDs; so do shared "
                    "folders.", len(game_files)))
            else:
                lines.append(w.said("The game's copies keep user IDs: {}; so do shared folders.",
                                    w.t(", ").join(q(f) for f in sorted(game_files))))
        if self.way == "strip" and total.get("emptied", 0) + total.get("done", 0) > 0:
            lines.append(w.t("Each original stays by its save as <save>.bak; "
                             "strip-user-ids-undo restores it."))
            lines.append(w.t("If Steam asks, keep this computer's files: the cloud's copy still "
                             "has user IDs."))
        if total.get("left", 0) + total.get("unlisted", 0):
            lines.append(w.t("The lines above say why each save was left.") if errors_shown else
                         w.t("Its messages on the standard error say why each save was left."))
        if not_done:
            lines.append(w.counted(
                "{} folder was not done: run again once what its line says is over or mended.",
                "{} folders were not done: run again once what their lines say is over or "
                "mended.", len(not_done)))
        return lines

    def after_failure(self, handled, cause="failure", errors_shown=True):
        w = self.w
        if handled == 0:
            line = "Nothing was changed."
        elif self.way == "undo":
            line = ("Nothing was put back from that point on; the saves handled before it are put "
                    "back.")
        else:
            line = ("Nothing was changed from that point on; the saves handled before it are done, "
                    "their originals in their backups.")
        if cause == "game_running":
            return w.t(line)
        if cause == "no_folder":
            return w.said("{} There is nothing to mend: the game makes its saves folder when it "
                          "first saves a farm.", w.t(line))
        if cause == "another_run":
            return w.said("{} Wait until the other run has ended, then run again.", w.t(line))
        if not errors_shown:
            return w.said("{} Mend what its message on the standard error says, then run again.",
                          w.t(line))
        return w.said("{} Mend what the line above says, then run again.", w.t(line))


def filled_scenes(w, template=TEMPLATE):
    """The scenes of one language: (title, [lines]), each line a text as the player sees it."""
    strip, undo = Lines(w), Lines(w, "undo")
    t = w.t
    another_run = strip.reason("another run of strip-user-ids is working on this folder")
    library_gone = strip.reason("its Steam library is not there (an SD card taken out, a drive "
                                "not mounted?)")
    scenes = [
        ("The report of a first run",
         strip.report([(SAVES, dict(emptied=2, user_ids=3, no_user_id=1))])),
        ("The report of a second run", strip.report([(SAVES, dict(done=2, no_user_id=1))])),
        ("The undo, one save played on since", [
            undo.left("undo", undo.reason("it changed since its backup was made",
                                          "nothing was put back; its backup holds the save of "
                                          "before that run"), FARM2, other=FARM2 + ".bak")] +
         undo.report([(SAVES, dict(emptied=1, done=1, left=1))], errors_shown=False)),
        ("Nothing found", strip.report([(SAVES, {})])),
        ("No save held a user ID", strip.report([(SAVES, dict(no_user_id=2))])),
        ("The game's own copies keep their user IDs",
         strip.report([(SAVES, dict(emptied=2, user_ids=2))],
                      game_files=["Ann_123456789/Ann_123456789_old",
                                  "Ann_123456789/SaveGameInfo"]) +
         strip.report([(SAVES, dict(emptied=2, user_ids=2))],
                      game_files=["Ann_123456789_old", "Bob_987654321_old", "SaveGameInfo",
                                  "SaveGameInfo_old"])[2:3]),
        ("One save left", [
            strip.left("read", strip.reason("it is compressed", "its user IDs can't be reached "
                                            "until it is unpacked"), FARM2)] +
         strip.report([(SAVES, dict(emptied=1, user_ids=2, left=1))])),
        ("Every save left", [
            strip.left("open for writing", t("Permission denied"), FARM)] +
         strip.report([(SAVES, dict(left=1))])),
        ("A long list, at its start", [
            w.counted("Working on {} save…", "Working on {} saves…", n) for n in (101, 102, 105,
                                                                                  121)]),
        ("Two folders",
         strip.report([(SAVES, dict(emptied=2, user_ids=3)),
                       (FLATPAK, dict(emptied=1, user_ids=1, no_user_id=1))])),
        ("The undo of two folders",
         [undo.left("undo", undo.reason("it changed since its backup was made",
                                        "nothing was put back; its backup holds the save of "
                                        "before that run"), FARM2, other=FARM2 + ".bak")] +
         undo.report([(SAVES, dict(emptied=2)), (FLATPAK, dict(done=1, left=1))])),
        ("A folder that another run holds",
         (lambda lines: lines[:2] + [strip.failure("lock", another_run, PROTON)] + lines[2:])(
             strip.report([(SAVES, dict(emptied=2, user_ids=2))],
                          not_done=[(PROTON, another_run)]))),
        ("Every folder held by another run",
         [strip.failure("lock", another_run, SAVES)] + strip.not_done(SAVES, another_run) +
         [strip.after_failure(0, "another_run")]),
        ("A folder below that can't be listed, and a library not there",
         [strip.message(t("list a folder") + t(", its saves left as they were: ") +
                        t("Permission denied") + ": " + q(SAVES + "/Bob_987654321"))] +
         strip.folder(SAVES, emptied=1, user_ids=1, unlisted=1) +
         [strip.failure("list the saves folder", library_gone, PROTON)] +
         strip.report([], not_done=[(PROTON, library_gone)])[:2] +
         strip.report([(SAVES, dict(emptied=1, user_ids=1, unlisted=1))],
                      not_done=[(PROTON, library_gone)])[4:]),
        ("Nothing found in two folders", strip.report([(SAVES, {}), (PROTON, {})])),
        ("No saves folder at all", [
            strip.message(t("find the saves") + ": " + t("none of the folders where the game "
                                                         "keeps saves is there") +
                          t("; looked in:"))] + ["  " + q(f) for f in (SAVES, FLATPAK, PROTON)] +
         [t("Usually the game has saved no farm for this user yet, or it keeps its saves "
            "elsewhere (see \"Where it looks\" in the README)."),
          strip.after_failure(0, "no_folder")]),
        ("A failure that ends a run", [
            strip.failure("list the saves folder", "no such folder", SAVES),
            strip.after_failure(0, "no_folder")]),
        ("The game is running", [
            strip.message(w.said("the game is running (process {}): close it, then run again",
                                 "4242")),
            strip.after_failure(0, "game_running")]),
        ("A failure after some saves were done", [
            strip.failure("write", t("No space left on device"), FARM2, backup=FARM2 + ".bak",
                          mark=FARM2 + ".strip-user-ids.bak.bak", in_backup=True),
            strip.after_failure(1)]),
        ("A failure, its message on the standard error elsewhere", [
            strip.failure("list the saves folder", t("Input/output error"), SAVES),
            strip.after_failure(0, errors_shown=False)]),
        ("An undo's failure after some saves were put back", [
            undo.failure("read", t("Input/output error"), FARM2, save=FARM2, backup=FARM2 + ".bak"),
            undo.after_failure(1)]),
    ]
    counts = []
    for n in COUNTS:
        counts.append(strip.counts(n, n, n, n, n, n))
        counts.append(undo.counts(n, 0, n, 0, n))
    scenes.append(("Every count for " + ", ".join(map(str, COUNTS)), counts))

    def reason(what, meaning=None):
        return strip.reason(what, meaning)
    both_ways_then = ("its backup holds the original of the save as it was then: to keep the save "
                      "as it is now, remove the mark (the next run then replaces that backup with "
                      "it); to go back to that original, copy the backup over the save and remove "
                      "the mark")
    close_game = "close the game and run again"
    close_program = "close that program, then run again"
    both_ways = ("its backup holds its original: to keep the save as it is now, remove the mark "
                 "(the next run then replaces that backup with it); to go back to the original, "
                 "copy the backup over the save and remove the mark")
    messages = [
        strip.message(t("look for the game's processes") + ": " + t("Permission denied")),
        strip.message(w.said("the game is running (process {}): close it, then run again",
                             "4242")),
        strip.message(w.said("can't tell where the saves are: USERPROFILE is not set, "
                             "XDG_CONFIG_HOME {}, HOME {}", t("is not set"), t("is empty"))),
        strip.message(w.said("can't tell where the saves are: USERPROFILE is not set, "
                             "XDG_CONFIG_HOME {}, HOME {}", t("is not set"),
                             t("is not an absolute path"))),
        strip.message(t("can't tell where the saves are: USERPROFILE is not set")),
        strip.failure("list the saves folder", t("Permission denied"), SAVES),
        strip.failure("list the saves folder", reason("it is a file, not a folder"), SAVES),
        strip.failure("lock", reason("another run of strip-user-ids is working on this folder"),
                      SAVES),
        strip.failure("lock", reason("another run of strip-user-ids is working on a folder that "
                                     "holds this one"), SAVES),
        strip.failure("list a folder", t("Permission denied"), SAVES + "/Ann_123456789"),
        strip.message(t("read Steam's library list") + ": " +
                      reason("it is not a list of Steam libraries",
                             "only the library of that Steam's own folder was looked in") +
                      ": " + q(LIBRARIES)),
        strip.message(t("read Steam's library list") + ": " + t("Permission denied") + ": " +
                      q(LIBRARIES)),
        strip.message(t("follow a link") + t(", its saves left as they were: ") +
                      w.said("it leads outside the saves folder, to {}",
                             q(HOME + "/Dropbox/Stardew/Cloud_Farm")) + ": " +
                      q(SAVES + "/Cloud_Farm") +
                      t("; to have them handled, move the farm folder into the saves folder and, "
                        "if another program needs it where it was, link from there to it (see "
                        "the README)")),
        strip.message(t("remove") + ": " + t("Permission denied") + ": " + q(COPY)),
        strip.left("open for writing", t("Read-only file system")),
        strip.left("open for writing", reason("it is no longer a regular file")),
        strip.left("open for writing", reason("another program holds it open (a sync or backup "
                                              "tool, an editor, Steam)", close_program)),
        strip.left("open for writing", reason("it is read-only", "make it writable, then run "
                                              "again")),
        strip.left("back up", reason("you have no right to create files in its folder"),
                   role="folder", other=SAVES + "/Ann_123456789"),
        strip.left("open for writing", reason("another run of strip-user-ids is working on it")),
        strip.left("lock", reason("another program or another run of strip-user-ids has locked "
                                  "it", close_program)),
        strip.left("mark", reason("what is at its mark's path is no mark of this program's",
                                  "move it away and run again"), role="mark", other=MARK),
        strip.left("back up", reason("its backup is not a regular file"), role="backup_path",
                   other=BACKUP),
        strip.left("back up", reason("another program has its backup open"), role="backup_path",
                   other=BACKUP),
        strip.left("back up", reason("its backup path leads to the save itself"),
                   SAVES + "/Ann_123456789/ANN_123456789", role="backup_path",
                   other=SAVES + "/Ann_123456789/ANN_123456789.bak"),
        strip.left("back up", reason("its backup path is another save"), FARM,
                   role="other_save", other=FARM + ".BAK"),
        strip.left("back up", reason("its backup path leads to the same file as another save's",
                                     "that file is kept as it is: move it, with the save whose "
                                     "original it holds, to a folder of their own and run "
                                     "again"), FARM, role="shared_file", other=BACKUP,
                   other_save=SAVES + "/Ann_123456789/ANN_123456789"),
        strip.left("back up", reason("it is what a write from its backup leaves when it stops "
                                     "before its end, and its mark is gone",
                                     "its backup holds its original: to go back to it, copy the "
                                     "backup over the save"), other=BACKUP),
        strip.left("back up", reason("its backup path leads to a file of yours whose name differs "
                                     "in letter case only", "that file is kept as it is: move it "
                                     "away and run again"), role="shared_file",
                   other=FARM + ".BAK"),
        strip.left("back up", reason("its backup's name would be too long for the folder")),
        strip.left("rewrite", reason("another program changed it while it was copied, and the "
                                     "copy was removed", close_game)),
        strip.left("rewrite", reason("another program changed it after its backup was made",
                                     close_game), other=BACKUP),
        strip.left("replace backup", reason("its backup path is a folder",
                                            "move it away and run again"), other=BACKUP),
        strip.left("replace backup", reason("its backup is read-only"), other=BACKUP),
        strip.left("write", reason("another program has it mapped into memory", close_program),
                   other=BACKUP),
        strip.left("write", reason("another program wrote to it or replaced it while it was "
                                   "rewritten", both_ways), other=BACKUP, mark=MARK),
        strip.left("write", reason("another program waited to open it while it was rewritten for "
                                   "longer than the system lets it wait, and may have written to "
                                   "it since: it may hold that program's bytes mixed with the "
                                   "rewrite's", "its backup holds its original: close the game, "
                                   "copy the backup over the save, remove the mark and run "
                                   "again"), other=BACKUP, mark=MARK),
        strip.left("finish rewrite", reason("it changed after a run stopped while writing it",
                                            both_ways_then), other=BACKUP, mark=MARK),
        undo.left("finish undo", reason("it changed after a run stopped while writing it",
                                        both_ways_then), other=BACKUP, mark=MARK),
        strip.message(t("finish rewrite") + ": " +
                      t("the save is another file than the one that a run stopped while writing, "
                        "and that its mark was made for: the mark was removed, and the save, "
                        "newer, is handled as one played on: backed up anew, in place of the older "
                        "original") +
                      ": " + q(FARM)),
        undo.message(t("finish undo") + ": " +
                     t("the save is another file than the one that a run stopped while writing, "
                       "and that its mark was made for: the mark was removed; its backup holds an "
                       "older original, and the save, newer, is handled as one played on") +
                     ": " + q(FARM)),
        strip.failure("back up", t("No space left on device"), FARM, save=FARM, backup=BACKUP),
        strip.failure("back up", reason("the copy is not as long as the save"), FARM, save=FARM,
                      backup=BACKUP),
        strip.failure("flush", t("Input/output error"), BACKUP, save=FARM),
        strip.failure("mark", t("No space left on device"), MARK, save=FARM),
        strip.failure("flush", t("Input/output error"), FARM, backup=BACKUP, mark=MARK,
                      in_backup=True),
        strip.message(t("close") + t(", save done: ") + t("Input/output error") + ": " + q(FARM) +
                      w.said("; its original is in {}", q(BACKUP))),
        undo.message(t("close") + t(", save done: ") + t("Input/output error") + ": " + q(FARM)),
        strip.message(t("out of memory")),
        strip.message(t("unexpected failure")),
    ]
    scenes.append(("Messages", messages))
    errors = []
    # The system errors in the program's words: the texts of errno_texts, in its order.
    with open(os.path.join(ROOT, "src", "messages.cc"), encoding="utf-8") as f:
        for text in re.findall(r'\{std::errc::\w+, N_\("([^"]*)"\)\}', f.read()):
            errors.append(strip.left("open for writing", t(text)))
    scenes.append(("The system's errors, as a save left", errors))
    program = q(DOWNLOAD + "/strip-user-ids")
    terminals = ("konsole, kgx, ptyxis, gnome-terminal, xfce4-terminal, mate-terminal, tilix, "
                 "terminator, qterminal, lxterminal, kitty, alacritty, foot, wezterm, "
                 "x-terminal-emulator, xterm")
    launcher = [
        "strip-user-ids: " + w.said("the program is not beside this launcher: {}; download it "
                                    "again and unpack the whole download into one folder",
                                    program),
        "strip-user-ids: " + w.said("the program beside this launcher cannot be run in this "
                                    "folder, which does not let programs run (a noexec mount): "
                                    "{}; move the folder into your home folder and start it "
                                    "there", q("/media/ann/USB/strip-user-ids-linux-x86_64/"
                                               "strip-user-ids")),
        "strip-user-ids: " + w.said("the program beside this launcher has lost its permission "
                                    "to run: {0}; unpack the download again, or make both "
                                    "programs runnable with: chmod +x {1}", program,
                                    program + " " + q(DOWNLOAD + "/strip-user-ids-undo")),
        "",
        t("Press Enter to finish."),
        "strip-user-ids: " + w.said("No terminal program was found (looked for {0}): nothing was "
                                    "changed. Open a terminal and run {1} there.", terminals,
                                    program),
        t("Press Enter to close this window."),
    ]
    scenes.append(("The launcher's lines, and the Windows console's last", launcher))
    # The places that the help names for a home without Steam's library lists: the native game's,
    # the Flatpak's, and the Proton prefix in each Steam's own library.
    proton = "/steamapps/compatdata/413150/pfx/drive_c/users/steamuser/AppData/Roaming/" \
        "StardewValley/Saves"
    steams = [HOME + "/.local/share/Steam", HOME + "/.steam/steam",
              HOME + "/.steam/debian-installation",
              HOME + "/.var/app/com.valvesoftware.Steam/.local/share/Steam"]
    places = t(", ").join(q(f) for f in [SAVES, FLATPAK] + [steam + proton for steam in steams])
    scenes.append(("--help", [
        t("Empties the user IDs that Stardew Valley records in your saves, and changes nothing "
          "else in them."),
        fill(w.c("Saves folder: {}", "Saves folders: {}", 6), (places,)),
        t("Each original stays by its save as <save>.bak; strip-user-ids-undo restores it."),
        t("It takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
          "README.")]))
    scenes.append(("strip-user-ids-undo --help", [
        t("Puts back the originals that strip-user-ids kept beside your saves as <save>.bak, "
          "where a save is still what strip-user-ids made of it."),
        fill(w.c("Saves folder: {}", "Saves folders: {}", 6), (places,)),
        t("To empty the user IDs again, run strip-user-ids."),
        t("It takes no arguments; to choose another saves folder, see \"Where it looks\" in the "
          "README.")]))
    scenes.append(("An argument refused, in a terminal and dropped on the Windows program", [
        strip.message(t("takes no arguments; to choose another saves folder, see \"Where it "
                        "looks\" in the README") + ": " + q("--yes")),
        strip.message(t("takes no arguments: drop nothing on it; double-click it (to choose "
                        "another saves folder, see \"Where it looks\" in the README)") + ": " +
                      q("C:\\Users\\Ann\\AppData\\Roaming\\StardewValley\\Saves\\"
                        "Ann_123456789"))]))
    return scenes


def filled_table(folder=PO_DIR, template=TEMPLATE, unknown=None):
    english = english_entries(template)
    out = ["# The texts as a player sees them",
           "",
           "Made by `scripts/po.py tables` from `po/*.po` (do not edit; CI checks that it is what "
           "the PO files make). For a reviewer who reads a language whole: for each language, the "
           "report of each kind of run, every message with the paths a player on Linux sees, the "
           "launcher's lines and each count in the language's plural forms, put together as the "
           "programs put them; the lines of standard error and of standard output in the order in "
           "which a terminal shows them. A text that a PO file leaves untranslated is in English. "
           "These translations await a native speaker's review.",
           ""]
    for language, path in [("en", None)] + [(language_of(p), p) for p in po_files(folder)]:
        w = Words(path, template)
        out += [f"## {language}", ""]
        for title, lines in filled_scenes(w, template):
            out += [f"### {title}", "", "```text"] + lines + ["```", ""]
        if unknown is not None:
            unknown |= w.unknown
        rest = [e for e in english if e.msgid not in w.used]
        if rest:
            out += ["### Other texts", "", "```text"]
            for e in rest:
                values = [q(FARM)] * 9
                out.append(fill(w.c(e.msgid, e.plural, 2), ["2"] + values) if e.plural else
                           fill(w.t(e.msgid), values))
            out += ["```", ""]
    return "\n".join(out)


def make_filled(out, folder=PO_DIR, template=TEMPLATE, say=print):
    """Writes the table; returns whether its scenes name only texts that the template has (each
    text that it lacks, which a scene would show in English, is said)."""
    unknown = set()
    with open(out, "w", encoding="utf-8") as f:
        f.write(filled_table(folder, template, unknown))
    for text in sorted(unknown):
        say(f'scripts/po.py: a scene of po/filled.md names "{text}", which is no text of the '
            "programs': put the text that the code now says in filled_scenes", file=sys.stderr)
    return not unknown


# The check.

def placeholder_fault(english, text):
    wanted = len(PLACEHOLDER.findall(english))
    found = PLACEHOLDER.findall(text)
    stray = re.sub(PLACEHOLDER, "", text)
    if "{" in stray or "}" in stray:
        return "a brace that is no placeholder"
    if all(f == "" for f in found):
        if len(found) != wanted:
            return f"{len(found)} placeholders where the English has {wanted}"
        return None
    if any(f == "" for f in found):
        return "numbered and unnumbered placeholders mixed"
    if sorted(int(f) for f in found) != list(range(wanted)):
        return f"placeholders {{{'}, {'.join(found)}}} where the English has {wanted}, {{0}} on"
    return None


# The separators that a translation may put where the code joins the parts of a message or a list
# (", " and "; " in English): a language's own comma and semicolon. The colons of the form
# "program: what failed: why: 'path'" stay ASCII in every language.
JOINTS = [", ", "; ", "、", "，", "；"]
EDGE = "[;,:. 。、，；]*"


def edge(text, at_start):
    """The punctuation and spaces at the start or the end of `text`, a joint written "J"."""
    m = re.match("^" + EDGE, text) if at_start else re.search(EDGE + "$", text)
    found = m.group(0)
    for joint in sorted(JOINTS, key=len, reverse=True):
        found = found.replace(joint, "J")
    return found


def joint_faults(english, text):
    """A text that is only placeholders and separators ("; ", "{}, {}, {}.") is a joint: each
    separator of its translation is one of JOINTS, a space or nothing; a full stop only at its
    end."""
    if re.sub(PLACEHOLDER, "", english).strip(" ,;.") != "":
        return []
    pieces = re.split(PLACEHOLDER, text)[::2]
    faults = []
    for i, piece in enumerate(pieces):
        last = i == len(pieces) - 1
        if last and piece[-1:] in (".", "。"):
            piece = piece[:-1]
        if piece not in JOINTS + ["", " "]:
            faults.append(f"the joint '{piece}' is none of the separators "
                          + ", ".join(f"'{j}'" for j in JOINTS))
    return faults


def faults_of(english, text):
    faults = []
    fault = placeholder_fault(english, text)
    if fault:
        faults.append(fault)
    faults += joint_faults(english, text)
    for quoted in re.findall(r'"[^"]*"', english):
        if quoted not in text:
            faults.append(f"{quoted} not kept as it is")
    for word in KEPT_WORDS:
        if english.count(word) > text.count(word):
            faults.append(f"'{word}' not kept as it is")
    if "\n" in text or "\r" in text or "\t" in text:
        faults.append("not one line")
    if edge(english, True) != edge(text, True):
        faults.append(f"begins with '{edge(text, True)}' where the English begins with "
                      f"'{edge(english, True)}'")
    # The joints with which the code puts a message together must stay; a sentence's full stop
    # may be the language's own.
    english_end, text_end = edge(english, False), edge(text, False)
    if english_end.endswith(".") != (text_end.endswith(".") or text_end.endswith("。")) or \
            english_end.rstrip(".") != text_end.rstrip(".。"):
        faults.append(f"ends with '{text_end}' where the English ends with '{english_end}'")
    return faults


def check_files(folder, template):
    english = {e.msgid: e for e in english_entries(template)}
    failed = False
    for path in po_files(folder):
        result = subprocess.run(["msgfmt", "--check", "-o", os.devnull, path],
                                capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stderr.strip(), file=sys.stderr)
            failed = True
        entries = read_po(path)
        plural_forms(entries, path)
        for e in entries:
            if e.msgid == "" or e.fuzzy:
                continue
            if e.msgid not in english:
                continue  # msgmerge keeps it as obsolete; the tables leave it out
            # Every form of a text with a count says the count: Russian's first form is that of
            # 21 too.
            source = e.plural or e.msgid
            for index, text in sorted(e.strs.items()):
                if not text:
                    continue
                for fault in faults_of(source, text):
                    print(f"{os.path.relpath(path, ROOT)}:{e.line}: \"{e.msgid}\": {fault}",
                          file=sys.stderr)
                    failed = True
    return failed


def same_file(a, b):
    with open(a, encoding="utf-8") as f, open(b, encoding="utf-8") as g:
        return f.read() == g.read()


def main(argv):
    if len(argv) < 2 or argv[1] not in ("template", "update", "tables", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    if command in ("template", "update"):
        make_template(TEMPLATE)
        if command == "update":
            for path in po_files():
                subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-wrap",
                                "--no-fuzzy-matching", path, TEMPLATE], check=True)
        return 0
    if command == "tables":
        make_tables(TABLES, LAUNCHER, LAUNCHER)
        make_filled(FILLED)
        return 0
    folders = argv[2:] or [PO_DIR]
    failed = False
    for folder in folders:
        template = os.path.join(folder, "strip-user-ids.pot")
        failed |= check_files(folder, template if os.path.exists(template) else TEMPLATE)
    if not argv[2:]:
        with tempfile.TemporaryDirectory() as scratch:
            pot = os.path.join(scratch, "template.pot")
            make_template(pot)
            if not same_file(pot, TEMPLATE):
                print("po/strip-user-ids.pot is not what the English texts make: run "
                      "scripts/po.py update", file=sys.stderr)
                failed = True
            tables = os.path.join(scratch, "catalogs.cc")
            launcher = os.path.join(scratch, "launcher.sh")
            make_tables(tables, LAUNCHER, launcher, say=lambda *a, **k: None)
            if not same_file(tables, TABLES) or not same_file(launcher, LAUNCHER):
                print("src/catalogs.cc or launcher/launcher.sh is not what po/*.po makes: run "
                      "scripts/po.py tables", file=sys.stderr)
                failed = True
            filled = os.path.join(scratch, "filled.md")
            failed |= not make_filled(filled)
            if not os.path.exists(FILLED) or not same_file(filled, FILLED):
                print("po/filled.md is not what po/*.po makes: run scripts/po.py tables",
                      file=sys.stderr)
                failed = True
    if not failed:
        print("translations checked: " + ", ".join(language_of(p) for f in folders
                                                   for p in po_files(f)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
