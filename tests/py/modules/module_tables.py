# The hardware modules' tables, name by name and in table order: module globals, class
# locals and enum members. A name missing, extra or out of place prints a mismatch.
import board
import busio
import digitalio
import microcontroller
import nvm
import os
import storage
import supervisor
import sys
import time
import tarrow_bus_device
import tarrow_bus_device.i2c_device
import tarrow_bus_device.spi_device
import usb_cdc

GP = ["GP%d" % i for i in range(23)]
BOARD = (["__name__", "board_id"] + GP + ["GP26_A0", "GP26", "A0", "GP27_A1", "GP27", "A1", "GP28_A2", "GP28", "A2",
          "UART0", "PICO_SERIAL", "PICO_SERIAL0", "UART", "I2C0", "PICO_I2C", "PICO_I2C0", "I2C", "PIO0_SPI0",
          "SPI0", "PICO_SPI", "PICO_SPI0", "SPI"])
PINS = ["PCYW43_GPIO_00", "PCYW43_GPIO_01", "PCYW43_GPIO_02"] + ["PGPIO0_%02d" % i for i in range(30)]

TABLES = [
    ("board", board, BOARD),
    ("microcontroller", microcontroller,
     ["__name__", "cpu", "delay_us", "disable_interrupts", "enable_interrupts", "on_next_reset", "reset", "nvm",
      "watchdog", "ResetReason", "RunMode", "Pin", "Processor", "pin"]),
    ("microcontroller.pin", microcontroller.pin, PINS),
    ("microcontroller.Processor", microcontroller.Processor,
     ["frequency", "reset_reason", "temperature", "uid", "voltage"]),
    ("microcontroller.ResetReason", microcontroller.ResetReason,
     ["POWER_ON", "BROWNOUT", "SOFTWARE", "DEEP_SLEEP_ALARM", "RESET_PIN", "WATCHDOG", "UNKNOWN", "RESCUE_DEBUG"]),
    ("microcontroller.RunMode", microcontroller.RunMode, ["UF2", "NORMAL", "SAFE_MODE", "BOOTLOADER"]),
    ("nvm", nvm, ["__name__", "ByteArray"]),
    ("digitalio", digitalio, ["__name__", "DigitalInOut", "Direction", "DriveMode", "Pull"]),
    ("digitalio.DigitalInOut", digitalio.DigitalInOut,
     ["deinit", "__enter__", "__exit__", "switch_to_output", "switch_to_input", "direction", "value", "drive_mode",
      "pull"]),
    ("digitalio.Direction", digitalio.Direction, ["INPUT", "OUTPUT"]),
    ("digitalio.Pull", digitalio.Pull, ["UP", "DOWN"]),
    ("digitalio.DriveMode", digitalio.DriveMode, ["PUSH_PULL", "OPEN_DRAIN"]),
    ("time", time, ["__name__", "monotonic", "sleep", "struct_time", "localtime", "mktime", "time", "monotonic_ns"]),
    ("busio", busio, ["__name__", "I2C", "SPI", "UART"]),
    ("busio.I2C", busio.I2C,
     ["deinit", "__del__", "__enter__", "__exit__", "probe", "scan", "try_lock", "unlock", "readfrom_into", "writeto",
      "writeto_then_readfrom"]),
    ("busio.SPI", busio.SPI,
     ["deinit", "__del__", "__enter__", "__exit__", "configure", "try_lock", "unlock", "readinto", "write",
      "write_readinto", "frequency"]),
    ("busio.UART", busio.UART, []),
    ("tarrow_bus_device", tarrow_bus_device, ["__name__", "i2c_device", "spi_device"]),
    ("tarrow_bus_device.i2c_device", tarrow_bus_device.i2c_device, ["__name__", "I2CDevice"]),
    ("tarrow_bus_device.spi_device", tarrow_bus_device.spi_device, ["__name__", "SPIDevice"]),
    ("I2CDevice", tarrow_bus_device.i2c_device.I2CDevice,
     ["__enter__", "__exit__", "readinto", "write", "write_then_readinto"]),
    ("SPIDevice", tarrow_bus_device.spi_device.SPIDevice, ["__enter__", "__exit__"]),
    ("storage", storage,
     ["__name__", "mount", "umount", "remount", "getmount", "erase_filesystem", "disable_usb_drive",
      "enable_usb_drive", "unsafe_disable_usb_drive", "VfsFat"]),
    ("os", os,
     ["__name__", "uname", "chdir", "getcwd", "getenv", "listdir", "mkdir", "remove", "rename", "rmdir", "stat",
      "statvfs", "unlink", "utime", "sync", "urandom", "sep"]),
    ("supervisor", supervisor,
     ["__name__", "runtime", "reload", "RunReason", "SafeModeReason", "set_next_code_file", "ticks_ms",
      "get_previous_traceback", "get_setting", "reset_terminal", "set_usb_identification", "status_bar"]),
    ("supervisor.Runtime", type(supervisor.runtime),
     ["usb_connected", "serial_connected", "serial_bytes_available", "run_reason", "safe_mode_reason", "autoreload",
      "ble_workflow", "rgb_status_brightness", "display"]),
    ("supervisor.RunReason", supervisor.RunReason, ["STARTUP", "AUTO_RELOAD", "SUPERVISOR_RELOAD", "REPL_RELOAD"]),
    ("supervisor.StatusBar", type(supervisor.status_bar), ["console", "display"]),
    ("usb_cdc", usb_cdc, ["__name__", "Serial", "console", "data", "disable", "enable"]),
    ("usb_cdc.Serial", usb_cdc.Serial,
     ["flush", "read", "readinto", "readline", "readlines", "write", "in_waiting", "out_waiting",
      "reset_input_buffer", "reset_output_buffer", "timeout", "write_timeout", "connected"]),
]

for label, obj, expected in TABLES:
    got = list(obj.__dict__.keys())
    print(label, len(got), "ok" if got == expected else "mismatch: %r" % got)

# The three bus-device entries of the built-in module table are module objects of their own.
print(sys.modules.get("tarrow_bus_device.i2c_device") is tarrow_bus_device.i2c_device or
      tarrow_bus_device.i2c_device is __import__("tarrow_bus_device.i2c_device").i2c_device)
# Enum values and the members' three-part names.
print([m for m in (microcontroller.ResetReason.POWER_ON, microcontroller.ResetReason.RESCUE_DEBUG)])
print(microcontroller.RunMode.SAFE_MODE, supervisor.RunReason.REPL_RELOAD, digitalio.DriveMode.OPEN_DRAIN)
