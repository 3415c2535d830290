#!/usr/bin/env python3
"""Serves the board's page (build-web/page/) on loopback with the headers it needs.

The board's threads share the page's memory, which browsers allow only to a page isolated
from other origins: every answer carries Cross-Origin-Opener-Policy and
Cross-Origin-Embedder-Policy. Usage: tools/serve_web.py [--port N] [--dir DIR]; port 0 picks
a free one. The address is printed once the server listens.
"""
import argparse
import functools
import http.server
import os
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description="Serve the board's page on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--dir", default=os.path.join(root, "build-web", "page"))
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.dir, "lumora.js")):
        sys.exit("serve_web: no page in %s: run `make web` first" % args.dir)
    handler = functools.partial(IsolatedHandler, directory=args.dir)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print("serving the board at http://127.0.0.1:%d/" % server.server_address[1], flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
