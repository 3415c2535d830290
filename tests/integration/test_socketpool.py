"""Sockets and IP addresses on the simulated network, driven through `lumora run` against
peers written with Python's own socket module on 127.0.0.1: a UDP echo peer, a TCP peer on
either side of the connection, the board's datagram-only stack (--net board), time-outs,
non-blocking calls, closed sockets, Ctrl-C inside a blocking receive, the socket limit, and
the ipaddress values.

Every port is chosen by the host (port 0 or a free port it just found); waits are on printed
markers or on the interpreter thread being asleep in its poll, never on fixed times.
"""

import signal
import socket
import subprocess
import textwrap
import threading

import pytest

from main_thread import wait_until_asleep_in
from board_fixture import LUMORA, TIMEOUT, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)


def run(tmp_path, source, *args, options=()):
    program = tmp_path / "prog.py"
    program.write_text(textwrap.dedent(source))
    result = subprocess.run([LUMORA, "run", *options, "prog.py", *map(str, args)], cwd=tmp_path,
                            capture_output=True, text=True, timeout=TIMEOUT)
    return result.returncode, result.stdout


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class UdpEchoPeer:
    """Answers every datagram with the same bytes, from the port it arrived on."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                data, addr = self.sock.recvfrom(2048)
            except OSError:
                return
            self.sock.sendto(data, addr)

    def close(self):
        self.sock.close()


@pytest.fixture
def udp_peer():
    peer = UdpEchoPeer()
    yield peer
    peer.close()


PRELUDE = """\
import sys, errno, socketpool, wifi
pool = socketpool.SocketPool(wifi.radio)
"""

UDP_PROGRAM = PRELUDE + """\
port = int(sys.argv[1])
s = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
s.settimeout(10)
print(s.type == pool.SOCK_DGRAM, s.sendto(b"hello", ("127.0.0.1", port)))
buf = bytearray(16)
n, addr = s.recvfrom_into(buf)
print(n, bytes(buf[:n]), addr == ("127.0.0.1", port))
# The broadcast address is the simulated network's: it reaches the peer on loopback.
s.sendto(b"all", ("<broadcast>", port))
n, addr = s.recvfrom_into(buf)
print(bytes(buf[:n]), addr[1] == port)

c = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
c.settimeout(10)
c.connect(("127.0.0.1", port))
print(c.send(b"ping"), c.recv_into(buf, 2), bytes(buf[:2]))
c.sendall(b"xyz")
print(c.recv_into(buf), bytes(buf[:3]), c.recv_into(bytearray(0)))
try:
    c.recv_into(bytearray(4), 8)
except ValueError as e:
    print("ValueError", e)

c.setblocking(False)
try:
    c.recv_into(buf)
except OSError as e:
    print("non-blocking", e.errno == errno.EAGAIN)
c.settimeout(0.2)
try:
    c.recv_into(buf)
except OSError as e:
    print("recv_into time-out", e.errno == errno.ETIMEDOUT)
s.settimeout(0)
try:
    s.recvfrom_into(buf)
except OSError as e:
    print("recvfrom_into non-blocking", e.errno == errno.EAGAIN)
s.settimeout(0.2)
try:
    s.recvfrom_into(buf)
except OSError as e:
    print("recvfrom_into time-out", e.errno == errno.ETIMEDOUT)

never = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
for name in ("send", "sendall"):
    try:
        getattr(never, name)(b"x")
    except BrokenPipeError:
        print(name, "BrokenPipeError")

c.close()
c.close()
for name, args in (("recv_into", (buf,)), ("send", (b"x",)), ("sendall", (b"x",)), ("recvfrom_into", (buf,))):
    try:
        getattr(c, name)(*args)
    except OSError as e:
        print(name, "after close", e.errno == errno.EBADF)

with pool.socket(pool.AF_INET, pool.SOCK_DGRAM) as w:
    w.bind(("", 0))
print("closed by with", end=" ")
try:
    w.recv_into(buf)
except OSError as e:
    print(e.errno == errno.EBADF)
