"""hashlib and aesio against published test vectors and against CPython's hashlib and the
cryptography package on generated inputs, fed in chunks of random sizes."""

import hashlib
import os
import random
import subprocess

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")


def run(tmp_path, source):
    # The generated programs are large; the board's memory would not compile them whole.
    (tmp_path / "prog.py").write_text(source)
    result = subprocess.run([LUMORA, "run", "--ram", "4000000", "prog.py"], cwd=tmp_path, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    return result.stdout.decode().splitlines()


def chunks(rng, data):
    out, at = [], 0
    while at < len(data):
        n = rng.choice([0, 1, 3, 55, 56, 63, 64, 65, 200])
        out.append(data[at:at + n])
        at += n
    return out


def test_sha_vectors_and_generated_inputs(tmp_path):
    published = [
        ("sha1", b"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"),
        ("sha1", b"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"),
        ("sha256", b"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
        ("sha256", b"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
        ("sha256", b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"),
    ]
    rng = random.Random(19)
    lines = ["import hashlib"]
    expected = []
    for name, data, digest in published:
        lines.append(f"h = hashlib.new({name!r}, {data!r})")
        lines.append("print(h.hexdigest(), h.digest() == h.digest(), h.digest_size)")
        expected.append(f"{digest} True {hashlib.new(name).digest_size}")
    # A million 'a's in 1000-byte updates (the long published vector).
    lines.append("h = hashlib.new('sha256')\nblock = b'a' * 1000\nfor i in range(1000):\n    h.update(block)")
    lines.append("print(h.hexdigest())")
    expected.append("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
    for case in range(40):
        name = rng.choice(["sha1", "sha256"])
        data = rng.randbytes(rng.choice([0, 1, 55, 56, 64, 119, 120, 1000, rng.randrange(3000)]))
        lines.append(f"h = hashlib.new({name!r})")
        ref = hashlib.new(name)
        digests = []
        for part in chunks(rng, data):
            lines.append(f"h.update({part!r})")
            ref.update(part)
            if rng.random() < 0.2:  # a digest in the middle does not disturb the running hash
                lines.append("print(h.digest().hex())")
                expected.append(ref.hexdigest())
        lines.append("print(h.hexdigest())")
        expected.append(ref.hexdigest())
    lines.append("print(hashlib.new('sha1', memoryview(b'xabcx')[1:4]).hexdigest())")
    expected.append(hashlib.sha1(b"abc").hexdigest())
    # A copy goes its own way from the state it was taken in.
    lines.append("h = hashlib.new(name='sha256', data=b'common')\nc = h.copy()\nh.update(b'-a')\nc.update(b'-b')")
    lines.append("print(h.hexdigest(), c.hexdigest())")
    expected.append(hashlib.sha256(b"common-a").hexdigest() + " " + hashlib.sha256(b"common-b").hexdigest())
    for bad in ["'SHA256'", "'md5'", "'sha1 '"]:
        lines.append(f"try:\n    hashlib.new({bad})\nexcept ValueError as e:\n    print('ValueError', e)")
        expected.append("ValueError Unsupported hash algorithm")
    assert run(tmp_path, "\n".join(lines) + "\n") == expected


def ecb(key, block, encrypt=True):
    c = Cipher(algorithms.AES(key), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(block) + op.finalize()


def test_aes_published_vectors(tmp_path):
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    # The cipher's own examples for the three key lengths, and the CBC and CTR examples for
    # AES-128 from the block-cipher modes recommendation.
    fips = [
        (bytes(range(16)), "69c4e0d86a7b0430d8cdb78070b4c55a"),
        (bytes(range(24)), "dda97ca4864cdfe06eaf70a0ec0d7191"),
        (bytes(range(32)), "8ea2b7ca516745bfeafc49904b496089"),
    ]
    key = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
    text = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
    cbc_iv = bytes(range(16))
    ctr_iv = bytes.fromhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
    source = f"""
import aesio
for key, want in {fips!r}:
    a = aesio.AES(key)
    out = bytearray(16)
    a.encrypt_into({plain!r}, out)
    back = bytearray(16)
    a.decrypt_into(out, back)
    print(out.hex() == want, back == {plain!r})
out = bytearray(32)
aesio.AES({key!r}, aesio.MODE_CBC, {cbc_iv!r}).encrypt_into({text!r}, out)
print(out.hex())
aesio.AES({key!r}, aesio.MODE_CTR, IV={ctr_iv!r}).encrypt_into({text!r}, out)
print(out.hex())
"""
    assert run(tmp_path, source) == ["True True"] * 3 + [
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2",
        "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff",
    ]


def test_aes_modes_against_cryptography(tmp_path):
    rng = random.Random(1919)
    lines = ["import aesio"]
    expected = []
    for case in range(30):
        key = rng.randbytes(rng.choice([16, 24, 32]))
        iv = rng.randbytes(16)
        mode = rng.choice(["CBC", "CTR"])
        data = rng.randbytes(16 * rng.randrange(1, 12) if mode == "CBC" else rng.randrange(1, 150))
        # Split into calls: CBC at block boundaries, CTR anywhere.
        cuts = sorted(rng.sample(range(1, len(data) // 16), min(2, len(data) // 16 - 1)) if mode == "CBC" and len(data) > 16 else [])
        parts = [data[a * 16:b * 16] for a, b in zip([0] + cuts, cuts + [len(data) // 16])] if mode == "CBC" else []
        if mode == "CTR":
            at = 0
            while at < len(data):
                n = rng.randrange(1, 40)
                parts.append(data[at:at + n])
                at += n
        lines.append(f"e = aesio.AES({key!r}, aesio.MODE_{mode}, {iv!r})")
        lines.append(f"d = aesio.AES({key!r}, aesio.MODE_{mode}, {iv!r})")
        lines.append("c = bytearray()\np = bytearray()")
        for part in parts:
            lines.append(f"x = bytearray({len(part)})\ne.encrypt_into({part!r}, x)\nc += x")
            lines.append("y = bytearray(x)\nd.decrypt_into(y, y)\np += y")
        lines.append(f"print(c.hex(), p == {data!r})")
        if mode == "CBC":
            op = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
            want = op.update(data) + op.finalize()
        else:
            # Every call starts a new key-stream block: the counter goes on from the blocks
            # the earlier calls began.
            want, counter = b"", int.from_bytes(iv, "big")
            for part in parts:
                op = Cipher(algorithms.AES(key), modes.CTR(counter.to_bytes(16, "big"))).encryptor()
                want += op.update(part) + op.finalize()
                counter = (counter + (len(part) + 15) // 16) % (1 << 128)
        expected.append(f"{want.hex()} True")
    assert run(tmp_path, "\n".join(lines) + "\n") == expected


def test_aes_chaining_rules_and_errors(tmp_path):
    source = """
import aesio
key = bytes(range(16))
iv = bytes(16)
text = bytes(range(32))
one = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, iv).encrypt_into(text, one)
a = aesio.AES(key, aesio.MODE_CBC, iv)
two = bytearray(32)
a.encrypt_into(text[:16], memoryview(two)[:16])
a.encrypt_into(text[16:], memoryview(two)[16:])
print('cbc split', one == two)
a.rekey(key, iv)
a.decrypt_into(two, two)
print('cbc rekey', two == text)
c = aesio.AES(key, aesio.MODE_CTR, iv)
whole = bytearray(20)
c.encrypt_into(text[:20], whole)
c.rekey(key, iv)
first, second = bytearray(10), bytearray(10)
c.encrypt_into(text[:10], first)
c.encrypt_into(text[10:20], second)
print('ctr', whole[:10] == first, whole[10:] == second)
m = aesio.AES(key)
m.mode = aesio.MODE_CBC
print('mode', m.mode)
buf = bytearray(text[:16])
aesio.AES(key).encrypt_into(buf, buf)
print('in place', buf != text[:16])
def error(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)
error(lambda: aesio.AES(b'0' * 10))
error(lambda: aesio.AES(key, mode=3))
error(lambda: aesio.AES(key, aesio.MODE_CBC, b'12345678'))
error(lambda: aesio.AES(key).encrypt_into(b'x' * 15, bytearray(15)))
error(lambda: aesio.AES(key).encrypt_into(b'x' * 16, bytearray(17)))
error(lambda: aesio.AES(key, 2).decrypt_into(b'x' * 20, bytearray(20)))
error(lambda: setattr(m, 'mode', 5))
error(lambda: m.rekey(b'short'))
print('kept key', m.mode)
"""
    assert run(tmp_path, source) == [
        "cbc split True",
        "cbc rekey True",
        "ctr True False",
        "mode 2",
        "in place True",
        "ValueError Key must be 16, 24, or 32 bytes long",
        "NotImplementedError Requested AES mode is unsupported",
        "ValueError IV length must be 16",
        "ValueError ECB only operates on 16 bytes at a time",
        "ValueError Source and destination buffers must be the same length",
        "ValueError CBC blocks must be multiples of 16 bytes",
        "NotImplementedError Requested AES mode is unsupported",
        "ValueError Key must be 16, 24, or 32 bytes long",
        "kept key 2",
    ]
