"""ssl: contexts, wrapping and the closed-socket rules over a socket object written in Python;
TLS against openssl's own client and server with a test authority made here."""

import os
import subprocess
import textwrap

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

FAKE_SOCKET = """\
class FakeStream:
    type = 1
    def __init__(self, data=b""):
        self.data = data
        self.closed = 0
    def accept(self): pass
    def bind(self, a): pass
    def close(self): self.closed += 1
    def connect(self, a): pass
    def listen(self, b): pass
    def recv_into(self, b):
        n = min(len(b), len(self.data))
        b[:n] = self.data[:n]
        self.data = self.data[n:]
        return n
    def send(self, b): return len(b)
    def settimeout(self, t): pass
    def setsockopt(self, *a): pass
"""


def run(tmp_path, source, env=None, timeout=60):
    program = tmp_path / "prog.py"
    program.write_text(FAKE_SOCKET + textwrap.dedent(source))
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=timeout,
                            env={**os.environ, **(env or {})})
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def test_context_and_wrapping_rules(tmp_path):
    status, out, err = run(tmp_path, """\
        import ssl
        def attempt(f):
            try:
                f()
                print("ok")
            except OSError as e:
                print(type(e).__name__, e.errno)
            except Exception as e:
                print(type(e).__name__, e)
        c = ssl.create_default_context()
        print(type(c).__name__, c.check_hostname)
        c.check_hostname = True
        print(c.check_hostname)
        attempt(lambda: c.load_verify_locations(cafile="ca.pem"))
        attempt(lambda: c.load_verify_locations(capath="certs"))
        attempt(lambda: c.load_verify_locations(cadata=b"x"))
        class Datagram:
            type = 2
        attempt(lambda: c.wrap_socket(Datagram()))
        attempt(lambda: c.wrap_socket(FakeStream(), server_side=True, server_hostname="x"))
        attempt(lambda: c.wrap_socket(FakeStream(), server_hostname=b"x"))
        # Verifying without a name to check would accept any trusted certificate.
        attempt(lambda: c.wrap_socket(FakeStream()))
        sock = FakeStream()
        s = c.wrap_socket(sock, server_hostname="example.com")
        print(type(s).__name__)
        attempt(lambda: s.recv_into(bytearray(4), 8))
        print(s.recv_into(bytearray(0)))
        s.close()
        s.close()
        print("underlying closes", sock.closed)
        attempt(lambda: s.send(b"x"))
        attempt(lambda: s.recv_into(bytearray(1)))
        # cadata="" turns verification off: no name is needed, and the bundle comes back.
        c.load_verify_locations(cadata="")
        c.wrap_socket(FakeStream()).close()
        c.set_default_verify_paths()
        attempt(lambda: c.wrap_socket(FakeStream()))
        # A peer that is not speaking TLS: the handshake fails and leaves the socket closed.
        c.load_verify_locations(cadata="")
        t = c.wrap_socket(FakeStream(b"HTTP/1.0 400 Bad\\r\\n\\r\\n"))
        attempt(lambda: t.connect(("127.0.0.1", 443)))
        attempt(lambda: t.send(b"x"))
        attempt(lambda: c.load_verify_locations(cadata="-----BEGIN CERTIFICATE-----\\nAAAA\\n-----END CERTIFICATE-----\\n") or c.wrap_socket(FakeStream(), server_hostname="x"))
        """)
    assert status == 0, err + out
    lines = out.splitlines()
    assert lines[:10] == [
        "SSLContext False",
        "True",
        "NotImplementedError cafile",
        "NotImplementedError capath",
        "TypeError cadata must be of type str, not bytes",
        "RuntimeError Invalid socket for TLS",
        "ValueError Server side context cannot have hostname",
        "TypeError server_hostname must be of type str, not bytes",
        "ValueError check_hostname requires server_hostname",
        "SSLSocket",
    ]
    assert lines[10:16] == [
        "ValueError buffer too small for requested bytes",
        "0",
        "underlying closes 1",
        "OSError 9",
        "OSError 9",
        "ValueError check_hostname requires server_hostname",
    ]
    assert lines[16].startswith("OSError -")  # the TLS layer's own code for a bad record
    assert lines[17] == "OSError 9"
    assert lines[18] == "ValueError invalid cert"


# ---------------------------------------------------------------------------------------------
# Against openssl, over the simulated network's stream sockets.

import re
import signal
import socket
import sys

import pytest

GEN_BUNDLE = os.path.join(ROOT, "tools", "gen_crt_bundle.py")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_authority(d, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem",
            "-subj", f"/CN=Lumora Test {name}", "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", cwd=d)


def make_leaf(d, name, authority):
    (d / f"{name}.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
            "-subj", "/CN=localhost", cwd=d)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{authority}.pem", "-CAkey", f"{authority}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=d)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    d = tmp_path_factory.mktemp("pki")
    make_authority(d, "ca")
    make_authority(d, "stranger")
    make_leaf(d, "leaf", "ca")
    make_leaf(d, "stranger_leaf", "stranger")
    subprocess.run([sys.executable, GEN_BUNDLE, str(d / "ca.pem"), "--binary", str(d / "bundle.bin")], check=True)
    return d


