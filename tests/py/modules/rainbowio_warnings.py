# rainbowio.colorwheel around the wheel, with positions past the end, negative, fractional and
# not numbers at all; warnings under each filter, and the errors of bad arguments.
import rainbowio
import warnings

for n in [0, 1, 42.5, 84, 85, 127, 169, 170, 255, 256, 256 + 42.5, 1000, 2**40,
          -1, -85, -170, -0.5, -1e-9, -2**40, float("nan"), float("inf"), float("-inf"), True]:
    c = rainbowio.colorwheel(n)
    print(n, hex(c), 0 <= c <= 0xFFFFFF, c == rainbowio.colorwheel(n % 256))
try:
    rainbowio.colorwheel("red")
except TypeError:
    print("TypeError")


class Deprecated(Warning):
    pass


warnings.warn("plain")
warnings.warn("plain")  # shown again: nothing remembers warnings already shown
warnings.warn("future", FutureWarning)
warnings.warn(message="mine", category=Deprecated)
warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.simplefilter("always")
warnings.warn("shown")
warnings.simplefilter("error")
for category in [Warning, FutureWarning, Deprecated]:
    try:
        warnings.warn("as error", category)
    except Warning as e:
        print("raised", type(e).__name__, e.args)
for bad in [lambda: warnings.warn("x", ValueError), lambda: warnings.warn("x", 5),
            lambda: warnings.warn("x", FutureWarning("y")), lambda: warnings.simplefilter("default"),
            lambda: warnings.simplefilter("once"), lambda: warnings.warn(5)]:
    try:
        bad()
    except Exception as e:
        print(type(e).__name__, e.args)
