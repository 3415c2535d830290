# SHA-256 speed: 16 KB blocks through one running hash, with a digest every 512 blocks.
import hashlib

block = bytes(range(256)) * 64
h = hashlib.new("sha256")
digests = []
for i in range(4096):
    h.update(block)
    if i % 512 == 511:
        digests.append(h.hexdigest()[:8])
print(len(block) * 4096, " ".join(digests))
