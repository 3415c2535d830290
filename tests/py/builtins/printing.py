# print with its options, to the console and to other streams.
import io
import sys

print(1, 2, 3)
print(1, 2, 3, sep="-")
print("no newline", end="")
print()
print("a", "b", sep="", end="!\n")
print(1, 2, sep=None, end=None)
print()
print("flushed", flush=True)
buf = io.StringIO()
print("to", "buffer", file=buf)
print("more", file=buf, end="")
print(repr(buf.getvalue()))
print("via sys.stdout", file=sys.stdout)
sys.stdout.write("written\n")
try:
    print(1, color=3)
except TypeError:
    print("TypeError")
