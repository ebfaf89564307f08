#!/usr/bin/env python3
"""GNU ld's own linker-script tests (binutils' ld-scripts, ld-elf, ld-powerpc) run against quarn.

Each test is assembled once, linked by quarn and by GNU ld for the same machine, and passes when
the two agree on the layout (sections' VMA, LMA and size, symbol values, program headers and
what they map) and quarn's output meets the test's own .d expectation as binutils'
run_dump_test reads it. The test inputs are read where they lie; nothing is copied from them.

    gnu_ld_tests.py --quarn build/quarn --tests ../shared/gnu-ld-tests --work /tmp/gt
                    [--expect FILE] [--write-expect FILE] [-j N] [-v] [TEST...]

One line per test: "passed", "FAILED: <first difference>" or "left out: <reason>", then a summary.
With --expect, a test listed as pass that no longer passes is a regression (exit status 1); a
listed test that now passes, or one not listed, is reported so the list can be updated.
"""

import argparse
import concurrent.futures
import fnmatch
import os
import re
import shlex
import shutil
import subprocess
import sys
from dataclasses import dataclass, field

TIMEOUT = 60


@dataclass
class Machine:
    triplet: str      # Debian's binutils prefix
    target: str       # what `#target:` patterns are matched against, as binutils' istarget does
    quarn: str        # quarn's output format
    page: int         # quarn's page size for the format: -z max-page-size of this value is a no-op
    as_flags: tuple = ()


MACHINES = [
    Machine("i686-linux-gnu", "i686-pc-linux-gnu", "elf32i386", 0x1000),
    Machine("x86_64-linux-gnu", "x86_64-pc-linux-gnu", "elf64x86", 0x1000),
    Machine("powerpc-linux-gnu", "powerpc-unknown-linux-gnu", "elf32ppcbe", 0x10000),
    Machine("m68k-linux-gnu", "m68k-unknown-linux-gnu", "elf32m68k", 0x2000),
    Machine("arm-linux-gnueabi", "arm-unknown-linux-gnueabi", "elf32armle", 0x1000),
]

# The machine a directory's tests are meant for first; `#target:` lines may pick another.
DIR_MACHINE = {"ld-scripts": "i686-linux-gnu", "ld-elf": "i686-linux-gnu",
               "ld-powerpc": "powerpc-linux-gnu"}

# binutils' target predicates, answered for the ELF Linux machines above.
PREDICATES = {"is_elf_format": True, "uses_genelf": False, "is_aout_format": False,
              "is_generic": False, "is_xcoff_format": False, "is_pecoff_format": False}

# Tests that binutils drives from its .exp scripts, which are not part of the test data: the
# sources and the script are paired by name here, and only the layout is compared with GNU ld's.
EXP_TESTS = [
    # (directory, name, sources, ld options)
    ("ld-scripts", "align1", ["align.s"], "-T align.t"),
    ("ld-scripts", "alignof", ["alignof.s"], "-T alignof.t"),
    ("ld-scripts", "assert", ["assert.s"], "-T assert.t"),
    ("ld-scripts", "defined", ["defined.s"], "-T defined.t"),
    ("ld-scripts", "extern", ["extern.s"], "-T extern.t"),
    ("ld-scripts", "log2", ["log2.s"], "-T log2.t"),
    ("ld-scripts", "memory", ["script.s"], "-T memory.t"),
    ("ld-scripts", "phdrs", ["phdrs.s"], "-T phdrs.t"),
    ("ld-scripts", "phdrs2", ["phdrs2.s"], "-T phdrs2.t"),
    ("ld-scripts", "script", ["script.s"], "-T script.t"),
    ("ld-scripts", "section-flags-1", ["section-flags-1.s"], "-T section-flags-1.t"),
    ("ld-scripts", "section-flags-2", ["section-flags-2.s"], "-T section-flags-2.t"),
    ("ld-scripts", "sizeof", ["sizeof.s"], "-T sizeof.t"),
    ("ld-scripts", "weak", ["weak1.s", "weak2.s"], "-T weak.t"),
    ("ld-scripts", "cross1", ["cross1.c", "cross2.c"], "-T cross1.t"),
    ("ld-scripts", "cross2", ["cross1.c", "cross3.c"], "-T cross2.t"),
    ("ld-scripts", "cross3", ["cross1.c", "cross3.c"], "-T cross3.t"),
    ("ld-scripts", "cross4", ["cross4.c", "cross3.c"], "-T cross4.t"),
    ("ld-elf", "provide-hidden-1", ["provide-hidden-1.s"], "-T provide-hidden-1.ld"),
    ("ld-elf", "provide-hidden-2", ["provide-hidden-2.s"], "-T provide-hidden-2.ld"),
    ("ld-elf", "sec-to-seg-same-page", ["sec-to-seg1.s", "sec-to-seg2.s"],
     "-T sec-to-seg-script-same-page.t"),
    ("ld-elf", "sec-to-seg-adjoining-pages", ["sec-to-seg1.s", "sec-to-seg2.s"],
     "-T sec-to-seg-script-adjoining-pages.t"),
    ("ld-elf", "sec-to-seg-disjoint-pages", ["sec-to-seg1.s", "sec-to-seg2.s"],
     "-T sec-to-seg-script-disjoint-pages.t"),
]

