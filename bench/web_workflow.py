#!/usr/bin/env python3
"""Requests per second of the web workflow on loopback: version.json, and a 100 KB PUT and GET.

Boots a board in a temporary state directory (build/lumora), runs each request kind for a few
seconds and prints the rates. Run from the repository's top: python3 bench/web_workflow.py
"""
import base64
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
from board_fixture import boot, put, quit_board  # noqa: E402

AUTH = {"Authorization": "Basic " + base64.b64encode(b":bench").decode()}


def rate(port, method, path, body=None, seconds=3.0):
    n = 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        conn.request(method, path, body=body, headers=AUTH)
        response = conn.getresponse()
        response.read()
        conn.close()
        assert response.status in (200, 201, 204), response.status
        n += 1
    return n / (time.monotonic() - start)


def main():
    with tempfile.TemporaryDirectory() as d:
        state = __import__("pathlib").Path(d)
        child = boot(state)
        child.expect("Press any key")
        quit_board(child)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        put(state, "settings.toml", 'LUMORADRV_SAFE_MODE_DELAY = 0\nLUMORADRV_WIFI_SSID = "b"\n'
                                    f'LUMORADRV_WEB_API_PASSWORD = "bench"\nLUMORADRV_WEB_API_PORT = {port}\n')
        put(state, "code.py", "pass\n")
        child = boot(state)
        child.expect("Press any key")
        child.send("\r")  # at the prompt, so that a PUT does not reload a program
        child.expect(">>> ")
        body = os.urandom(100 * 1024)
        print(f"version.json: {rate(port, 'GET', '/lm/version.json'):.1f} requests/s")
        put_rate = rate(port, "PUT", "/fs/bench.bin", body)
        print(f"PUT 100 KB:   {put_rate:.2f} requests/s ({put_rate * 100:.0f} KB/s)")
        get_rate = rate(port, "GET", "/fs/bench.bin")
        print(f"GET 100 KB:   {get_rate:.2f} requests/s ({get_rate * 100:.0f} KB/s)")
        quit_board(child)


if __name__ == "__main__":
    main()
