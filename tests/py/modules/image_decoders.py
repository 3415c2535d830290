# GIF and JPEG through the decoders with the collector busy: a GIF written by GifWriter played
# back frame by frame (with and without a palette), and a JPEG decoded at every scale from a
# buffer and a stream, with garbage made between the decoder's calls. Checksums of the pixels.
import displayio, gc, gifio, io, jpegio


# The modules' and classes' tables, name by name and in table order.
for label, obj, expected in [
    ("gifio", gifio, ["__name__", "GifWriter", "OnDiskGif"]),
    ("gifio.GifWriter", gifio.GifWriter, ["__enter__", "__exit__", "deinit", "add_frame"]),
    ("gifio.OnDiskGif", gifio.OnDiskGif,
     ["deinit", "__enter__", "__exit__", "height", "bitmap", "palette", "width", "next_frame", "duration",
      "frame_count", "min_delay", "max_delay"]),
    ("jpegio", jpegio, ["__name__", "JpegDecoder"]),
    ("jpegio.JpegDecoder", jpegio.JpegDecoder, ["open", "decode"]),
]:
    got = list(obj.__dict__.keys())
    print(label, "ok" if got == expected else "mismatch: %r" % got)


def checksum(bitmap):
    s = 0
    for y in range(bitmap.height):
        for x in range(bitmap.width):
            s = (s * 31 + bitmap[x, y] + 1) & 0xFFFFFF
    return s


def garbage():
    return [bytearray(40) for _ in range(20)]


out = io.BytesIO()
with gifio.GifWriter(out, 10, 6, displayio.Colorspace.RGB565, dither=True) as w:
    for i in range(3):
        frame = displayio.Bitmap(10, 6, 65536)
        for k in range(60):
            frame[k] = (k * 2311 + i * 4099) & 0xFFFF
        w.add_frame(frame, 0.05 * (i + 1))
        garbage()
data = out.getvalue()
print(len(data))
for use_palette in (False, True):
    g = gifio.OnDiskGif(io.BytesIO(data), use_palette=use_palette)
    print(g.width, g.height, g.frame_count, g.duration)
    for i in range(4):
        garbage()
        print(g.next_frame(), checksum(g.bitmap))
    if use_palette:
        print(g.palette[5], g.palette[127])
    g.deinit()

JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300140e0f120f0d14121012171514181e32211e1c1c1e3d2c"
    "2e243249404c4b47404645505a736250556d5645466488656d777b8182814e608d978c7d96737e817cffdb0043011517"
    "171e1a1e3b21213b7c5346537c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c7c"
    "7c7c7c7c7c7c7c7c7c7c7c7c7c7cffc00011080010001003012200021101031101ffc4001f0000010501010101010100"
    "000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221"
    "31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a"
    "434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596979899"
    "9aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1"
    "f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b51100"
    "020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015"
    "6272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566676869"
    "6a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f00aa"
    "d1d847065119b1c15543bbb7a803f5ff000a7446cd8102d27da0f4c0f6ed9a9d63bc90002de20b9cf287818fad3fecf7"
    "b21120d916060a840067d79ff3f9d79ce4babfc4a5395f57f8aff23fffd9")
d = jpegio.JpegDecoder()
for scale in range(4):
    for source in (JPEG, io.BytesIO(JPEG)):
        size = 16 >> scale
        b = displayio.Bitmap(size, size, 65536)
        print(d.open(source))
        garbage()
        d.decode(b, scale=scale)
        print(scale, checksum(b))