"""


def test_udp_against_an_echo_peer(tmp_path, udp_peer):
    rc, out = run(tmp_path, UDP_PROGRAM, udp_peer.port)
    assert (rc, out.splitlines()) == (0, [
        "True 5",
        "5 b'hello' True",
        "b'all' True",
        "4 2 b'pi'",
        "3 b'xyz' 0",
        "ValueError buffer too small for requested bytes",
        "non-blocking True",
        "recv_into time-out True",
        "recvfrom_into non-blocking True",
        "recvfrom_into time-out True",
        "send BrokenPipeError",
        "sendall BrokenPipeError",
        "recv_into after close True",
        "send after close True",
        "sendall after close True",
        "recvfrom_into after close True",
        "closed by with True",
    ])


BAD_ARGUMENTS = PRELUDE + """\
s = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
cases = [
    ("socket AF_INET6", lambda: pool.socket(pool.AF_INET6)),
    ("SocketPool(None)", lambda: socketpool.SocketPool(None)),
    ("connect port -1", lambda: s.connect(("h", -1))),
    ("bind port 65536", lambda: s.bind(("", 65536))),
    ("sendto port 70000", lambda: s.sendto(b"x", ("127.0.0.1", 70000))),
    ("sendto 256.0.0.1", lambda: s.sendto(b"x", ("256.0.0.1", 9))),
    ("sendto 1.2.3", lambda: s.sendto(b"x", ("1.2.3", 9))),
    ("connect a name", lambda: s.connect(("printer.local", 9))),
    ("connect off the machine", lambda: s.connect(("192.0.2.1", 9))),
    ("bind off the machine", lambda: s.bind(("192.0.2.1", 0))),
    ("address of 3", lambda: s.bind(("", 1, 2))),
    ("host not str", lambda: s.bind((1, 2))),
    ("getaddrinfo port 65536", lambda: pool.getaddrinfo("127.0.0.1", 65536)),
    ("getaddrinfo 1.2.3.300", lambda: pool.getaddrinfo("1.2.3.300", 80)),
    ("recv_into read-only", lambda: s.recv_into(b"1234")),
]
for name, op in cases:
    try:
        op()
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, e.args)
info = pool.getaddrinfo("127.0.0.1", 8080)
print(info, info[0][0] == pool.AF_INET)
"""


def test_bad_arguments_raise_clear_errors(tmp_path):
    rc, out = run(tmp_path, BAD_ARGUMENTS)
    noname = "gaierror (-2, 'Name or service not known')"
    assert (rc, out.splitlines()) == (0, [
        "socket AF_INET6 NotImplementedError ('Unsupported socket type',)",
        "SocketPool(None) ValueError ('SocketPool can only be used with wifi.radio or hostnetwork.HostNetwork',)",
        "connect port -1 ValueError ('port must be >= 0',)",
        "bind port 65536 ValueError ('port must be 0-65535',)",
        "sendto port 70000 ValueError ('port must be 0-65535',)",
        "sendto 256.0.0.1 " + noname,
        "sendto 1.2.3 " + noname,
        "connect a name " + noname,
        "connect off the machine OSError (114,)",
        "bind off the machine OSError (125,)",
        "address of 3 ValueError ('requested length 2 but object has length 3',)",
        "host not str TypeError ('host must be of type str, not int',)",
        "getaddrinfo port 65536 ValueError ('port must be 0-65535',)",
        "getaddrinfo 1.2.3.300 " + noname,
        "recv_into read-only TypeError ('object with buffer protocol required',)",
        "[(2, 0, 0, '', ('127.0.0.1', 8080))] True",
    ])


TCP_CLIENT = PRELUDE + """\
port = int(sys.argv[1])
s = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
s.settimeout(10)
s.connect(("127.0.0.1", port))
s.sendall(b"hello board")
buf = bytearray(32)
got = b""
while len(got) < 11:
    n = s.recv_into(buf)
    got += bytes(buf[:n])
print(got)
s.close()
refused = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
try:
    refused.connect(("127.0.0.1", int(sys.argv[2])))
except OSError as e:
    print("refused", e.errno == errno.ECONNREFUSED)
"""


def test_tcp_client_against_a_host_server(tmp_path):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def serve():
        conn, _ = server.accept()
        with conn:
            data = b""
            while len(data) < 11:
                data += conn.recv(64)
            conn.sendall(data.upper())

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    rc, out = run(tmp_path, TCP_CLIENT, server.getsockname()[1], free_port())
    thread.join(TIMEOUT)
    server.close()
    assert (rc, out.splitlines()) == (0, ["b'HELLO BOARD'", "refused True"])


TCP_SERVER = PRELUDE + """\
port = int(sys.argv[1])
l = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
l.setsockopt(pool.SOL_SOCKET, pool.SO_REUSEADDR, 1)
l.bind(("", port))
l.listen(1)
l.settimeout(0.2)
try:
    l.accept()
except OSError as e:
    print("accept time-out", e.errno == errno.ETIMEDOUT)
l.settimeout(0)
try:
    l.accept()
