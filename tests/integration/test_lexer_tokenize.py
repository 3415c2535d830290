"""The lexer's tokens over a corpus of programs, compared with CPython's tokenize.

The lex_dump driver prints one token a line. For every corpus file, under LF, CR LF and lone
CR line ends, the NEWLINE/INDENT/DEDENT structure (kinds and lines) must be CPython's. A second
comparison walks all tokens: names, keywords, operators and number values must agree, adjacent
string literals must be one token with CPython's value, and an f-string must become a format
string plus an injected `.format(...)` call that, evaluated by CPython in the program's own
namespace, gives the f-string's value.

Intended differences from CPython, handled here: CPython marks blank and comment lines with NL
(not compared) and our lexer may start with one NEWLINE for leading blank lines; tabs advance
to the next multiple of eight for both, but only the tokenize module (not CPython's compiler)
accepts a tab and eight spaces as the same indentation, and so do we.
"""

import ast
import io
import keyword
import os
import subprocess
import tokenize

import pytest

BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DRIVER = os.path.join(BUILD_DIR, "tests", "lex_dump")
CORPUS_DIR = os.path.join(os.path.dirname(__file__), "..", "py", "lexer")
CORPUS = sorted(f for f in os.listdir(CORPUS_DIR) if f.endswith(".py"))
LINE_ENDS = {"lf": b"\n", "crlf": b"\r\n", "cr": b"\r"}

STRUCTURE = {"NEWLINE", "INDENT", "DEDENT"}

OPERATORS = {
    "(": "DEL_PAREN_OPEN", ")": "DEL_PAREN_CLOSE", "[": "DEL_BRACKET_OPEN", "]": "DEL_BRACKET_CLOSE",
    "{": "DEL_BRACE_OPEN", "}": "DEL_BRACE_CLOSE", ",": "DEL_COMMA", ":": "DEL_COLON", ".": "DEL_PERIOD",
    ";": "DEL_SEMICOLON", "=": "DEL_EQUAL", "->": "DEL_MINUS_MORE", "...": "ELLIPSIS", ":=": "OP_ASSIGN",
    "~": "OP_TILDE", "<": "OP_LESS", ">": "OP_MORE", "==": "OP_DBL_EQUAL", "<=": "OP_LESS_EQUAL",
    ">=": "OP_MORE_EQUAL", "!=": "OP_NOT_EQUAL", "|": "OP_PIPE", "^": "OP_CARET", "&": "OP_AMPERSAND",
    "<<": "OP_DBL_LESS", ">>": "OP_DBL_MORE", "+": "OP_PLUS", "-": "OP_MINUS", "*": "OP_STAR", "@": "OP_AT",
    "//": "OP_DBL_SLASH", "/": "OP_SLASH", "%": "OP_PERCENT", "**": "OP_DBL_STAR",
}
for _op in ("|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/", "%", "**"):
    OPERATORS[_op + "="] = "DEL_" + OPERATORS[_op][3:] + "_EQUAL"
OPERATOR_TEXT = {kind: op for op, kind in OPERATORS.items()}


def keyword_kind(name):
    if name == "__debug__":
        return "KW_TRUE"
    if keyword.iskeyword(name):
        return "KW_" + name.upper()
    return "NAME"


