#!/usr/bin/env python3
"""Checks that the board's library keeps the rules of portable code, then reports its size.

Portable code runs on a microcontroller with no C++ runtime to speak of: no exceptions, no
RTTI (the compiler flags refuse those), no allocating standard containers or `new`, and no
headers of the host. Exceptions and RTTI fail the compile; this script catches the rest: it
checks every include of the portable sources against the headers the board has, and every
symbol the library needs from outside against what the board's runtime provides.
"""
import argparse
import os
import re
import subprocess
import sys

# Standard headers that are freestanding (or header-only and allocation-free) on the board:
# std::array serves tables packed at compile time.
ALLOWED_SYSTEM_HEADERS = {
    "cstdint", "cstddef", "cstring", "cstdarg", "climits", "cmath", "cfloat",
    "type_traits", "initializer_list", "new", "atomic", "limits", "utility", "bit", "array",
    # Only targets that choose setjmp-based non-local return use it; the symbol check below
    # still sees any call the board's library would make.
    "csetjmp",
}

# Symbols that betray the C++ runtime's allocation, exceptions or type information, or the
# C library's heap (portable code allocates from the collected heap or the port heap).
FORBIDDEN_SYMBOLS = [
    (re.compile(r"^_Zn[wa]"), "operator new"),
    (re.compile(r"^_Zd[la]"), "operator delete"),
    (re.compile(r"^__cxa_(throw|allocate_exception|begin_catch|rethrow|bad_)"), "exceptions"),
    (re.compile(r"^__gxx_personality"), "exceptions"),
    (re.compile(r"^_Unwind_"), "exceptions"),
    (re.compile(r"^_ZT[IS]"), "RTTI"),
    (re.compile(r"^_ZSt\d*__throw"), "a throwing standard container"),
    (re.compile(r"^_ZNSt"), "the standard library"),
    (re.compile(r"^(malloc|calloc|realloc|free|_malloc_r|_free_r|_realloc_r)$"), "the C library heap"),
    (re.compile(r"^(printf|puts|fopen|fwrite|fprintf|sprintf|snprintf|vsnprintf|abort|exit)$"),
     "the C library's host services"),
]

# Headers of the libraries the board's operating system and port ship (mbedTLS, the GIF and
# JPEG decoders). Code that includes them is built only where the library is there
# (LUMORADRV_HAS_MBEDTLS, LUMORADRV_HAS_GIFLIB, LUMORADRV_HAS_JPEGLIB); elsewhere the build
# leaves those modules out and the size line names them.
DEPENDENCY_HEADER_PREFIXES = ("psa/", "mbedtls/", "gif_lib.h", "jpeglib.h", "jerror.h")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def check_includes(sources, root):
    problems = []
    search = [root, os.path.join(root, "sim", "include")]
    for path in sources:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for kind, name in INCLUDE_RE.findall(text):
            if kind == "<":
                if name not in ALLOWED_SYSTEM_HEADERS and not name.startswith(DEPENDENCY_HEADER_PREFIXES):
                    problems.append(f"{os.path.relpath(path, root)}: includes host header <{name}>")
                continue
            if name.startswith("genhdr/"):
                continue
            here = os.path.join(os.path.dirname(path), name)
            found = [p for p in [here] + [os.path.join(s, name) for s in search] if os.path.exists(p)]
            if not found:
                problems.append(f"{os.path.relpath(path, root)}: includes unknown header \"{name}\"")
                continue
            real = os.path.realpath(found[0])
            sim_dir = os.path.realpath(os.path.join(root, "sim"))
            os_api = os.path.realpath(os.path.join(root, "sim", "include"))
            if real.startswith(sim_dir + os.sep) and not real.startswith(os_api + os.sep):
                problems.append(f"{os.path.relpath(path, root)}: includes simulator internals \"{name}\"")
    return problems


def check_symbols(nm, library):
    out = subprocess.run([nm, "--undefined-only", "--format=posix", library],
                         check=True, capture_output=True, text=True).stdout
    problems = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        sym = fields[0]
        for pattern, what in FORBIDDEN_SYMBOLS:
            if pattern.search(sym):
                problems.append(f"library needs {sym} ({what})")
                break
    return sorted(set(problems))


def size_line(size_tool, library, left_out):
    out = subprocess.run([size_tool, "-t", library], check=True, capture_output=True, text=True).stdout
    total = [l for l in out.splitlines() if "(TOTALS)" in l]
    text, data, bss = (int(x) for x in total[0].split()[:3])
    line = f"firmware size: text={text} data={data} bss={bss}"
    if left_out:
        line += "; left out: " + ", ".join(left_out)
    return line


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--size", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--source-root", required=True)
    ap.add_argument("--left-out", action="append", default=[],
                    help="a module this build leaves out, with the reason (repeatable)")
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()
    problems = check_includes(args.sources, args.source_root) + check_symbols(args.nm, args.library)
    if problems:
        for p in problems:
            print("portable code check: " + p, file=sys.stderr)
        return 1
    line = size_line(args.size, args.library, args.left_out)
    print(line)
    with open(os.path.join(os.path.dirname(os.path.abspath(args.library)), "firmware-size.txt"), "w") as f:
        f.write(line + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
