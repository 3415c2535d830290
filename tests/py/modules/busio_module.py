# The busio module, the board's bus functions and the bus-device helpers, on the simulated
# board's default peripherals: a register file at 0x40, devices answering busy (0x41) and
# not supported (0x42), an SPI loopback on board.SPI() and a scripted device answering
# a5 5a 01 02 on board.PIO0_SPI0().
import board
import busio
import digitalio
import tarrow_bus_device
from tarrow_bus_device.i2c_device import I2CDevice
from tarrow_bus_device.spi_device import SPIDevice


def attempt(label, f, *args, **kwargs):
    try:
        print(label, f(*args, **kwargs))
    except Exception as e:
        print(label, type(e).__name__, e.args)


# Names against the module tables.
print([n for n in dir(busio) if not n.startswith("__")] == ["I2C", "SPI", "UART"])
print(sorted(n for n in dir(busio.I2C) if not n.startswith("__")))
print(sorted(n for n in dir(busio.SPI) if not n.startswith("__")))
print([n for n in dir(busio.UART) if not n.startswith("__")])
print(sorted(n for n in dir(tarrow_bus_device) if not n.startswith("__")))
print(tarrow_bus_device.i2c_device.I2CDevice is I2CDevice, tarrow_bus_device.spi_device.SPIDevice is SPIDevice)
print(sorted(n for n in dir(I2CDevice) if not n.startswith("__")), [n for n in dir(SPIDevice) if not n.startswith("__")])
for name in ("UART0", "PICO_SERIAL", "PICO_SERIAL0", "UART", "I2C0", "PICO_I2C", "PICO_I2C0", "I2C",
             "PIO0_SPI0", "SPI0", "PICO_SPI", "PICO_SPI0", "SPI"):
    print(name, getattr(board, name)() is getattr(board, name)())
print(board.I2C() is board.I2C0(), board.SPI() is board.SPI0(), board.SPI() is board.PIO0_SPI0())

# Constructors from pins validate, then refuse: buses come from the board.
attempt("I2C pins", busio.I2C, board.GP1, board.GP0)
attempt("I2C not a pin", busio.I2C, 5, board.GP0)
attempt("I2C sda", busio.I2C, board.GP1, "x")
attempt("SPI no data pins", busio.SPI, board.GP18)
attempt("SPI no data pins (clock not checked)", busio.SPI, 5)
attempt("SPI pins", busio.SPI, board.GP18, MOSI=board.GP19)
attempt("SPI miso", busio.SPI, board.GP18, MISO=3)
attempt("UART", busio.UART, board.GP0, board.GP1, baudrate=9600)
attempt("UART no args", busio.UART)

# I2C: the lock comes first, then the arguments.
i2c = board.I2C()
for method, args in (("scan", ()), ("probe", (0x40,)), ("writeto", (0x40, b"")),
                     ("readfrom_into", ("bad",)), ("writeto_then_readfrom", ())):
    attempt("no lock " + method, getattr(i2c, method), *args)
print("lock", i2c.try_lock(), i2c.try_lock(), i2c.try_lock())
print("scan", [hex(a) for a in i2c.scan()])
print("probe", i2c.probe(0x40), i2c.probe(0x43), i2c.probe(0x140), i2c.probe(0x41))
i2c.writeto(0x40, bytes([0x10, 1, 2, 3, 4]))
buf = bytearray(4)
i2c.writeto_then_readfrom(0x40, bytes([0x10]), buf)
print("registers", list(buf))
i2c.writeto(0x40, bytes([0xFF, 9, 8]))  # wraps at the end of the register file
i2c.writeto_then_readfrom(0x40, bytes([0xFF, 0, 0]), buf, out_end=1, in_start=1)
print("wrapped", list(buf))
i2c.readfrom_into(0x40, buf, start=-2)
print("read on", list(buf))
print("empty write", i2c.writeto(0x40, b"", start=5))
# The error mapping: acknowledged but busy, not supported, nobody at the address.
for address in (0x41, 0x42, 0x43):
    for label, call in (("writeto", lambda: i2c.writeto(address, b"\x00")),
                        ("readfrom_into", lambda: i2c.readfrom_into(address, bytearray(1))),
                        ("writeto_then_readfrom", lambda: i2c.writeto_then_readfrom(address, b"\x00", bytearray(1)))):
        attempt(hex(address) + " " + label, call)
