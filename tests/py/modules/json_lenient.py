# The reader's leniencies, its messages, and load() over objects that only offer readinto.
import io
import json

cases = [
    "[1 2]", '{"a" 1 "b" 2}', '{"a": 1]', '[1, 2}', "{1: 2}", '{"x": {"y": 3}}', "[1,,,2]",
    ',,7', '"\\q"', '{[1]: 2}', '{"a"}', "-", "1.2.3", '"\\u00g0"',
]
for text in cases:
    try:
        print(repr(text), "->", repr(json.loads(text)))
    except ValueError as e:
        print(repr(text), "->", type(e).__name__, e)

print(json.dumps({"\u00e9": "\u20ac"}), json.dumps("\b\f\x01"))
try:
    json.dumps(b"x")
except TypeError as e:
    print("TypeError", e)


class Chunks:
    # readinto in pieces of at most `step` bytes; None once when `stall` is reached.
    def __init__(self, data, step, stall=-1):
        self.data, self.pos, self.step, self.stall = data, 0, step, stall

    def readinto(self, buf):
        if self.pos == self.stall:
            self.stall = -1
            return None
        n = min(len(buf), self.step, len(self.data) - self.pos)
        buf[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


doc = b'{"long": "' + b"x" * 150 + b'", "n": [1, 2, 3]} rest'
for step in (1, 7, 64, 1000):
    v = json.load(Chunks(doc, step))
    print(step, len(v["long"]), v["n"])
try:
    json.load(Chunks(doc, 10, stall=20))
except OSError as e:
    print("OSError", e.errno)

f = io.BytesIO(b'[1, 2] [3]')
print(json.load(f), f.read())
try:
    json.load(12)
except AttributeError:
    print("AttributeError")
try:
    json.dump(1, 12)
except OSError as e:
    print("OSError", e)
