#!/usr/bin/python3
"""Writes the fuzz targets' corpus, tests/fuzz/corpus/TARGET/*: inputs of the kinds the board
meets from the outside world, made by the host's own encoders and clients (Python's json,
msgpack and zlib, the requests curl, browsers and Python's HTTP client send, the command
sequence a host's disk driver starts with, JPEG and GIF files from Pillow). The tests replay every file and the fuzzers start
their mutations from them. Run it again to remake the files; crashes found by fuzzing go to
tests/fuzz/regress/TARGET/ instead, by hand, one file per fault."""
import json
import os
import struct
import sys
import zlib
import gzip

import msgpack

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


SENSOR_LOG = {
    "device": "lumora-7f3a",
    "readings": [{"t": 1700000000 + 60 * i, "temp": 21.5 + i / 10, "humidity": 40 + i % 7, "ok": i % 5 != 0}
                 for i in range(40)],
    "config": {"interval_s": 60, "units": "metric", "thresholds": [10, 25.5, None], "name": "Küche \u263a"},
}


def json_corpus():
    put("fuzz_json", "sensor_log.json", json.dumps(SENSOR_LOG))
    put("fuzz_json", "sensor_log_pretty.json", json.dumps(SENSOR_LOG, indent=2, ensure_ascii=False))
    put("fuzz_json", "weather_api.json", json.dumps({
        "coord": {"lon": -122.08, "lat": 37.39}, "weather": [{"id": 800, "main": "Clear", "icon": "01d"}],
        "main": {"temp": 282.55, "pressure": 1023, "humidity": 100}, "visibility": 16093,
        "dt": 1560350645, "id": 420006353, "name": "Mountain View", "cod": 200, "big": 2 ** 80}))
    put("fuzz_json", "escapes.json", json.dumps(["\x00\x1f\"\\/", "\ud83d\ude00", "\u00e9", 1e300, -0.0, 123456789012345678901234567890]))


def msgpack_corpus():
    # The first byte picks lists (even) or tuples (odd) for arrays.
    put("fuzz_msgpack", "sensor_log.bin", b"\x00" + msgpack.packb(SENSOR_LOG))
    put("fuzz_msgpack", "sensor_log_tuples.bin", b"\x01" + msgpack.packb(SENSOR_LOG))
    put("fuzz_msgpack", "types.bin", b"\x00" + msgpack.packb(
        [None, True, False, 0, -1, 127, 128, -33, 2 ** 31 - 1, -2 ** 31, 1.5, "x" * 40, b"\x00\xff" * 20,
         {"nested": [[1, [2, [3]]], {}]}, msgpack.ExtType(5, b"ext!")], use_bin_type=True))


def inflate_corpus():
    # The first byte picks the format: 0 raw DEFLATE, 1 zlib, 2 gzip.
    text = (json.dumps(SENSOR_LOG) * 4).encode()
    for level in (0, 1, 6, 9):
        raw = zlib.compressobj(level, zlib.DEFLATED, -15)
        put("fuzz_inflate", f"raw_level{level}.bin", b"\x00" + raw.compress(text) + raw.flush())
    put("fuzz_inflate", "zlib.bin", b"\x01" + zlib.compress(text))
    small = zlib.compressobj(9, zlib.DEFLATED, 9)
    put("fuzz_inflate", "zlib_window512.bin", b"\x01" + small.compress(text) + small.flush())
    put("fuzz_inflate", "gzip.bin", b"\x02" + gzip.compress(text, mtime=0))
    fixed = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_FIXED)
    put("fuzz_inflate", "fixed_codes.bin", b"\x00" + fixed.compress(b"abc" * 50) + fixed.flush())


def http_corpus():
    put("fuzz_http_request", "curl_put.txt",
        "PUT /fs/code.py HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAuthorization: Basic OnNlY3JldA==\r\n"
        "User-Agent: curl/7.88.1\r\nAccept: */*\r\nX-Timestamp: 1700000000000\r\nContent-Length: 21\r\n"
        "Expect: 100-continue\r\n\r\nprint('Hello World!')")
    put("fuzz_http_request", "browser_get.txt",
        "GET /fs/lib/ HTTP/1.1\r\nHost: lumora.local\r\nConnection: keep-alive\r\n"
        "Authorization: Basic OnNlY3JldA==\r\nAccept: application/json\r\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36\r\n"
        "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-GB,en;q=0.9\r\nOrigin: http://lumora.local\r\n\r\n")
    put("fuzz_http_request", "python_move.txt",
        "MOVE /fs/old%20name.txt HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept-Encoding: identity\r\n"
        "X-Destination: /fs/new%20name.txt\r\nAuthorization: Basic OnNlY3JldA==\r\nContent-Length: 0\r\n\r\n")
    put("fuzz_http_request", "websocket_upgrade.txt",
        "GET /lm/serial/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Authorization: Basic OnNlY3JldA==\r\n\r\n")
    put("fuzz_http_request", "keepalive_pair.txt",
        "OPTIONS /fs/ HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Method: PUT\r\nOrigin: http://localhost:5173\r\n\r\n"
        "DELETE /fs/lib/old/ HTTP/1.1\r\nHost: x\r\nAuthorization: Basic OnNlY3JldA==\r\n\r\n")