# quarn's messages that mean the script uses language it does not know (not a wrong result).
LANGUAGE_ERRORS = {65, 66, 67, 68, 69, 78, 100, 104, 105, 107, 140}
# GNU ld's functions and keywords: error 104 naming one of them is language quarn lacks, naming
# anything else it is an unresolved symbol (a wrong result if GNU ld resolves it).
GNU_WORDS = {"ABSOLUTE", "ADDR", "ALIGN", "ALIGNOF", "ASSERT", "BLOCK", "CONSTANT", "DATA_SEGMENT_ALIGN",
             "DATA_SEGMENT_END", "DATA_SEGMENT_RELRO_END", "DEFINED", "LENGTH", "LEN", "l", "LOADADDR",
             "LOG2CEIL", "MAX", "MIN", "NEXT", "ORIGIN", "ORG", "o", "SEGMENT_START", "SIZEOF",
             "SIZEOF_HEADERS", "MAXPAGESIZE", "COMMONPAGESIZE"}
# Linker-created sections GNU ld and quarn may add or leave out without changing the layout.
IGNORED_SECTIONS = {".symtab", ".strtab", ".shstrtab", ".comment"}
IGNORED_PHDRS = {"GNU_STACK", "GNU_PROPERTY"}


class LeftOut(Exception):
    pass


class Failed(Exception):
    pass


@dataclass
class Test:
    dir: str
    name: str
    sources: list                 # (file name, extra assembler flags)
    as_flags: str = ""
    ld: str = ""
    prog: str = ""                # objdump, nm or readelf
    prog_flags: str = ""
    objcopy: str = None
    error: str = None
    warning: str = None
    target: str = None
    notarget: str = None
    xfail: str = None
    dump: str = None              # path of the .d file whose body is the expectation
    options: dict = field(default_factory=dict)

    @property
    def id(self):
        return f"{self.dir}/{self.name}"


def read_options(path):
    """The leading '#name: value' lines of a .d file, as run_dump_test reads them."""
    opts = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.strip()
            m = re.match(r"^#\s*([a-zA-Z0-9_]*)\s*:\s*(.*?)\s*$", line)
            if m:
                opts.append((m.group(1), m.group(2)))
            elif not line.startswith("#"):
                break
    return opts


def load_dump_test(root, d, dfile):
    name = dfile[:-2]
    t = Test(d, name, [], dump=os.path.join(root, d, dfile))
    for key, val in read_options(t.dump):
        if key == "source":
            words = val.split()
            t.sources.append((words[0], " ".join(words[1:])))
        elif key in ("as", "ld", "objcopy_linked_file"):
            attr = {"objcopy_linked_file": "objcopy", "as": "as_flags"}.get(key, key)
            prev = getattr(t, attr) or ""
            setattr(t, attr, (prev + " " + val).strip())
        elif key in ("objdump", "nm", "readelf"):
            t.prog, t.prog_flags = key, val
        elif key in ("error", "warning", "target", "notarget", "xfail"):
            setattr(t, key, val)
        t.options.setdefault(key, val)
    if not t.sources:
        t.sources.append((name + ".s", ""))
    return t