except OSError as e:
    print("accept non-blocking", e.errno == errno.EAGAIN)
l.settimeout(None)
print("listening", flush=True)
conn, peer = l.accept()
print("peer", peer[0], type(peer[1]).__name__)
conn.setsockopt(pool.IPPROTO_TCP, pool.TCP_NODELAY, 1)
buf = bytearray(64)
n = conn.recv_into(buf)
conn.send(b"got " + bytes(buf[:n]))
conn.settimeout(10)
print("end", conn.recv_into(buf))
conn.close()
l.close()
"""


def test_tcp_server_accepts_a_host_client(tmp_path):
    port = free_port()
    program = tmp_path / "prog.py"
    program.write_text(TCP_SERVER)
    proc = subprocess.Popen([LUMORA, "run", "prog.py", str(port)], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    lines = []
    while not lines or lines[-1] != "listening":
        lines.append(proc.stdout.readline().rstrip("\n"))
        assert lines[-1] != "" or proc.poll() is None
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as client:
        client.sendall(b"abc")
        assert client.recv(64) == b"got abc"
    out, _ = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 0
    assert lines + out.splitlines() == [
        "accept time-out True", "accept non-blocking True", "listening", "peer 127.0.0.1 int", "end 0"]


def test_board_stack_has_datagrams_only(tmp_path, udp_peer):
    source = PRELUDE + """\
try:
    pool.socket(pool.AF_INET, pool.SOCK_STREAM)
except RuntimeError as e:
    print("stream", e)
u = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
u.settimeout(10)
u.sendto(b"still", ("127.0.0.1", int(sys.argv[1])))
buf = bytearray(8)
n, _ = u.recvfrom_into(buf)
print(bytes(buf[:n]))
try:
    pool.getaddrinfo("localhost", 80)
except OSError as e:
    print("localhost", type(e).__name__)
"""
    rc, out = run(tmp_path, source, udp_peer.port, options=("--net", "board"))
    assert (rc, out.splitlines()) == (0, ["stream Out of sockets", "b'still'", "localhost gaierror"])
    rc, out = run(tmp_path, "import socketpool, wifi\n"
                  "p = socketpool.SocketPool(wifi.radio)\n"
                  "print(p.getaddrinfo('localhost', 80)[0][4])\n")
    assert (rc, out) == (0, "('127.0.0.1', 80)\n")


def interrupt_when_waiting(proc):
    assert proc.stdout.readline() == "waiting\n"
    wait_until_asleep_in(proc.pid, "poll", TIMEOUT)
    proc.send_signal(signal.SIGINT)
    return proc.communicate(timeout=TIMEOUT)[1]  # the traceback: lumora run prints it on standard error


@pytest.mark.parametrize("call, failure", [
    ("s.recv_into(b)", "OSError: [Errno 11] EAGAIN"),
    ("s.recvfrom_into(b)", "BrokenPipeError: 32"),
])
def test_ctrl_c_inside_a_blocking_receive(tmp_path, call, failure):
    # The receive fails first; the interrupt follows at the next instruction.
    program = tmp_path / "prog.py"
    program.write_text(PRELUDE + f"""\
s = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
b = bytearray(4)
print("waiting")
try:
    {call}
except OSError as e:
    print(type(e).__name__, *e.args)
while True:
    pass
""")
    proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    out = interrupt_when_waiting(proc)
    assert proc.returncode == 130
    failed, interrupted = out.split("During handling of the above exception, another exception occurred:")
    assert failed.endswith(failure + "\n\n") and interrupted.endswith("KeyboardInterrupt: \n")


def test_ctrl_c_inside_a_blocking_accept(tmp_path):
    program = tmp_path / "prog.py"
    program.write_text(PRELUDE + """\
l = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
l.bind(("127.0.0.1", 0))
l.listen(1)
print("waiting")
try:
    l.accept()
except OSError as e:
    print("accept", e.errno)
""")
    proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    out = interrupt_when_waiting(proc)
    assert proc.returncode == 130 and out.endswith("KeyboardInterrupt: \n")


SIX_SOCKETS = PRELUDE + """\
held = [pool.socket(pool.AF_INET, pool.SOCK_DGRAM) for _ in range(6)]
try:
    pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
except RuntimeError as e:
    print("seventh:", e)
