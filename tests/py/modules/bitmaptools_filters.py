# bitmaptools and bitmapfilter: module contents, enums and weight classes, the argument checks
# and their messages, short and failing streams, and the worked examples whose answers are
# known by hand. Pixel results at large are checked against a host reference elsewhere.
import array
import io

import bitmapfilter
import bitmaptools
import displayio

print([k for k in dir(bitmaptools) if not k.startswith("__")])
print([k for k in dir(bitmapfilter) if not k.startswith("__")])
print(bitmaptools.BlendMode.Screen, bitmaptools.DitherAlgorithm.Atkinson)
w = bitmapfilter.ChannelMixerOffset(1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, -0.25)
print(w, w[3], w.b_add, len(w), isinstance(w, tuple))
print(bitmapfilter.ChannelScaleOffset(1, 0.5, 1, 0, 1, 0).r_add)


def attempt(label, f, *args, **kw):
    try:
        f(*args, **kw)
        print(label, "ok")
    except Exception as e:
        print(label, type(e).__name__, e)


b1 = displayio.Bitmap(8, 4, 2)
b4 = displayio.Bitmap(8, 4, 16)
b8 = displayio.Bitmap(8, 4, 256)
b16 = displayio.Bitmap(8, 4, 65536)

# Bitmap arguments and values that must fit.
attempt("not a bitmap", bitmaptools.fill_region, "b", 0, 0, 1, 1, 0)
attempt("fill value", bitmaptools.fill_region, b1, 0, 0, 1, 1, 2)
attempt("fill negative", bitmaptools.fill_region, b4, 0, 0, 1, 1, -1)
attempt("replace old", bitmaptools.replace_color, b4, 16, 0)
attempt("replace new", bitmaptools.replace_color, b4, 0, 16)
attempt("line value", bitmaptools.draw_line, b4, 0, 0, 3, 3, 16)
attempt("circle value", bitmaptools.draw_circle, b4, 1, 1, 1, 99)
attempt("circle x", bitmaptools.draw_circle, b4, 9, 1, 1, 1)
attempt("circle y", bitmaptools.draw_circle, b4, 1, -1, 1, 1)
attempt("circle radius", bitmaptools.draw_circle, b4, 1, 1, -1, 1)
attempt("circle at the far edge", bitmaptools.draw_circle, b4, 8, 4, 2, 1)
attempt("boundary value", bitmaptools.boundary_fill, b4, 0, 0, 16)
attempt("boundary background", bitmaptools.boundary_fill, b4, 0, 0, 1, 16)
attempt("boundary start", bitmaptools.boundary_fill, b4, 8, 0, 1)

# A line between points a billion pixels outside crosses the bitmap on its middle row.
far = displayio.Bitmap(8, 3, 2)
bitmaptools.draw_line(far, -(1 << 30), 0, 1 << 30, 2, 1)
print([[far[x, y] for x in range(8)] for y in range(3)])

# Polygons: coordinate arrays must agree; an empty one draws nothing.
attempt("polygon sizes", bitmaptools.draw_polygon, b4, array.array("h", [0, 1]), array.array("b", [0, 1]), 1)
attempt("polygon lengths", bitmaptools.draw_polygon, b4, array.array("h", [0, 1]), array.array("h", [0]), 1)
attempt("polygon value", bitmaptools.draw_polygon, b4, array.array("h", [0]), array.array("h", [0]), 16)
clean = displayio.Bitmap(8, 4, 16)
attempt("polygon empty", bitmaptools.draw_polygon, clean, array.array("h"), array.array("h"), 3)
print(bytes(clean) == bytes(len(bytes(clean))))

# Copies.
attempt("blit x", bitmaptools.blit, b4, b1, 9, 0)
attempt("blit x1", bitmaptools.blit, b4, b1, 0, 0, x1=9)
attempt("blit x2", bitmaptools.blit, b4, b1, 0, 0, x1=4, x2=3)
attempt("blit y2", bitmaptools.blit, b4, b1, 0, 0, y2=5)
attempt("blit deeper source", bitmaptools.blit, b4, b8, 0, 0)
attempt("blit positional x1", bitmaptools.blit, b4, b1, 0, 0, 1)
attempt("arrayblit short", bitmaptools.arrayblit, b4, bytearray(31))
attempt("arrayblit enough", bitmaptools.arrayblit, b4, bytearray(6), 1, 1, 4, 3)
attempt("arrayblit wide elements", bitmaptools.arrayblit, b4, array.array("d", [0.0] * 32))

# Raw reads.
attempt("element size", bitmaptools.readinto, b4, io.BytesIO(b""), 4, 3)
attempt("bits per pixel", bitmaptools.readinto, b4, io.BytesIO(b""), 3)
attempt("24 bits in words", bitmaptools.readinto, b16, io.BytesIO(b""), 24, 2)
attempt("not a stream", bitmaptools.readinto, b4, 42, 4)
attempt("short stream", bitmaptools.readinto, b4, io.BytesIO(bytes(15)), 4)
one = displayio.Bitmap(8, 1, 2)
bitmaptools.readinto(one, io.BytesIO(bytes([1])), 1)
print([one[x] for x in range(8)])
bitmaptools.readinto(one, io.BytesIO(bytes([1])), 1, reverse_pixels_in_element=True)
print([one[x] for x in range(8)])