def collect(root):
    tests = []
    for d in sorted(DIR_MACHINE):
        path = os.path.join(root, d)
        if not os.path.isdir(path):
            continue
        for f in sorted(os.listdir(path)):
            if f.endswith(".d"):
                tests.append(load_dump_test(root, d, f))
    for d, name, sources, ld in EXP_TESTS:
        if os.path.isdir(os.path.join(root, d)):
            tests.append(Test(d, name, [(s, "") for s in sources], ld=ld))
    return tests


def target_matches(patterns, m):
    for p in patterns.split():
        b = re.fullmatch(r"\[(\w+)\]", p)
        if b:
            if b.group(1) not in PREDICATES:
                raise LeftOut(f"target predicate {p} unknown here")
            if PREDICATES[b.group(1)]:
                return True
        elif fnmatch.fnmatchcase(m.target, p):
            return True
    return False


def choose_machine(t):
    first = DIR_MACHINE[t.dir]
    order = sorted(MACHINES, key=lambda m: m.triplet != first)
    for m in order:
        if t.target and not target_matches(t.target, m):
            continue
        if t.notarget and target_matches(t.notarget, m):
            continue
        if shutil.which(m.triplet + "-ld") is None:
            continue
        return m
    raise LeftOut(f"no installed machine matches target '{t.target or ''}' notarget '{t.notarget or ''}'")


def parse_num(s):
    return int(s, 0)


def map_ld_options(t, m, testdir):
    """GNU ld's arguments and the same link in quarn's options, both in the work directory."""
    gnu, quarn, notes = [], [], []
    args = shlex.split(t.ld)
    i = 0

    def arg():
        nonlocal i
        i += 1
        if i >= len(args):
            raise LeftOut(f"option {args[i - 1]} without its argument")
        return args[i]

    while i < len(args):
        a = args[i]
        if a == "-T" or (a.startswith("-T") and len(a) > 2
                         and not re.match(r"-T(text|data|bss|ldata|text-segment|rodata-segment)\b", a)):
            script = arg() if a == "-T" else a[2:]
            path = os.path.join(testdir, script)
            gnu += ["-T", path]
            quarn += ["-T", path]
        elif a in ("-e", "-u"):
            v = arg()
            gnu += [a, v]
            quarn += [a, v]
        elif a in ("-Map",) or a.startswith("-Map="):
            v = arg() if a == "-Map" else a[5:]
            gnu += ["-Map", v]
            notes.append("map file not compared")
        elif a == "--no-warn-rwx-segments":
            gnu.append(a)       # only silences a warning of GNU ld's
        elif a == "-z":
            v = arg()
            mm = re.fullmatch(r"(max|common)-page-size=(\S+)", v)
            if mm and parse_num(mm.group(2)) == m.page:
                gnu += ["-z", v]
            else:
                raise LeftOut(f"option -z {v}")
        elif a.startswith("-m") and a[2:].startswith("elf"):
            gnu.append(a)       # the emulation; quarn's format is chosen by -b below
        elif a == "-r":
            gnu.append(a)
            quarn.append(a)
        elif a in ("-defsym", "--defsym") or a.startswith("--defsym="):
            v = arg() if "=" not in a else a.split("=", 1)[1]
            gnu += ["--defsym", v]
            quarn += ["-defsym", v]
        else:
            raise LeftOut(f"option {a.split('=')[0]}")
        i += 1
    return gnu, quarn, notes