class Server:
    """openssl s_server on an ephemeral loopback port (-www: a status page, then close-notify)."""

    def __init__(self, pki, leaf, *extra):
        self.proc = subprocess.Popen(
            ["openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", str(pki / f"{leaf}.pem"),
             "-key", str(pki / f"{leaf}.key"), "-naccept", "1", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        for line in self.proc.stdout:
            m = re.match(rb"ACCEPT 127\.0\.0\.1:(\d+)", line)
            if m:
                self.port = int(m.group(1))
                break
        else:
            raise RuntimeError("s_server did not start")

    def close(self):
        self.proc.kill()
        self.proc.wait()


CLIENT = """\
import socketpool, ssl, wifi
pool = socketpool.SocketPool(wifi.radio)
context = ssl.create_default_context()
{setup}
s = context.wrap_socket(pool.socket(pool.AF_INET, pool.SOCK_STREAM), server_hostname={name!r})
try:
    s.connect(("127.0.0.1", {port}))
except OSError as e:
    print("handshake failed", e.errno)
    raise SystemExit(3)
s.send(b"GET / HTTP/1.0\\r\\n\\r\\n")
page = bytearray()
buf = bytearray(512)
while True:
    n = s.recv_into(buf)
    if n == 0:
        break
    page += buf[:n]
print("page", bytes(page).split(b"\\r\\n")[0])
s.close()
try:
    s.recv_into(buf)
except OSError as e:
    print("after close", e.errno)
"""


def client(tmp_path, pki, port, name="localhost", setup="", bundle=True):
    env = {"LUMORA_CA_BUNDLE": str(pki / "bundle.bin")} if bundle else {}
    return run(tmp_path, CLIENT.format(setup=setup, name=name, port=port), env=env)


@pytest.mark.parametrize("version", ["-tls1_2"])
def test_client_verifies_through_the_bundle(tmp_path, pki, version):
    server = Server(pki, "leaf", "-www", version)
    try:
        status, out, err = client(tmp_path, pki, server.port)
    finally:
        server.close()
    assert status == 0, out + err
    assert "page b'HTTP/1.0 200 ok'" in out
    assert "after close 9" in out  # close-notify ended the stream with 0, then EBADF


@pytest.mark.parametrize("leaf, name, console", [
    ("leaf", "example.com", None),  # trusted, but issued for another name
    ("stranger_leaf", "localhost", "x509-crt-bundle:Failed to verify certificate"),  # unknown root
])
def test_client_refuses_what_it_cannot_verify(tmp_path, pki, leaf, name, console):
    server = Server(pki, leaf, "-www", "-tls1_2")
    try:
        status, out, err = client(tmp_path, pki, server.port, name=name)
    finally:
        server.close()
    assert status == 3, out + err
    assert "handshake failed" in out
    if console:
        assert console in out


def test_client_with_cadata_instead_of_the_bundle(tmp_path, pki):
    server = Server(pki, "leaf", "-www", "-tls1_2")
    ca = (pki / "ca.pem").read_text()
    try:
        status, out, err = client(tmp_path, pki, server.port, setup=f"context.load_verify_locations(cadata={ca!r})",
                                  bundle=False)
    finally:
        server.close()
    assert status == 0, out + err
    assert "page b'HTTP/1.0 200 ok'" in out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_server_side_against_s_client(tmp_path, pki):
    for name in ("leaf.pem", "leaf.key"):
        (tmp_path / name).write_bytes((pki / name).read_bytes())
    port = free_port()
    program = tmp_path / "prog.py"
    program.write_text(textwrap.dedent(f"""\
        import socketpool, ssl, wifi
        pool = socketpool.SocketPool(wifi.radio)
        context = ssl.create_default_context()
        context.load_cert_chain("leaf.pem", "leaf.key")
        context.load_verify_locations(cadata="")  # clients show no certificate of their own
        listener = context.wrap_socket(pool.socket(pool.AF_INET, pool.SOCK_STREAM), server_side=True)
        listener.bind(("127.0.0.1", {port}))
        listener.listen(1)
        print("listening", flush=True)
        conn, addr = listener.accept()
        buf = bytearray(64)
        n = conn.recv_into(buf)
        conn.send(b"echo: " + buf[:n])
        conn.close()
        listener.close()
        print("served", addr[0])
        """))
    proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert proc.stdout.readline().strip() == b"listening"
        peer = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-servername", "localhost",
                               "-CAfile", str(pki / "ca.pem"), "-verify_return_error", "-ign_eof"],
                              input=b"hello\n", capture_output=True, timeout=30)
        out, err = proc.communicate(timeout=30)
    finally:
        proc.kill()
    assert b"Verify return code: 0 (ok)" in peer.stdout, peer.stdout + peer.stderr
    assert b"echo: hello" in peer.stdout
    assert proc.returncode == 0, out + err
    assert b"served 127.0.0.1" in out


def test_ctrl_c_during_a_handshake(tmp_path, pki):
    # A peer that accepts the connection and then says nothing: the handshake waits.
    with socket.socket() as quiet:
        quiet.bind(("127.0.0.1", 0))
        quiet.listen(1)
        port = quiet.getsockname()[1]
        program = tmp_path / "prog.py"
        program.write_text(textwrap.dedent(f"""\
            import socketpool, ssl, wifi
            pool = socketpool.SocketPool(wifi.radio)
            s = ssl.create_default_context().wrap_socket(pool.socket(pool.AF_INET, pool.SOCK_STREAM),
                                                         server_hostname="localhost")
            print("handshaking", flush=True)
            s.connect(("127.0.0.1", {port}))
            """))
        proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        assert proc.stdout.readline().strip() == b"handshaking"
        conn, _ = quiet.accept()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        conn.close()
    assert proc.returncode == 130, out + err
    assert b"KeyboardInterrupt" in out + err