held.pop().close()
held.append(pool.socket(pool.AF_INET, pool.SOCK_DGRAM))
print("six open again")
"""


def test_socket_limit_and_sockets_freed_at_program_end(board_dir):
    # boot.py leaves its six sockets open; the program after it still gets six.
    put(board_dir, "boot.py", SIX_SOCKETS)
    put(board_dir, "code.py", SIX_SOCKETS)
    child = boot(board_dir)
    child.expect_exact("seventh: Out of sockets")
    child.expect_exact("six open again")
    child.expect_exact("Code done running.")
    quit_board(child)
    boot_out = drive(board_dir, "cat", "boot_out.txt").decode()
    assert "seventh: Out of sockets" in boot_out and "six open again" in boot_out


IPADDRESS_CASES = """\
import ipaddress
cases = [
    "ipaddress.ip_address('192.168.4.1')",
    "ipaddress.ip_address(0x0104A8C0)",
    "ipaddress.ip_address('0.0.0.0')",
    "ipaddress.ip_address('255.255.255.255')",
    "ipaddress.ip_address('1.2.3')",
    "ipaddress.ip_address('1.2.3.4.5')",
    "ipaddress.ip_address('1..3.4')",
    "ipaddress.ip_address('1.2.3.256')",
    "ipaddress.ip_address('300.1.1.1')",
    "ipaddress.ip_address('1.2.3.-4')",
    "ipaddress.ip_address(' 1.2.3.4')",
    "ipaddress.ip_address(1.5)",
    "ipaddress.IPv4Address(bytes([127, 0, 0, 1])) == ipaddress.ip_address('127.0.0.1')",
    "ipaddress.IPv4Address('10.0.0.1') == ipaddress.IPv4Address('10.0.0.2')",
    "ipaddress.IPv4Address('10.0.0.1') == '10.0.0.1'",
    "ipaddress.IPv4Address(b'abc')",
    "ipaddress.IPv4Address(address=0x0100007F).packed",
    "hash(ipaddress.ip_address('1.2.3.4')) == hash(b'\\\\x01\\\\x02\\\\x03\\\\x04')",
    "len({ipaddress.ip_address('1.2.3.4'), ipaddress.IPv4Address(bytes([1, 2, 3, 4]))})",
    "type(ipaddress.ip_address('1.2.3.4'))",
]
for case in cases:
    try:
        print(case, '->', eval(case))
    except Exception as e:
        print(case, '->', type(e).__name__, e)
"""


def test_ipaddress_cases(tmp_path):
    rc, out = run(tmp_path, IPADDRESS_CASES)
    results = [line.split(" -> ", 1)[1] for line in out.splitlines()]
    invalid = "ValueError Not a valid IP string"
    assert (rc, results) == (0, [
        "192.168.4.1", "192.168.4.1", "0.0.0.0", "255.255.255.255",
        invalid, invalid, invalid, invalid, invalid, invalid, invalid,
        "ValueError Only int or string supported for ip",
        "True", "False", "False",
        "ValueError Address must be 4 bytes long",
        "b'\\x7f\\x00\\x00\\x01'",
        "True", "1",
        "<class 'Address'>",
    ])


class FullListener:
    """A host listener whose accept queue is full, so that a new connect stays in progress."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(0)
        self.port = self.server.getsockname()[1]
        self.fillers = []
        for _ in range(3):
            c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            c.setblocking(False)
            try:
                c.connect(("127.0.0.1", self.port))
            except BlockingIOError:
                pass
            self.fillers.append(c)

    def close(self):
        for c in self.fillers:
            c.close()
        self.server.close()


def test_connect_in_progress_times_out(tmp_path):
    listener = FullListener()
    try:
        rc, out = run(tmp_path, PRELUDE + """\
port = int(sys.argv[1])
for timeout in (0.3, 0):
    s = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect(("127.0.0.1", port))
        print("connected")
    except OSError as e:
        print(timeout, e.errno == errno.ETIMEDOUT)
    s.close()
""", listener.port)
    finally:
        listener.close()
    assert (rc, out.splitlines()) == (0, ["0.3 True", "0 True"])


def test_ctrl_c_inside_a_blocking_connect(tmp_path):
    listener = FullListener()
    program = tmp_path / "prog.py"
    program.write_text(PRELUDE + f"""\
s = pool.socket(pool.AF_INET, pool.SOCK_STREAM)
print("waiting")
s.connect(("127.0.0.1", {listener.port}))
print("after connect")
""")
    try:
        proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        err = interrupt_when_waiting(proc)
    finally:
        listener.close()
    # The connect ends without an error of its own; the interrupt follows.
    assert proc.returncode == 130
    assert err.endswith("KeyboardInterrupt: \n") and "OSError" not in err
