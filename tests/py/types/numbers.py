# Numbers read from text; output matches CPython.

# Text that has no digit before its exponent is no number, whatever the reader takes in.
for s in [".", "-.", "+.", " . ", "e5", ".e5", "E", "_", "-_", "5.", ".5", "1e5", "-1.5e-3", "inf", "-nan"]:
    try:
        print(repr(s), float(s))
    except ValueError:
        print(repr(s), "ValueError")
for s in [".j", "-.j", ".", "j", "-j", "1+.j", "1+j", "2.5j", "e5j"]:
    try:
        print(repr(s), complex(s))
    except ValueError:
        print(repr(s), "ValueError")
