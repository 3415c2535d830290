"""A host computer for the simulated host port, written independently of the board's code:
powers the bus, enumerates the device and speaks bulk-only mass storage and SCSI."""

import os
import socket
import struct
import time

OP_VBUS_ON, OP_VBUS_OFF, OP_CONTROL, OP_BULK_OUT, OP_BULK_IN = 1, 2, 3, 4, 5
OK, STALL, NOT_READY, BAD_REQUEST = 0, 1, 2, 3


class CommandFailed(Exception):
    def __init__(self, sense):
        super().__init__("CHECK CONDITION, sense key %#x, code %#x" % (sense[0], sense[1]))
        self.sense = sense


class UsbHost:
    def __init__(self, state_dir, timeout=30):
        path = os.path.join(state_dir, "usb.sock")
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.tag = 1

    def close(self):
        self.sock.close()

    def _recv(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise ConnectionError("the board closed the host port")
            data += part
        return data

    def request(self, op, ep=0, payload=b"", in_max=0):
        length = in_max if op == OP_BULK_IN else len(payload)
        self.sock.sendall(struct.pack("<BBHI", op, ep, 0, length) + payload)
        status, _, _, n = struct.unpack("<BBHI", self._recv(8))
        return status, self._recv(n)

    def control(self, type_, req, value, index, length, data=b""):
        return self.request(OP_CONTROL, 0, struct.pack("<BBHHH", type_, req, value, index, length) + data)

    def get_descriptor(self, kind, index=0, length=255, lang=0):
        status, data = self.control(0x80, 6, kind << 8 | index, lang, length)
        return data if status == OK else None

    def power_and_enumerate(self, timeout=30):
        assert self.request(OP_VBUS_ON)[0] == OK
        deadline = time.monotonic() + timeout
        while True:
            self.device = self.get_descriptor(1, length=18)
            if self.device is not None:
                break
            assert time.monotonic() < deadline, "the device never came up"
            time.sleep(0.02)
        head = self.get_descriptor(2, length=9)
        self.config = self.get_descriptor(2, length=struct.unpack_from("<H", head, 2)[0])
        self.interfaces = []
        i, current = 0, None
        while i < len(self.config):
            length, kind = self.config[i], self.config[i + 1]
            if kind == 4:
                current = {"number": self.config[i + 2], "class": self.config[i + 5],
                           "subclass": self.config[i + 6], "protocol": self.config[i + 7],
                           "name_index": self.config[i + 8], "endpoints": []}
                self.interfaces.append(current)
            elif kind == 5:
                current["endpoints"].append((self.config[i + 2], self.config[i + 3] & 3))
            i += length
        msc = [f for f in self.interfaces if (f["class"], f["subclass"], f["protocol"]) == (8, 6, 0x50)]
        assert msc, "no mass-storage interface"
        eps = msc[0]["endpoints"]
        self.ep_in = [a for a, t in eps if a & 0x80 and t == 2][0]
        self.ep_out = [a for a, t in eps if not a & 0x80 and t == 2][0]
        assert self.control(0x00, 9, 1, 0, 0)[0] == OK

    def string(self, index):
        data = self.get_descriptor(3, index, lang=0x0409)
        return None if data is None else data[2:data[0]].decode("utf-16-le")

    def scsi(self, cb, data_in=0, data_out=b""):
        tag, self.tag = self.tag, self.tag + 1
        length = data_in or len(data_out)
        flags = 0x80 if data_in else 0
        cbw = struct.pack("<IIIBBB", 0x43425355, tag, length, flags, 0, len(cb)) + cb.ljust(16, b"\0")
        status, _ = self.request(OP_BULK_OUT, self.ep_out, cbw)
        assert status == OK, "command block stalled"
        got = b""
        if data_in:
            while len(got) < data_in:
                status, part = self.request(OP_BULK_IN, self.ep_in, in_max=data_in - len(got))
                assert status == OK
                if not part:
                    break
                got += part
        for start in range(0, len(data_out), 16384):
            assert self.request(OP_BULK_OUT, self.ep_out, data_out[start:start + 16384])[0] == OK
        status, csw = self.request(OP_BULK_IN, self.ep_in, in_max=13)
        assert status == OK and len(csw) == 13
        sig, csw_tag, residue, result = struct.unpack("<IIIB", csw)
        assert (sig, csw_tag) == (0x53425355, tag)
        if result != 0:
            sense = self.request_sense()
            raise CommandFailed(sense)
        return got

    def request_sense(self):
        data = self.scsi(bytes([0x03, 0, 0, 0, 18, 0]), data_in=18)
        return data[2] & 0x0F, data[12], data[13]

    def inquiry(self):
        data = self.scsi(bytes([0x12, 0, 0, 0, 36, 0]), data_in=36)
        return data[8:16].decode().rstrip(), data[16:32].decode().rstrip(), data[32:36].decode().rstrip()

    def read_capacity(self):
        last, size = struct.unpack(">II", self.scsi(bytes([0x25] + [0] * 9), data_in=8))
        return last + 1, size

    def write_protected(self):
        return bool(self.scsi(bytes([0x1A, 0, 0x3F, 0, 4, 0]), data_in=4)[2] & 0x80)

    def read(self, lba, count):
        out = b""
        while count:
            n = min(count, 64)
            out += self.scsi(struct.pack(">BBIBHB", 0x28, 0, lba, 0, n, 0), data_in=n * 512)
            lba, count = lba + n, count - n
        return out

    def write(self, lba, data):
        assert len(data) % 512 == 0
        for start in range(0, len(data), 64 * 512):
            part = data[start:start + 64 * 512]
            self.scsi(struct.pack(">BBIBHB", 0x2A, 0, lba + start // 512, 0, len(part) // 512, 0), data_out=part)

    def sync(self):
        self.scsi(bytes([0x35] + [0] * 9))