attempt("empty region", i2c.readfrom_into, 0x40, bytearray(4), start=3, end=1)
attempt("empty in region", i2c.writeto_then_readfrom, 0x40, b"\x00", bytearray(2), in_start=2)
attempt("not a buffer", i2c.writeto, 0x40, 5)
attempt("read-only buffer", i2c.readfrom_into, 0x40, b"abc")
attempt("positional start", i2c.writeto, 0x40, b"ab", 1)
# Region edges never reach outside the buffer.
i2c.writeto(0x40, bytes([0x20, 7, 7, 7]))
big = bytearray(3)
i2c.writeto_then_readfrom(0x40, b"\x20", big, in_start=-10, in_end=99)
print("clipped", list(big))
wide = bytearray(4)
i2c.writeto_then_readfrom(0x40, b"\x10", memoryview(wide), in_start=1, in_end=3)
print("memoryview", list(wide))
i2c.unlock()
i2c.unlock()
i2c.unlock()
attempt("unlocked", i2c.scan)
with i2c as same:
    print("with", same is i2c)
print("deinit", i2c.deinit(), board.I2C() is i2c)

# SPI: configuration slots, transfers on the loopback.
spi = board.SPI()
attempt("no lock configure", spi.configure, bits=99)
attempt("no lock write", spi.write, b"x")
print("frequency", spi.frequency)
print("lock", spi.try_lock())
for kwargs in ({"bits": 16}, {"bits": 7}, {"polarity": 2}, {"phase": -1}):
    attempt("configure " + str(kwargs), spi.configure, **kwargs)
attempt("configure positional", spi.configure, 1000000)
spi.configure(baudrate=1000000)
print("frequency", spi.frequency)
spi.configure(baudrate=1000000)
spi.configure(baudrate=2000000, polarity=1, phase=1)
print("frequency", spi.frequency)
out = bytearray(b"loopback")
into = bytearray(8)
spi.write_readinto(out, into)
print("loopback", into)
spi.write_readinto(b"abcdef", into, out_start=2, in_end=4)
print("regions", into)
attempt("unequal", spi.write_readinto, bytearray(4), bytearray(3))
print("write empty", spi.write(b""), spi.write(b"abc", start=3), spi.readinto(bytearray(0)))
spi.readinto(into, write_value=0x1AB)
print("write_value", into)
spi.readinto(into)
print("filler", into)
attempt("frequency read-only", setattr, spi, "frequency", 5)
spi.unlock()

pio = board.PIO0_SPI0()
pio.try_lock()
reply = bytearray(6)
pio.readinto(reply)
print("scripted", reply.hex())
pio.unlock()

# The bus-device helpers over a bus written in Python.
class FakeI2C:
    def __init__(self, busy=0):
        self.busy = busy

    def try_lock(self):
        print("  try_lock")
        self.busy -= 1
        return self.busy < 0

    def unlock(self):
        print("  unlock")

    def probe(self, address):
        print("  probe", hex(address))
        return address == 0x20

    def readfrom_into(self, *args, **kwargs):
        print("  readfrom_into", args, sorted(kwargs.items()))

    def writeto(self, *args, **kwargs):
        print("  writeto", args, sorted(kwargs.items()))

    def writeto_then_readfrom(self, *args, **kwargs):
        print("  writeto_then_readfrom", args, sorted(kwargs.items()))


fake = FakeI2C(busy=1)
device = I2CDevice(fake, 0x120)
with device as d:
    print("enter gives the device", d is device)
    d.readinto(bytearray(2))
    d.write(b"ab", start=1, end=2)
    d.write_then_readinto(b"a", bytearray(1), out_end=1, in_start=0)
attempt("no device", I2CDevice, fake, 0x77)
print("no probe", type(I2CDevice(fake, 0x77, probe=False)).__name__)
attempt("address type", I2CDevice, fake, "x")


class FakeSPI:
    def try_lock(self):
        print("  try_lock")
        return True

    def unlock(self):
        print("  unlock")

    def configure(self, **kwargs):
        print("  configure", sorted(kwargs.items()))

    def write(self, buffer):
        print("  write", bytes(buffer))


cs = digitalio.DigitalInOut(board.GP17)
for clocks in (0, 1, 9, 256 + 8):
    spidev = SPIDevice(FakeSPI(), cs, cs_active_value=True, baudrate=5000, polarity=1, extra_clocks=clocks)
    print("extra_clocks", clocks, "chip select", cs.value)
    with spidev as bus:
        print("  selected", cs.value, type(bus).__name__)
    print("  deselected", cs.value)
attempt("chip select type", SPIDevice, FakeSPI(), board.GP17)
spidev = SPIDevice(FakeSPI())
with spidev:
    pass

# ... and over the simulated buses.
reg = I2CDevice(board.I2C(), 0x40)
with reg:
    reg.write(bytes([0x30, 0xAB, 0xCD]))
    two = bytearray(2)
    reg.write_then_readinto(b"\x30", two)
    print("register device", two.hex())
print("a busy device answers the probe", type(I2CDevice(board.I2C(), 0x41)).__name__)
loop = SPIDevice(board.SPI(), cs, baudrate=400000, phase=1)
with loop as bus:
    print("chip select low", cs.value, bus.frequency)
    data = bytearray(b"spi")
    bus.write_readinto(data, data)
    print("spi device", data)
print("chip select high", cs.value)