# Rotation and scaling.
attempt("rotozoom deeper source", bitmaptools.rotozoom, b4, b8)
attempt("rotozoom clip", bitmaptools.rotozoom, b8, b4, dest_clip0=(1, 2, 3))
attempt("rotozoom positional", bitmaptools.rotozoom, b8, b4, 1)

# Dithering.
attempt("dither sizes", bitmaptools.dither, displayio.Bitmap(4, 4, 2), b16, displayio.Colorspace.RGB565)
attempt("dither dest depth", bitmaptools.dither, b4, b16, displayio.Colorspace.RGB565)
attempt("dither colorspace", bitmaptools.dither, b1, b16, displayio.Colorspace.RGB555)
attempt("dither 16-bit source", bitmaptools.dither, b1, b8, displayio.Colorspace.BGR565_SWAPPED)
attempt("dither L8 source", bitmaptools.dither, b1, b16, displayio.Colorspace.L8)
attempt("dither algorithm", bitmaptools.dither, b1, b16, displayio.Colorspace.RGB565, 1)
white = displayio.Bitmap(5, 3, 65536)
white.fill(0xFFFF)
out = displayio.Bitmap(5, 3, 2)
bitmaptools.dither(out, white, displayio.Colorspace.RGB565)
print([out[i] for i in range(15)])
white.fill(0)
bitmaptools.dither(out, white, displayio.Colorspace.RGB565_SWAPPED, bitmaptools.DitherAlgorithm.FloydStenberg)
print([out[i] for i in range(15)])

# Alpha blending.
attempt("blend sizes", bitmaptools.alphablend, b8, b8, displayio.Bitmap(8, 3, 256), displayio.Colorspace.L8)
attempt("blend depths", bitmaptools.alphablend, b8, b8, b4, displayio.Colorspace.L8)
attempt("blend L8 depth", bitmaptools.alphablend, b16, b16, b16, displayio.Colorspace.L8)
attempt("blend RGB depth", bitmaptools.alphablend, b8, b8, b8, displayio.Colorspace.RGB565)
attempt("blend colorspace", bitmaptools.alphablend, b16, b16, b16, displayio.Colorspace.RGB888)
attempt("blend mask size", bitmaptools.alphablend, b8, b8, b8, displayio.Colorspace.L8,
        mask=displayio.Bitmap(2, 2, 256))
attempt("blend mask depth", bitmaptools.alphablend, b8, b8, b8, displayio.Colorspace.L8, mask=b1)
attempt("blend mode", bitmaptools.alphablend, b8, b8, b8, displayio.Colorspace.L8, blendmode=0)
s1, s2, d = displayio.Bitmap(1, 1, 256), displayio.Bitmap(1, 1, 256), displayio.Bitmap(1, 1, 256)
s1[0], s2[0] = 200, 40
bitmaptools.alphablend(d, s1, s2, displayio.Colorspace.L8)
print(d[0], (128 * 40 + 128 * 128 * 200 // 256) // (128 + 128 - 64))

# bitmapfilter checks.
for name, args in [("morph", ([1] * 9,)), ("mix", (bitmapfilter.ChannelScale(1, 1, 1),)), ("solarize", ()),
                   ("lookup", (lambda v: v,)), ("false_color", (displayio.Palette(256),))]:
    attempt(name + " depth", getattr(bitmapfilter, name), b8, *args)
attempt("morph 8 weights", bitmapfilter.morph, b16, [1] * 8)
attempt("morph 25 weights", bitmapfilter.morph, b16, [1] * 25)
attempt("mix weights", bitmapfilter.mix, b16, (1.0, 1.0, 1.0))
attempt("lookup tuple", bitmapfilter.lookup, b16, (abs, abs))
attempt("false_color size", bitmapfilter.false_color, b16, displayio.Palette(16))
attempt("false_color type", bitmapfilter.false_color, b16, [0] * 256)
attempt("table type", bitmapfilter.blend_precompute, lambda a, b: a, bytes(4096))
attempt("table size", bitmapfilter.blend_precompute, lambda a, b: a, bytearray(100))
attempt("blend sizes", bitmapfilter.blend, b16, b16, displayio.Bitmap(8, 3, 65536), lambda a, b: a)
attempt("blend lookup", bitmapfilter.blend, b16, b16, b16, 42)
attempt("blend table size", bitmapfilter.blend, b16, b16, b16, bytearray(10))
t = bitmapfilter.blend_precompute(lambda a, b: 2.0)
print(type(t).__name__, len(t), set(t))
mine = bytearray(4096)
print(bitmapfilter.blend_precompute(lambda a, b: a * b, mine) is mine, mine[0], mine[4095], mine[64 * 63 + 32])

# Identity filters leave the image as it was.
img = displayio.Bitmap(6, 5, 65536)
for i in range(30):
    img[i] = (i * 2741) & 0xFFFF
before = bytes(img)
print(bitmapfilter.morph(img, [0, 0, 0, 0, 1, 0, 0, 0, 0]) is img, bytes(img) == before)
print(bitmapfilter.mix(img, bitmapfilter.ChannelScale(1, 1, 1)) is img, bytes(img) == before)
print(bitmapfilter.solarize(img, threshold=1.0) is img, bytes(img) == before)
bitmapfilter.mix(img, bitmapfilter.ChannelScale(1, 0, 1))
print(all((((img[i] & 0xFF) << 8 | img[i] >> 8) >> 5) & 0x3F == 0 for i in range(30)))