def usb_msc_corpus():
    # Records: 0 = OUT packet (length byte, data), 1 = IN request ((n + 1) * 4 bytes), 2 = reset.
    def out(data):
        rec = b""
        while data:
            part, data = data[:255], data[255:]
            rec += b"\x00" + bytes([len(part)]) + part
        return rec

    def cbw(tag, length, to_host, cb):
        return out(struct.pack("<IIIBBB", 0x43425355, tag, length, 0x80 if to_host else 0, 0, len(cb)) +
                   cb + bytes(16 - len(cb)))

    def inp(n):
        return b"\x01" + bytes([(n + 3) // 4 - 1])

    csw = inp(13)
    # What a host's disk driver does when the drive appears, then a small file written.
    session = (cbw(1, 36, True, bytes([0x12, 0, 0, 0, 36, 0])) + inp(36) + csw +
               cbw(2, 0, False, bytes(6)) + csw +
               cbw(3, 18, True, bytes([0x03, 0, 0, 0, 18, 0])) + inp(18) + csw +
               cbw(4, 8, True, bytes([0x25] + [0] * 9)) + inp(8) + csw +
               cbw(5, 4, True, bytes([0x1A, 0, 0x3F, 0, 4, 0])) + inp(4) + csw +
               cbw(6, 512, True, bytes([0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0])) + inp(512) + csw +
               cbw(7, 1024, False, bytes([0x2A, 0, 0, 0, 0, 8, 0, 0, 2, 0])) + out(b"print('hi')\n".ljust(1024, b"\0")) + csw +
               cbw(8, 0, False, bytes([0x35] + [0] * 9)) + csw +
               cbw(9, 0, False, bytes([0x1E, 0, 0, 0, 1, 0])) + csw)
    put("fuzz_usb_msc", "host_session.bin", session)
    put("fuzz_usb_msc", "reset_recovery.bin",
        cbw(10, 64, True, bytes([0x99] + [0] * 9)) + inp(64) + csw + b"\x02" + cbw(11, 0, False, bytes(6)) + csw)


def image_corpus():
    # Each file is preceded by the target's option byte (0x40 and up: JPEG; below: GIF).
    import io
    import random
    from PIL import Image
    rng = random.Random(22)

    def encoded(im, fmt, **options):
        b = io.BytesIO()
        im.save(b, fmt, **options)
        return b.getvalue()

    photo = Image.new("RGB", (40, 30))
    photo.putdata([((i % 40) * 6, (i // 40) * 8, rng.randrange(256)) for i in range(1200)])
    put("fuzz_image_decoders", "photo_420.jpg.bin", b"\x46" + encoded(photo, "JPEG", quality=75))
    put("fuzz_image_decoders", "photo_444.jpg.bin", b"\xc2" + encoded(photo, "JPEG", quality=90, subsampling=0))
    put("fuzz_image_decoders", "photo_422_opt.jpg.bin", b"\x5b" + encoded(photo, "JPEG", quality=60, subsampling=1,
                                                                         optimize=True))
    put("fuzz_image_decoders", "grey.jpg.bin", b"\x4a" + encoded(photo.convert("L"), "JPEG", quality=50))
    put("fuzz_image_decoders", "progressive.jpg.bin", b"\x40" + encoded(photo, "JPEG", progressive=True))
    frames = [photo.quantize(16 + 8 * i) for i in range(3)]
    put("fuzz_image_decoders", "animation.gif.bin",
        b"\x00" + encoded(frames[0], "GIF", save_all=True, append_images=frames[1:], duration=[40, 80, 120], loop=0))
    base = Image.new("P", (24, 16), 0)
    moving = []
    for i in range(3):
        f = base.copy()
        f.paste(1 + i, (i * 4, i * 2, i * 4 + 8, i * 2 + 6))
        moving.append(f)
    put("fuzz_image_decoders", "partial_frames.gif.bin",
        b"\x01" + encoded(moving[0], "GIF", save_all=True, append_images=moving[1:], duration=50, disposal=2,
                           transparency=0))


def main():
    json_corpus()
    msgpack_corpus()
    inflate_corpus()
    http_corpus()
    usb_msc_corpus()
    image_corpus()
    return 0


if __name__ == "__main__":
    sys.exit(main())