def run(cmd, cwd, check_tool=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, errors="replace", timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 124, "", f"{cmd[0]} timed out after {TIMEOUT} s"
    return p.returncode, p.stdout, p.stderr


# --- layout ---------------------------------------------------------------------------------

def layout(m, path, cwd):
    """Sections, symbols and program headers of an ELF file, as the binutils readers see them."""
    tool = m.triplet + "-"
    rc, out, err = run([tool + "objdump", "-h", "-w", path], cwd)
    if rc:
        raise Failed(f"objdump -h cannot read the output: {err.strip()}")
    sections = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 7 and f[0].isdigit():
            sections[f[1]] = (int(f[2], 16), int(f[3], 16), int(f[4], 16))
    rc, out, err = run([tool + "readelf", "-SW", "-sW", "-lW", path], cwd)
    if rc:
        raise Failed(f"readelf cannot read the output: {err.strip()}")
    index = {}
    symbols = {}
    phdrs = []
    mapping = []
    part = None
    for line in out.splitlines():
        if line.startswith("Section Headers:"):
            part = "S"
        elif line.startswith("Symbol table"):
            part = "s"
        elif line.startswith("Program Headers:"):
            part = "l"
        elif "Section to Segment mapping" in line:
            part = "map"
        elif part == "S":
            mm = re.match(r"^\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)", line)
            if mm:
                index[mm.group(1)] = mm.group(2)
        elif part == "s":
            f = line.split()
            if len(f) >= 8 and f[0][:-1].isdigit() and f[3] not in ("SECTION", "FILE"):
                ndx = f[6]
                where = index.get(ndx, ndx) if ndx.isdigit() else ndx
                symbols.setdefault(f[7], []).append((int(f[1], 16), where))
        elif part == "l":
            mm = re.match(r"^\s+([A-Z_0-9a-z+]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)"
                          r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.{3})\s+0x([0-9a-f]+)", line)
            if mm and mm.group(1) not in IGNORED_PHDRS:
                phdrs.append((mm.group(1), int(mm.group(3), 16), int(mm.group(4), 16),
                              int(mm.group(5), 16), int(mm.group(6), 16), mm.group(7).strip()))
        elif part == "map":
            mm = re.match(r"^\s+(\d+)\s*(.*)$", line)
            if mm:
                # readelf lists them in section-header order, which is not part of the layout
                mapping.append(" ".join(sorted(s for s in mm.group(2).split() if s not in IGNORED_SECTIONS)))
    return sections, symbols, phdrs, mapping


def first_layout_difference(m, q, g, cwd):
    qs, qy, qp, qm = layout(m, q, cwd)
    gs, gy, gp, gm = layout(m, g, cwd)
    for name in gs:
        if name in IGNORED_SECTIONS:
            continue
        if name not in qs:
            return f"section {name} missing (GNU ld: VMA {gs[name][1]:#x}, size {gs[name][0]:#x})"
        for what, k in (("size", 0), ("VMA", 1), ("LMA", 2)):
            if qs[name][k] != gs[name][k]:
                return f"section {name}: {what} {qs[name][k]:#x}, GNU ld {gs[name][k]:#x}"
    for name in qs:
        if name not in gs and name not in IGNORED_SECTIONS:
            return f"section {name} (VMA {qs[name][1]:#x}, size {qs[name][0]:#x}) not in GNU ld's output"
    for name in sorted(gy):
        if name not in qy:
            return f"symbol {name} missing (GNU ld: {gy[name][0][0]:#x})"
        qv, gv = sorted(qy[name]), sorted(gy[name])
        if [v for v, _ in qv] != [v for v, _ in gv]:
            return f"symbol {name} = {', '.join(hex(v) for v, _ in qv)}, GNU ld {', '.join(hex(v) for v, _ in gv)}"
        if [w for _, w in qv] != [w for _, w in gv]:
            return f"symbol {name} in {', '.join(w for _, w in qv)}, GNU ld in {', '.join(w for _, w in gv)}"
    for name in sorted(qy):
        if name not in gy:
            return f"symbol {name} = {qy[name][0][0]:#x} not in GNU ld's output"
    if len(qp) != len(gp):
        return (f"{len(qp)} program headers ({', '.join(p[0] for p in qp)}), GNU ld {len(gp)} "
                f"({', '.join(p[0] for p in gp)})")
    names = ("type", "vaddr", "paddr", "filesz", "memsz", "flags")
    for n, (a, b) in enumerate(zip(qp, gp)):
        for k in range(6):
            if a[k] != b[k]:
                va = a[k] if isinstance(a[k], str) else hex(a[k])
                vb = b[k] if isinstance(b[k], str) else hex(b[k])
                return f"program header {n} ({b[0]}): {names[k]} {va}, GNU ld {vb}"
    qm = [x for x in qm if x]
    gm = [x for x in gm if x]
    if qm != gm:
        for a, b in zip(qm + [""] * len(gm), gm + [""] * len(qm)):
            if a != b:
                return f"segment holds '{a}', GNU ld's '{b}'"
    return None


# --- run_dump_test's expectation --------------------------------------------------------------

def tcl_regexp(s):
    """A Tcl regular expression (ARE) as Python's re reads it, for what the .d files use."""
    s = s.replace("[[:space:]]", r"\s").replace("[[:digit:]]", r"\d")
    s = s.replace(r"\m", r"\b").replace(r"\M", r"\b")
    return s


def matches(pattern, line):
    neg = pattern.startswith("!")
    if neg:
        pattern = pattern[1:]
    try:
        ok = re.fullmatch(tcl_regexp(pattern), line) is not None
    except re.error as e:
        raise LeftOut(f"expectation regexp not understood here ({e})")
    return ok != neg


def regexp_diff(output, expected_lines):
    """Expected lines are regexps matched in order; '#...' skips lines, '#pass' ends the match,
    '#?' lines are optional, other '#' lines are comments, blank lines on both sides are ignored.
    Returns the first mismatch or None."""
    out = [l for l in output.splitlines() if l != ""]
    exp = expected_lines
    i = j = 0
    while True:
        # next expected regexp, acting on the directives met on the way
        line_b = None
        skipping = False
        while j < len(exp):
            b = exp[j]
            j += 1
            if b == "" or re.match(r"^#[^0-9]", b):
                if b == "#pass":
                    return None
                if b == "#...":
                    if j >= len(exp):
                        return None
                    b = exp[j]
                    j += 1
                    while i < len(out) and not matches(b, out[i]):
                        i += 1
                    if i >= len(out):
                        return f"no line matches '{b}'"
                    i += 1
                    skipping = True
                    break
                if b.startswith("#?"):
                    if i < len(out) and matches(b[2:], out[i]):
                        i += 1
                continue
            line_b = b
            break
        if skipping:
            continue
        if line_b is None:
            if i < len(out):
                return f"extra line '{out[i]}'"
            return None
        if i >= len(out):
            return f"output ends before '{line_b}'"
        if not matches(line_b, out[i]):
            return f"line '{out[i]}' does not match '{line_b}'"
        i += 1


def expected_body(path):
    # the whole file: its option lines are comments to the matcher
    with open(path, errors="replace") as f:
        return f.read().splitlines()


def dump(t, m, path, cwd):
    tool = m.triplet + "-"
    target = path
    if t.objcopy:
        target = path + ".copy"
        rc, _, err = run([tool + "objcopy"] + shlex.split(t.objcopy) + [path, target], cwd)
        if rc:
            raise Failed(f"objcopy {t.objcopy}: {err.strip()}")
    rc, out, err = run([tool + t.prog] + shlex.split(t.prog_flags) + [target], cwd)
    if rc:
        raise Failed(f"{t.prog} {t.prog_flags}: {err.strip()}")
    return out


# --- one test --------------------------------------------------------------------------------

def script_line(testdir, msg):
    """The script line a message of quarn's names, to show the construct."""
    mm = re.search(r"(\S+) line (\d+):", msg)
    if not mm:
        return ""
    try:
        with open(os.path.join(testdir, mm.group(1)), errors="replace") as f:
            lines = f.read().splitlines()
        n = int(mm.group(2)) - 1
        text = " ".join(lines[n].split())
    except (OSError, IndexError):
        return ""
    # quarn stops at the first statement of an OVERLAY, not at the keyword
    before = " ".join(lines[max(0, n - 8):n])
    inside = before.rfind("OVERLAY") > before.rfind("}") if "OVERLAY" in before else False
    return f' at "{text[:70]}"' + (" in OVERLAY" if inside else "")


def quarn_message(err):
    """The first message of quarn's, and whether it is about language quarn lacks."""
    for line in err.splitlines():
        mm = re.match(r"^(Error|Fatal error|Warning) (\d+): (.*)$", line)
        if mm:
            text = re.sub(r"\S*/([^/\s]+) line", r"\1 line", mm.group(3))
            number = int(mm.group(2))
            language = number in LANGUAGE_ERRORS
            if number == 104:
                name = re.search(r"<([^>]*)>", text)
                language = name is not None and name.group(1) in GNU_WORDS
            return f"{mm.group(1).lower()} {number}: {text}", language
    first = err.strip().splitlines()[0] if err.strip() else "no message"
    return first, False


def run_test(t, root, work, quarn):
    testdir = os.path.join(root, t.dir)
    m = choose_machine(t)
    gnu_args, quarn_args, notes = map_ld_options(t, m, testdir)
    cwd = os.path.join(work, t.dir, t.name)
    shutil.rmtree(cwd, ignore_errors=True)
    os.makedirs(os.path.join(cwd, "tmpdir"))
    objs = []
    for src, flags in t.sources:
        obj = "tmpdir/" + os.path.splitext(os.path.basename(src))[0] + ".o"
        if obj in objs:
            obj = obj[:-2] + str(len(objs)) + ".o"
        spath = os.path.join(testdir, src)
        if src.endswith(".c"):
            cmd = [m.triplet + "-gcc", "-c", "-O", "-fno-pic", "-fno-pie",
                   "-fno-asynchronous-unwind-tables", "-o", obj, spath]
        else:
            cmd = ([m.triplet + "-as"] + list(m.as_flags) + shlex.split(t.as_flags)
                   + shlex.split(flags) + ["-o", obj, spath])
        if shutil.which(cmd[0]) is None:
            raise LeftOut(f"{cmd[0]} is not installed")
        rc, _, err = run(cmd, cwd)
        if rc:
            raise LeftOut(f"{src} does not assemble for {m.triplet}: {err.strip().splitlines()[-1]}")
        objs.append(obj)

    grc, _, gerr = run([m.triplet + "-ld", "-L", testdir, "-o", "gnu.out"] + gnu_args + objs, cwd)
    qrc, _, qerr = run([quarn, "-b", m.quarn, "-L", testdir, "-o", "quarn.out"] + quarn_args + objs, cwd)
    msg, language = quarn_message(qerr)

    # Refusing is right only for the reason GNU ld has: a refusal for language quarn does not
    # know counts only where GNU ld's reason is a syntax error too.
    if t.error is not None:
        if qrc == 0:
            raise Failed("quarn links it; GNU ld refuses it")
        if language and "syntax error" not in t.error:
            raise LeftOut(f"construct quarn lacks: {msg}{script_line(testdir, msg)}")
        return f"refused as GNU ld refuses it; quarn: {msg}"
    if grc != 0:
        if qrc != 0:
            if language:
                raise LeftOut(f"construct quarn lacks: {msg}{script_line(testdir, msg)}")
            return f"refused by both linkers; quarn: {msg}"
        raise Failed(f"GNU ld refuses it ({gerr.strip().splitlines()[0] if gerr.strip() else grc}), quarn links it")
    if qrc != 0:
        if language:
            raise LeftOut(f"construct quarn lacks: {msg}{script_line(testdir, msg)}")
        raise Failed(f"quarn: {msg}")
    diff = first_layout_difference(m, os.path.join(cwd, "quarn.out"), os.path.join(cwd, "gnu.out"), cwd)
    if diff:
        if language:
            raise LeftOut(f"construct quarn lacks: {msg}{script_line(testdir, msg)} ({diff})")
        raise Failed(diff)
    if t.prog:
        body = expected_body(t.dump)
        gdiff = regexp_diff(dump(t, m, os.path.join(cwd, "gnu.out"), cwd), body)
        if gdiff is None:
            qdiff = regexp_diff(dump(t, m, os.path.join(cwd, "quarn.out"), cwd), body)
            if qdiff:
                raise Failed(f"{t.prog} {t.prog_flags}: {qdiff}")
        else:
            notes.append(f"GNU ld's own output misses the expectation on {m.triplet}")
    elif t.dump is None:
        notes.append("layout only")
    return "; ".join(notes)


# Tests whose difference quarn keeps on purpose: a failure of theirs counts as left out, with the
# reason. Inside an output section, quarn takes a number assigned to `.` or to a symbol as an
# address; GNU ld takes it as an offset from the section's start.
BY_DESIGN = {
    "ld-scripts/assign-loc": "`. = number` in an output section is an address in quarn, an offset in GNU ld",
    "ld-scripts/pr18963": "`. = number` in an output section is an address in quarn, an offset in GNU ld",
    "ld-scripts/sizeof": "`. = number` in an output section is an address in quarn, an offset in GNU ld",
    "ld-scripts/defined2": "a number assigned to a symbol in an output section is an absolute address in quarn, "
                           "an offset in the section in GNU ld",
}


def outcome(t, root, work, quarn):
    try:
        return "pass", run_test(t, root, work, quarn)
    except LeftOut as e:
        return "out", str(e)
    except Failed as e:
        if t.id in BY_DESIGN:
            return "out", f"{BY_DESIGN[t.id]} ({e})"
        return "fail", str(e)
    except Exception as e:      # a fault of this runner's, shown with the test it hit
        return "fail", f"runner error: {type(e).__name__}: {e}"


# GNU ld's words, the more specific first, to name the construct a script line uses.
CONSTRUCTS = ["SORT_BY_NAME", "SORT_BY_ALIGNMENT", "SORT_BY_INIT_PRIORITY", "SORT_NONE", "SORT",
              "EXCLUDE_FILE", "INPUT_SECTION_FLAGS", "REGION_ALIAS", "INCLUDE", "OVERLAY",
              "NOCROSSREFS_TO", "NOCROSSREFS", "PROVIDE_HIDDEN", "HIDDEN", "EXTERN", "ALIGN_WITH_INPUT",
              "ALIGNOF", "LOG2CEIL", "SEGMENT_START", "CONSTANT", "DEFINED", "ABSOLUTE", "ASSERT",
              "TYPE", "ASCIZ", "SQUAD", "QUAD", "LONG", "SHORT", "BYTE", "ADDR", "ALIGN"]


def construct_name(reason):
    """What a 'construct quarn lacks' reason is about, for the summary."""
    line = re.search(r' at "(.*)"', reason)
    text = line.group(1) if line else ""
    if re.search(r'" in OVERLAY', reason):
        return "OVERLAY"
    number = re.search(r"lacks: \w+ (\d+)", reason)
    for word in CONSTRUCTS:
        if re.search(rf"\b{word}\b", text):
            if word == "ALIGN" and re.search(r":\s*ALIGN", text):
                return "output section ALIGN(n)"
            if word in ("ALIGN", "ADDR") and number and number.group(1) == "105":
                return f"{word}() where quarn allows no function call"
            return word
    if re.search(r"([-+*/&|]|<<|>>)=", text):
        return "compound assignment"
    if re.search(r"\[[^]]*\]", text):
        return "[...] in section patterns"
    if text.rstrip().endswith(","):
        return "',' between MEMORY entries"
    if "~~" in text:
        return "repeated unary operator"
    name = re.search(r"<([^>]*)>", reason)
    if name and "/" in name.group(1):
        return "input file without a section list"
    return f"error {number.group(1) if number else '?'}"


# --- the list of expected results ---------------------------------------------------------------

def read_expect(path):
    expect = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].rstrip() if line.lstrip().startswith("#") else line.rstrip()
            if not line:
                continue
            words = line.split(None, 2)
            expect[words[0]] = (words[1], words[2] if len(words) > 2 else "")
    return expect


