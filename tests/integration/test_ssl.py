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
