# What the FAT programs beside this module share: a block device in RAM and a printer of
# each call's outcome. Not a program itself (the runner skips names starting with "_").


class RAMBlockDevice:
    """512-byte blocks in RAM, each byte `fill` until written."""

    def __init__(self, blocks, fill=0):
        self.data = bytearray(blocks * 512)
        if fill:
            self.data[:] = bytes([fill]) * len(self.data)

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
        return 0


def attempt(label, f):
    try:
        result = f()
    except OSError as e:
        print(label, "-> OSError", e.errno)
    except Exception as e:
        print(label, "->", type(e).__name__, e)
    else:
        print(label, "=", result)