def listed_reason(status, reason):
    """A reason as the list keeps it: what happened, without the test's script text."""
    if status == "out" and reason.startswith("construct quarn lacks"):
        return "construct quarn lacks: " + construct_name(reason)
    if status == "out" and reason.split(" (")[0] in BY_DESIGN.values():
        return reason.split(" (")[0]
    return re.sub(r' at "[^"]*"', "", reason)


def write_expect(path, results):
    with open(path, "w") as f:
        f.write("# GNU ld's linker-script tests and how quarn does on each (tests/tools/gnu_ld_tests.py).\n"
                "# <test> <pass|fail|out> <reason>. A test listed as pass must pass; rewrite the list\n"
                "# with --write-expect when tests start to pass.\n")
        for tid, (status, reason) in sorted(results.items()):
            f.write(f"{tid} {status}" + (f" {listed_reason(status, reason)}" if status != "pass" else "") + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quarn", required=True)
    ap.add_argument("--tests", required=True, help="the directory holding ld-scripts, ld-elf, ld-powerpc")
    ap.add_argument("--work", required=True, help="scratch directory")
    ap.add_argument("--expect", help="list of expected results; a listed pass that fails is an error")
    ap.add_argument("--write-expect", help="write the results as a new list")
    ap.add_argument("-j", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("-v", action="store_true", help="print the notes of passed tests")
    ap.add_argument("only", nargs="*", help="run only these tests (dir/name)")
    a = ap.parse_args()
    root, quarn = os.path.abspath(a.tests), os.path.abspath(a.quarn)
    work = os.path.abspath(a.work)
    tests = [t for t in collect(root) if not a.only or t.id in a.only or t.name in a.only]
    os.makedirs(work, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.j)) as pool:
        res = list(pool.map(lambda t: outcome(t, root, work, quarn), tests))
    results = {t.id: r for t, r in zip(tests, res)}
    word = {"pass": "passed", "fail": "FAILED", "out": "left out"}
    for t in tests:
        status, reason = results[t.id]
        text = reason if (status != "pass" or a.v) else ""
        print(f"{t.id}: {word[status]}" + (f": {text}" if text else ""))

    counts = {s: sum(1 for r in res if r[0] == s) for s in word}
    print(f"\n{len(tests)} tests: {counts['pass']} passed, {counts['fail']} failed, {counts['out']} left out")
    reasons = {}
    for status, reason in res:
        if status == "out":
            key = reason
            if reason.startswith("construct quarn lacks"):
                key = "construct quarn lacks: " + construct_name(reason)
            if reason.split(" (")[0] in BY_DESIGN.values():
                key = reason.split(" (")[0]
            key = re.sub(r"^(option \S+).*", r"\1", key)
            key = re.sub(r"^(\S+) does not assemble.*", "source does not assemble", key)
            reasons[key] = reasons.get(key, 0) + 1
    for key, n in sorted(reasons.items(), key=lambda kv: -kv[1]):
        print(f"  left out {n:3d}: {key}")

    if a.write_expect:
        write_expect(a.write_expect, results)
    rc = 0
    if a.expect:
        expect = read_expect(a.expect)
        for t in tests:
            status = results[t.id][0]
            want = expect.get(t.id)
            if want is None:
                print(f"NOTE: {t.id} is not in {os.path.basename(a.expect)} ({word[status]})")
            elif want[0] == "pass" and status != "pass":
                print(f"REGRESSION: {t.id} is listed as passing: {word[status]}: {results[t.id][1]}")
                rc = 1
            elif want[0] != "pass" and status == "pass":
                print(f"NOTE: {t.id} now passes; it is listed as '{want[0]}': update the list")
    return rc


if __name__ == "__main__":
    sys.exit(main())