def unescape(text):
    """The dump's text back to bytes (it writes \\xNN for the backslash and non-printables)."""
    out = bytearray()
    i = 0
    raw = text.encode("latin-1")
    while i < len(raw):
        if raw[i : i + 2] == b"\\x":
            out.append(int(raw[i + 2 : i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def ours(path):
    out = subprocess.run([DRIVER, path], capture_output=True, text=True, encoding="latin-1", check=True).stdout
    tokens = []
    for line in out.splitlines():
        fields = line.split(" ", 3)
        assert fields[0] != "error", out
        tokens.append((fields[0], int(fields[1]), int(fields[2]), unescape(fields[3])))
    assert tokens and tokens[-1][0] == "END", out
    return tokens


def cpython(source):
    skip = {tokenize.NL, tokenize.COMMENT, tokenize.ENCODING}
    return [t for t in tokenize.tokenize(io.BytesIO(source).readline) if t.type not in skip]


def drop_leading_newlines(tokens):
    while tokens and tokens[0][0] == "NEWLINE":
        tokens = tokens[1:]
    return tokens


def corpus_source(name):
    with open(os.path.join(CORPUS_DIR, name), "rb") as f:
        return f.read()


@pytest.fixture(scope="module", autouse=True)
def driver_built():
    if not os.path.exists(DRIVER):
        pytest.fail("lex_dump is not built: " + DRIVER)


@pytest.mark.parametrize("ending", sorted(LINE_ENDS))
@pytest.mark.parametrize("name", CORPUS)
def test_line_structure_matches_cpython(name, ending, tmp_path):
    source = corpus_source(name)
    path = tmp_path / name
    path.write_bytes(source.replace(b"\n", LINE_ENDS[ending]))
    got = [(k, line) for k, line, _, _ in drop_leading_newlines(ours(str(path))) if k in STRUCTURE]
    want = [(tokenize.tok_name[t.type], t.start[0]) for t in cpython(source) if tokenize.tok_name[t.type] in STRUCTURE]
    assert got == want


def rebuild_format_call(tokens, i):
    """Our STRING at i and its injected `.format(...)`: the Python text of that call, and the
    index after it."""
    text = tokens[i][3].decode("utf-8")
    assert [t[0] for t in tokens[i + 1 : i + 4]] == ["DEL_PERIOD", "NAME", "DEL_PAREN_OPEN"], tokens[i : i + 4]
    parts = [repr(text), ".format("]
    depth = 1
    j = i + 4
    while depth:
        kind, _, _, value = tokens[j]
        if kind in ("NAME", "INTEGER", "FLOAT_OR_IMAG") or kind.startswith("KW_"):
            parts.append(" " + value.decode("utf-8") + " ")
        elif kind == "STRING":
            parts.append(repr(value.decode("utf-8")))
        elif kind == "BYTES":
            parts.append(repr(value))
        else:
            depth += kind in ("DEL_PAREN_OPEN", "DEL_BRACKET_OPEN", "DEL_BRACE_OPEN")
            depth -= kind in ("DEL_PAREN_CLOSE", "DEL_BRACKET_CLOSE", "DEL_BRACE_CLOSE")
            parts.append(OPERATOR_TEXT[kind])
        j += 1
    return "".join(parts), j


def is_fstring(token_text):
    prefix = token_text[: len(token_text) - len(token_text.lstrip("rRbBuUfF"))]
    return "f" in prefix.lower()


@pytest.mark.parametrize("name", CORPUS)
def test_tokens_match_cpython(name, tmp_path):
    source = corpus_source(name)
    path = tmp_path / name
    path.write_bytes(source)
    got = drop_leading_newlines(ours(str(path)))
    want = cpython(source)
    namespace = None
    if any(t.type == tokenize.STRING and is_fstring(t.string) for t in want):
        namespace = {}
        exec(compile(source, name, "exec"), namespace)

    i = 0
    k = 0
    while k < len(want):
        t = want[k]
        kind, line, _, value = got[i]
        where = "%s:%d: ours %s %r, CPython %s" % (name, t.start[0], kind, value, t)
        if t.type == tokenize.STRING:
            group = [t.string]
            while k + 1 < len(want) and want[k + 1].type == tokenize.STRING:
                k += 1
                group.append(want[k].string)
            if any(is_fstring(s) for s in group):
                assert kind == "STRING", where
                call, i = rebuild_format_call(got, i)
                assert eval(call, namespace) == eval(" ".join(group), namespace), where + " " + call
                k += 1
                continue
            literal = ast.literal_eval(" ".join(group))
            if isinstance(literal, bytes):
                assert (kind, value) == ("BYTES", literal), where
            else:
                assert (kind, value) == ("STRING", literal.encode("utf-8")), where
        elif t.type == tokenize.NAME:
            assert (kind, value) == (keyword_kind(t.string), t.string.encode("utf-8")), where
        elif t.type == tokenize.NUMBER:
            number = eval(t.string)
            assert kind == ("INTEGER" if isinstance(number, int) else "FLOAT_OR_IMAG"), where
            assert eval(value) == number, where
        elif t.type == tokenize.OP:
            assert kind == OPERATORS[t.string], where
        elif t.type == tokenize.ENDMARKER:
            assert kind == "END", where
        else:
            assert kind == tokenize.tok_name[t.type], where
        assert line == t.start[0] or kind in STRUCTURE or kind == "END", where
        i += 1
        k += 1
    assert i == len(got)


ERRORS = [
    # (source, our kind at the error, CPython's tokenize error)
    ("if x:\n    a\n  b\n", "DEDENT_MISMATCH", IndentationError),
    ("s = '''open\n", "LONELY_STRING_OPEN", tokenize.TokenError),
    ("s = 'open\nx = 1\n", "LONELY_STRING_OPEN", None),
    ("x = $\n", "INVALID", None),
]


@pytest.mark.parametrize("source,kind,cpython_error", ERRORS)
def test_lexical_errors(source, kind, cpython_error, tmp_path):
    path = tmp_path / "bad.py"
    path.write_text(source)
    assert kind in [t[0] for t in ours(str(path))]
    if cpython_error is not None:
        with pytest.raises(cpython_error):
            cpython(source.encode())
    else:
        assert "ERRORTOKEN" in [tokenize.tok_name[t.type] for t in cpython(source.encode())]
