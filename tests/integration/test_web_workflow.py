"""The web workflow from outside, as a browser or a tool uses it: curl and Python's http and
WebSocket clients against a booted board on loopback."""

import base64
import http.client
import json
import os
import socket
import subprocess
import time

import pexpect
import pytest

from board_fixture import LUMORA, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)

PASSWORD = "secret"
AUTH = {"Authorization": "Basic " + base64.b64encode(b":" + PASSWORD.encode()).decode()}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def settings(port, extra=""):
    return (f'LUMORADRV_SAFE_MODE_DELAY = 0\nLUMORADRV_WIFI_SSID = "Lumora Lab"\nLUMORADRV_WIFI_PASSWORD = "labpass1"\n'
            f'LUMORADRV_WEB_API_PASSWORD = "{PASSWORD}"\nLUMORADRV_WEB_API_PORT = {port}\n{extra}')


class Board:
    def __init__(self, state_dir, port):
        self.state_dir = state_dir
        self.port = port
        self.child = boot(state_dir)
        self.child.expect("Press any key to enter the REPL")

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        data = response.read()
        conn.close()
        return response.status, dict(response.getheaders()), data

    def raw(self, data):
        """The whole reply to bytes sent as they are (the server closes after one reply)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(data)
            chunks = []
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    return b"".join(chunks)
                chunks.append(chunk)

    def quit(self):
        quit_board(self.child)


@pytest.fixture
def board(board_dir):
    port = free_port()
    put(board_dir, "settings.toml", settings(port))
    put(board_dir, "code.py", "print('first program')\n")
    b = Board(board_dir, port)
    yield b
    if b.child.isalive():
        b.quit()


def test_the_board_says_where_to_open_it(board):
    # Printed as the server starts, before the program runs.
    assert f"lumora: the web workflow is on http://127.0.0.1:{board.port}/" in board.child.before


def test_device_information(board):
    status, headers, body = board.request("GET", "/lm/version.json")
    assert status == 200 and headers["Transfer-Encoding"] == "chunked"
    info = json.loads(body)
    assert list(info) == ["web_api_version", "version", "build_date", "board_name", "mcu_name", "board_id",
                          "creator_id", "creation_id", "hostname", "port", "UID", "ip"]
    assert info["web_api_version"] == 4 and info["port"] == board.port and info["creator_id"] == 4617
    assert len(info["UID"]) == 64 and info["board_name"] == "" and info["hostname"] == ""
    status, _, body = board.request("GET", "/lm/devices.json")
    assert status == 200 and json.loads(body) == {"total": 0, "devices": []}
    status, _, body = board.request("GET", "/lm/diskinfo.json")
    disks = json.loads(body)
    assert disks[0]["root"] == "/" and disks[0]["writable"] is True and disks[0]["block_size"] >= 512


def test_fixed_replies_byte_exact(board):
    assert board.raw(b"OPTIONS /fs/ HTTP/1.1\r\nHost: x\r\n\r\n") == (
        b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n"
        b"Access-Control-Expose-Headers: Access-Control-Allow-Methods\r\n"
        b"Access-Control-Allow-Headers: X-Timestamp, X-Destination, Content-Type, Authorization\r\n"
        b"Access-Control-Allow-Methods:GET, OPTIONS, PUT, DELETE, MOVE\r\n"
        b"Access-Control-Allow-Credentials: true\r\nVary: Origin, Accept, Upgrade\r\n"
        b"Access-Control-Allow-Origin: *\r\n\r\n")
    assert board.raw(b"GET /fs/ HTTP/1.1\r\n\r\n").startswith(
        b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Basic realm=\"Lumora\"\r\n")
    assert board.raw(b"GET / HTTP/1.0\r\n\r\n") == b"HTTP/1.1 501 Not Implemented\r\n\r\n"
    for request, status in [(b"POST / HTTP/1.1\r\n\r\n", b"405"), (b"GET /nothing HTTP/1.1\r\n\r\n", b"404"),
                            (b"GET /edit/ HTTP/1.1\r\n\r\n", b"401"), (b"GET /code/ HTTP/1.1\r\n\r\n", b"200"),
                            (b"GET /" + b"a" * 300 + b" HTTP/1.1\r\n\r\n", b"414"),
                            (b"PUT /fs/x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", b"400"),
                            (b"GET / HTTP/1.1\r\nHost: lumora.local\r\n\r\n", b"404")]:
        assert board.raw(request).split(b" ")[1] == status, request


@pytest.mark.parametrize("origin, host, status", [
    ("http://localhost:3000", "192.168.1.5", 200),   # localhost, with a port, passes whatever the host
    ("http://localhost", "anything", 200),
    ("http://127.0.0.1:8080", "127.0.0.1:8080", 200),  # the board's own address
    ("http://evil.example", "127.0.0.1:8080", 403),
    ("https://127.0.0.1:8080", "127.0.0.1:8080", 403),  # present and failing the check: refused
    ("http://localhost.evil.example", "x", 403),
])
def test_origin_rule(board, origin, host, status):
    got, headers, _ = board.request("GET", "/lm/devices.json", headers={"Origin": origin, "Host": host})
    assert got == status
    if status == 200:
        assert headers["Access-Control-Allow-Origin"] == origin


def test_files_through_the_api(board):
    data = os.urandom(3000)
    status, _, _ = board.request("PUT", "/fs/blob.bin", body=data, headers={**AUTH, "X-Timestamp": "1700000000000"})
    assert status == 201
    status, _, _ = board.request("PUT", "/fs/blob.bin", body=data[:100], headers={**AUTH, "X-Timestamp": "1700000000000"})
    assert status == 204  # an existing file, now shorter
    status, headers, body = board.request("GET", "/fs/blob.bin", headers=AUTH)
    assert status == 200 and body == data[:100] and headers["Content-Type"] == "application/octet-stream"
    assert board.request("PUT", "/fs/lib/deep/", headers=AUTH)[0] == 201
    assert board.request("PUT", "/fs/lib/deep/", headers=AUTH)[0] == 204
    status, _, body = board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})
    listing = json.loads(body)
    names = {f["name"]: f for f in listing["files"]}
    assert names["blob.bin"]["file_size"] == 100 and names["lib"]["directory"] is True
    assert names["blob.bin"]["modified_ns"] == 1700000000 * 10**9
    assert board.request("MOVE", "/fs/blob.bin", headers={**AUTH, "X-Destination": "/fs/lib/moved.bin"})[0] == 201
    assert board.request("MOVE", "/fs/lib/moved.bin", headers={**AUTH, "X-Destination": "/fs/code.py"})[0] == 412
    assert board.request("MOVE", "/fs/absent", headers={**AUTH, "X-Destination": "/fs/other"})[0] == 404
    assert board.request("MOVE", "/fs/lib/moved.bin", headers=AUTH)[0] == 400  # no destination
    assert board.request("MOVE", "/fs/lib/moved.bin", headers={**AUTH, "X-Destination": "/elsewhere"})[0] == 400
    assert board.request("GET", "/fs/lib/%2e%2e/%2e%2e/code.py", headers=AUTH)[0] == 400
    assert board.request("GET", "/fs/bad%zzname", headers=AUTH)[0] == 400
    assert board.request("DELETE", "/fs/", headers=AUTH)[0] == 403  # never the volume's root
    status, _, body = board.request("GET", "/fs/lib/", headers={**AUTH, "Accept": "application/json"})
    assert [f["name"] for f in json.loads(body)["files"]] == ["deep", "moved.bin"] or \
        sorted(f["name"] for f in json.loads(body)["files"]) == ["deep", "moved.bin"]
    assert board.request("DELETE", "/fs/lib/", headers=AUTH)[0] == 204
    assert board.request("GET", "/fs/lib/moved.bin", headers=AUTH)[0] == 404
    # A name FAT cannot hold is refused as a bad request.
    assert board.request("PUT", '/fs/q%22uote.txt', body=b"x", headers=AUTH)[0] == 400
    board.quit()
    fsck = subprocess.run(["fsck.fat", "-n", str(board.state_dir / "drive.bin")], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr


def test_curl_put_and_get_identical_bytes(board, tmp_path):
    payload = tmp_path / "payload.bin"
    payload.write_bytes(os.urandom(20000))
    base = f"http://127.0.0.1:{board.port}"
    put_result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", f":{PASSWORD}",
                                 "-T", str(payload), f"{base}/fs/payload.bin"], capture_output=True, text=True,
                                timeout=60)
    assert put_result.stdout == "201"  # curl sends Expect: 100-continue for this size
    got = subprocess.run(["curl", "-s", "-u", f":{PASSWORD}", f"{base}/fs/payload.bin"], capture_output=True,
                         timeout=60)
    assert got.stdout == payload.read_bytes()


def test_a_put_larger_than_the_drive_changes_nothing(board):
    before = json.loads(board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})[2])
    huge = 4 * 1024 * 1024
    # With Expect: the refusal comes before any of the body.
    reply = board.raw(b"PUT /fs/huge.bin HTTP/1.1\r\nAuthorization: " + AUTH["Authorization"].encode() +
                      b"\r\nContent-Length: %d\r\nExpect: 100-continue\r\n\r\n" % huge)
    assert reply.startswith(b"HTTP/1.1 417 Expectation Failed\r\n")
    after = json.loads(board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})[2])
    assert after["free"] == before["free"]
    assert "huge.bin" not in [f["name"] for f in after["files"]]


def test_saving_code_py_reloads_the_program(board):
    status, _, _ = board.request("PUT", "/fs/code.py", body=b"print('second program')\n", headers=AUTH)
    assert status == 204
    board.child.expect("second program")


def test_websocket_console(board):
    import asyncio

    import websockets

    async def session():
        uri = f"ws://127.0.0.1:{board.port}/lm/serial/"
        async with websockets.connect(uri, extra_headers=AUTH, ping_interval=None) as ws:
            await ws.send("\r")  # into the prompt
            await ws.send("print(6*7)\r")
            seen = ""
            while "42" not in seen:
                seen += await asyncio.wait_for(ws.recv(), 20)
            pong = await ws.ping(b"abcd")
            await asyncio.wait_for(pong, 10)
            await ws.send("print('x' * 200)\r")  # a 126-length frame comes back
            seen = ""
            while "x" * 200 not in seen:
                seen += await asyncio.wait_for(ws.recv(), 20)
            await ws.send("print('loop' + 'ing'); exec('while True: pass')\r")
            seen = ""
            while "looping" not in seen:
                seen += await asyncio.wait_for(ws.recv(), 20)
            await ws.send("\x03")
            seen = ""
            while "KeyboardInterrupt" not in seen:
                seen += await asyncio.wait_for(ws.recv(), 20)
            # A second browser takes over; the first is closed.
            async with websockets.connect(uri, extra_headers=AUTH, ping_interval=None) as second:
                await second.send("print(1+1)\r")
                seen = ""
                while "2" not in seen:
                    seen += await asyncio.wait_for(second.recv(), 20)
                with pytest.raises(websockets.ConnectionClosed):
                    while True:
                        await asyncio.wait_for(ws.recv(), 20)

    board.child.send("\r")
    board.child.expect(">>> ")
    asyncio.run(session())


def test_websocket_needs_the_password(board):
    reply = board.raw(b"GET /lm/serial/ HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    assert reply.startswith(b"HTTP/1.1 401")
    reply = board.raw(b"GET /lm/serial/ HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nAuthorization: " +
                      AUTH["Authorization"].encode() + b"\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      b"Sec-WebSocket-Version: 13\r\n\r\n" + bytes([0x88, 0x80, 1, 2, 3, 4]))
    # The accept value of RFC 6455's own example, then the close answered.
    assert reply.startswith(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n")
    assert reply.endswith(bytes([0x88, 0x00]))


def test_a_stalled_or_vanished_client_does_not_hold_the_server(board):
    with socket.create_connection(("127.0.0.1", board.port)) as stalled:
        stalled.sendall(b"GET /lm/version")  # and then nothing
        with socket.create_connection(("127.0.0.1", board.port)) as gone:
            gone.sendall(b"PUT /fs/x HTTP/1.1\r\nContent-")
        status, _, _ = board.request("GET", "/lm/devices.json")
        assert status == 200
    # Auto-reload still works after a client vanished mid-request.
    assert board.request("PUT", "/fs/code.py", body=b"print('after the stall')\n", headers=AUTH)[0] == 204
    board.child.expect("after the stall")


# ---------------------------------------------------------------------------------------------
# The built-in pages in a real browser (headless Chromium driven by Selenium).

def chromium_driver():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


SCREENSHOTS = os.path.abspath(os.path.join(os.environ.get("LUMORA_BUILD_DIR", "build"), "web-screenshots"))


def test_pages_in_a_browser(board, tmp_path):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as ec
    from selenium.webdriver.support.ui import WebDriverWait

    os.makedirs(SCREENSHOTS, exist_ok=True)
    driver = chromium_driver()
    wait = WebDriverWait(driver, 30)
    base = f"http://127.0.0.1:{board.port}"
    try:
        # The file browser: the page itself needs the password, which the URL carries.
        driver.get(f"http://:{PASSWORD}@127.0.0.1:{board.port}/fs/")
        driver.execute_script("sessionStorage.setItem('lumora-password', arguments[0])", PASSWORD)
        driver.get(f"{base}/fs/#/")
        wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='code.py']")))
        driver.save_screenshot(os.path.join(SCREENSHOTS, "files.png"))
        # A new folder, then a file uploaded into the top directory.
        driver.find_element(By.ID, "folder-name").send_keys("made_here")
        driver.find_element(By.ID, "mkdir").click()
        wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='made_here']")))
        upload = str(tmp_path / "a&lt;b&gt;.txt")
        with open(upload, "w") as f:
            f.write("uploaded from the browser\n")
        driver.find_element(By.ID, "upload").send_keys(upload)
        driver.find_element(By.ID, "upload-button").click()
        wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='a&lt;b&gt;.txt']")))
        # The name is shown as text, never as markup.
        row = driver.find_element(By.CSS_SELECTOR, "tr[data-name='a&lt;b&gt;.txt']")
        assert row.find_element(By.TAG_NAME, "a").text == "a&lt;b&gt;.txt"
        status, _, body = board.request("GET", "/fs/a%26lt%3Bb%26gt%3B.txt", headers=AUTH)
        assert status == 200 and body == b"uploaded from the browser\n"
        # Rename and delete answer prompts and confirmations.
        row = driver.find_element(By.CSS_SELECTOR, "tr[data-name='a&lt;b&gt;.txt']")
        driver.execute_script("window.prompt = () => 'renamed.txt'; window.confirm = () => true;")
        row.find_element(By.XPATH, ".//button[text()='Rename']").click()
        wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='renamed.txt']")))
        row = driver.find_element(By.CSS_SELECTOR, "tr[data-name='renamed.txt']")
        row.find_element(By.XPATH, ".//button[text()='Delete']").click()
        wait.until(ec.invisibility_of_element_located((By.CSS_SELECTOR, "tr[data-name='renamed.txt']")))
        driver.save_screenshot(os.path.join(SCREENSHOTS, "files-after.png"))

        # The editor saves code.py, and the board reloads it.
        driver.get(f"{base}/edit/#/code.py")
        editor = wait.until(ec.presence_of_element_located((By.ID, "editor")))
        wait.until(lambda d: "first program" in editor.get_attribute("value"))
        driver.execute_script("document.getElementById('editor').value = \"print('saved in the browser')\\n\"")
        driver.find_element(By.ID, "save").click()
        wait.until(lambda d: d.find_element(By.ID, "status").text == "Saved")
        board.child.expect("saved in the browser")
        driver.save_screenshot(os.path.join(SCREENSHOTS, "editor.png"))

        # The serial page: typed input reaches the prompt and its output comes back.
        driver.get(f"http://:{PASSWORD}@127.0.0.1:{board.port}/lm/serial/")
        wait.until(lambda d: d.find_element(By.ID, "state").text == "connected")
        box = driver.find_element(By.ID, "input")
        box.send_keys("\n")
        box.send_keys("print(7*6)\n")
        wait.until(lambda d: "42" in d.find_element(By.ID, "terminal").text)
        driver.save_screenshot(os.path.join(SCREENSHOTS, "serial.png"))
    finally:
        driver.quit()


def test_the_boards_own_stack_serves_nothing(board_dir):
    # The board's network stack has no TCP: the server starts but nobody can connect.
    port = free_port()
    put(board_dir, "settings.toml", settings(port))
    child = pexpect.spawn(LUMORA, ["--state", str(board_dir), "--net", "board"], timeout=60, encoding="utf-8",
                          codec_errors="replace")
    child.expect("Press any key to enter the REPL")
    try:
        with pytest.raises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10)
    finally:
        quit_board(child)


def test_the_usb_host_holds_the_drive(board):
    # Once the USB host has taken the drive, the web may read but not change it.
    subprocess.run([LUMORA, "usb", "--state", str(board.state_dir), "ls"], check=True, capture_output=True,
                   timeout=60)
    reply = board.raw(b"PUT /fs/x.txt HTTP/1.1\r\nAuthorization: " + AUTH["Authorization"].encode() +
                      b"\r\nContent-Length: 1\r\n\r\nx")
    assert reply.startswith(b"HTTP/1.1 409 Conflict\r\nContent-Length: 19\r\n")
    assert reply.endswith(b"\r\n\r\nUSB storage active.")
    assert board.request("DELETE", "/fs/code.py", headers=AUTH)[0] == 409
    listing = json.loads(board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})[2])
    assert listing["writable"] is False


def test_time_stamps_reach_the_drive(board):
    stamp_ms = 1700000000000  # 2023-11-14 22:13:20 UTC
    assert board.request("PUT", "/fs/stamped.txt", body=b"t", headers={**AUTH, "X-Timestamp": str(stamp_ms)})[0] == 201
    assert board.request("PUT", "/fs/stamped_dir/", headers={**AUTH, "X-Timestamp": str(stamp_ms)})[0] == 201
    board.quit()
    listing = subprocess.run(["mdir", "-i", str(board.state_dir / "drive.bin"), "::/"], capture_output=True,
                             text=True, env={**os.environ, "MTOOLS_SKIP_CHECK": "1"}).stdout
    lines = [line for line in listing.splitlines() if "stamped" in line.lower()]
    assert len(lines) == 2 and all("2023-11-14" in line and "22:13" in line for line in lines), listing


def test_a_put_larger_than_the_drive_without_expect(board):
    before = json.loads(board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})[2])
    size = (before["total"] + 8) * before["block_size"]  # more than the whole volume
    reply = board.raw(b"PUT /fs/huge.bin HTTP/1.1\r\nAuthorization: " + AUTH["Authorization"].encode() +
                      b"\r\nContent-Length: %d\r\n\r\n" % size + bytes(size))
    assert reply.startswith(b"HTTP/1.1 413 Payload Too Large\r\n")
    after = json.loads(board.request("GET", "/fs/", headers={**AUTH, "Accept": "application/json"})[2])
    assert after["free"] == before["free"] and "huge.bin" not in [f["name"] for f in after["files"]]


def test_a_request_in_one_byte_segments(board):
    with socket.create_connection(("127.0.0.1", board.port), timeout=30) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for byte in b"GET /lm/devices.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n":
            s.sendall(bytes([byte]))
        reply = b""
        while chunk := s.recv(4096):
            reply += chunk
    assert reply.startswith(b"HTTP/1.1 200 OK\r\n") and reply.endswith(b"]}\r\n0\r\n\r\n")


def test_a_thousand_requests_in_a_row(board):
    # The server keeps all its state in static records: request after request leaves it serving.
    for _ in range(1000):
        assert board.request("GET", "/lm/devices.json")[0] == 200
    assert board.request("PUT", "/fs/after.txt", body=b"still here", headers=AUTH)[0] == 201


def test_a_websocket_frame_with_a_16_bit_length(board):
    import asyncio

    import websockets

    async def session():
        uri = f"ws://127.0.0.1:{board.port}/lm/serial/"
        async with websockets.connect(uri, extra_headers=AUTH, ping_interval=None, max_size=None) as ws:
            # Input in a frame with a 16-bit length.
            await ws.send("print(len('" + "y" * 300 + "'))\r")
            seen = ""
            while "300" not in seen:
                seen += await asyncio.wait_for(ws.recv(), 20)

    board.child.send("\r")
    board.child.expect(">>> ")
    asyncio.run(session())
