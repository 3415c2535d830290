# json both ways on documents whose meaning CPython's json shares: values, nesting, escapes,
# separators, streams, and the errors every reader must give.
import io
import json

values = [
    None, True, False, 0, -7, 123456789012345678901234567890, 2.5, -0.125, "", "plain",
    "quote \" backslash \\ slash / controls \n\r\t", [], {}, [1, [2, [3, []]]],
    {"a": {"b": {"c": [None, True, False]}}}, ["x", 1, 2.0, {"k": "v"}],
]
for v in values:
    text = json.dumps(v)
    back = json.loads(text)
    print(text, back == v, json.dumps(v, separators=(",", ":")))

print(json.dumps((1, 2)), json.dumps({1: [2]}), json.loads(json.dumps({1: 2, "b": [3]})))

docs = [
    '  {"a" : [1, 2.5, -3e2, 1E2, 0.5e-1, true, null], "b": {"c": "d"}}  ',
    '"\\u00e9\\u20ac\\ud83d\\ude00"', '"\\"\\\\\\/\\b\\f\\n\\r\\t"', '[]', '{}', '[[[[[]]]]]',
    '-0', '12345678901234567890', '"caf\u00e9 \u20ac"', '\n\t[1,\r\n2]\n',
]
for d in docs:
    v = json.loads(d)
    # A dict's items sorted: its printed order is its table's, not the order of insertion.
    shown = sorted(v.items()) if isinstance(v, dict) else v
    print(repr(shown), json.loads(d.encode()) == v, json.loads(bytearray(d.encode())) == v)

for bad in ["", " ", "[1", "[1,", '{"a": 1', "tru", "nul", "1 2", "[1] x", '"abc', '"\\u12"', '"\\uZZZZ"',
            "]", "}", "@", "[-]"]:
    try:
        json.loads(bad)
        print("accepted", repr(bad))
    except ValueError:
        print("ValueError", repr(bad))

out = io.StringIO()
json.dump({"k": [1, 2]}, out)
json.dump([None], out, separators=(";", "="))
print(out.getvalue())

print(json.load(io.StringIO('{"first": [1, 2]}')), json.load(io.BytesIO(b' [true] ')))

for bad in [b"x", {1, 2}, object()]:
    try:
        json.dumps(bad)
        print("dumped", type(bad))
    except TypeError:
        print("TypeError", type(bad).__name__)
try:
    json.dumps([1], separators=(",",))
except (ValueError, TypeError) as e:
    print(type(e).__name__)
