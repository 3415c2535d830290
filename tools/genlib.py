"""Pieces shared by the build-time generators."""
import os


def c_string(text):
    """A C string literal for the bytes of text; anything unprintable becomes an octal escape."""
    out = ['"']
    for c in text:
        ch = chr(c)
        if 0x20 <= c < 0x7F and ch not in '"\\?':
            out.append(ch)
        else:
            out.append("\\%03o" % c)
    out.append('"')
    return "".join(out)


def write_if_changed(path, content):
    """Writes path only when its content changes, so that the build does not redo what depends on it."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)
