# The board and microcontroller modules: pin tables and names, the processor's readings,
# the enums and the module functions with their errors.
import board
import microcontroller
from microcontroller import Pin, RunMode, ResetReason

names = [n for n in dir(board) if not n.startswith("__") and n != "board_id"]
print(len(names), board.board_id)
print(board.A0, board.GP26, board.GP26_A0, board.A2, board.GP0, board.GP22)
print(board.GP26 is board.A0, board.GP27 is board.A1, board.GP0 is microcontroller.pin.PGPIO0_00)
print(hasattr(board, "GP23"), hasattr(board, "GP25"), hasattr(board, "GP29"))
pins = [n for n in dir(microcontroller.pin) if not n.startswith("__")]
print(len(pins))
for n in ("PGPIO0_23", "PGPIO0_29", "PCYW43_GPIO_00", "PCYW43_GPIO_02", "PGPIO0_05"):
    print(getattr(microcontroller.pin, n))
print(type(board.GP0) is Pin, repr(board.GP1))
try:
    Pin()
except TypeError as e:
    print("TypeError", e)

cpu = microcontroller.cpu
print(cpu.frequency, cpu.reset_reason, cpu.temperature, cpu.voltage)
print(type(cpu.uid), len(cpu.uid), cpu.uid == cpu.uid, cpu.uid is cpu.uid)
print(cpu.uid[8:] == bytearray(24), cpu.uid[:8] != bytearray(8))  # the chip's id is 8 bytes
for attr in ("frequency", "uid", "voltage"):
    try:
        setattr(cpu, attr, 1)
    except AttributeError as e:
        print("AttributeError", attr)
print(microcontroller.watchdog)
print(RunMode.UF2, RunMode.NORMAL, RunMode.SAFE_MODE, RunMode.BOOTLOADER)
print([ResetReason.POWER_ON, ResetReason.RESET_PIN, ResetReason.UNKNOWN, ResetReason.RESCUE_DEBUG])
print(ResetReason.UNKNOWN is cpu.reset_reason)
for bad in (3, None, ResetReason.UNKNOWN):
    try:
        microcontroller.on_next_reset(bad)
    except ValueError as e:
        print("ValueError", e)
microcontroller.on_next_reset(RunMode.NORMAL)
microcontroller.on_next_reset(RunMode.BOOTLOADER)
print(microcontroller.delay_us(1000))
try:
    microcontroller.delay_us("x")
except TypeError as e:
    print("TypeError")
# The interrupt-disable section nests.
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("nested ok")
