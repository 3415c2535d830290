"""The board in a browser page (build-web/page/, from `make web`), driven by headless Chromium.

The page is served by tools/serve_web.py on a free loopback port; the test types on the
page's terminal as a person would and reads what the terminal shows. Skipped where the page
has not been built (no emscripten) or Chromium is missing.
"""

import os
import re
import subprocess
import sys
import time

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
WEB_BUILD_DIR = os.environ.get("LUMORA_WEB_BUILD_DIR", os.path.join(ROOT, "build-web"))
PAGE_DIR = os.path.join(WEB_BUILD_DIR, "page")

# Skipped test by test rather than as a module: a module with nothing collected fails its run.
if not os.path.exists(os.path.join(PAGE_DIR, "lumora.js")):
    pytestmark = pytest.mark.skip(
        reason="no page at %s: `make web` builds it where emscripten is installed (`make deps`)" % PAGE_DIR)
elif not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
    pytestmark = pytest.mark.skip(reason="headless Chromium (chromium, chromium-driver) is not installed")


@pytest.fixture
def page_url():
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "serve_web.py"), "--port", "0",
                               "--dir", PAGE_DIR], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"http://\S+", line)
        assert match, "the server said: %r" % line
        yield match.group(0)
    finally:
        server.terminate()
        server.wait(timeout=10)


@pytest.fixture
def driver():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    yield browser
    browser.quit()


class Board:
    """The page's terminal: what it shows, and keys typed into it."""

    def __init__(self, driver):
        self.driver = driver

    def screen(self):
        return self.driver.execute_script("return window.lumoraBoard ? window.lumoraBoard.screenText() : ''")

    def expect(self, pattern, timeout=60):
        end = time.monotonic() + timeout
        while True:
            text = self.screen()
            if re.search(pattern, text):
                return text
            if time.monotonic() > end:
                raise AssertionError("the page never showed %r; it shows:\n%s" % (pattern, text[-1500:]))
            time.sleep(0.1)

    def terminal(self):
        from selenium.webdriver.common.by import By

        element = self.driver.find_element(By.ID, "terminal")
        element.click()
        return element

    def open_repl(self):
        """Waits for the program's end and presses a key for the prompt; the terminal element."""
        from selenium.webdriver.common.keys import Keys

        self.expect("Hello World!")
        self.expect("Press any key to enter the REPL")
        terminal = self.terminal()
        terminal.send_keys(Keys.ENTER)
        self.expect(r">>> $")
        return terminal

    def saves(self):
        return self.driver.execute_script("return window.lumoraBoard.saves()")

    def wait_saved(self, timeout=30):
        # A save that started after the change has ended once the count moved by two.
        start = self.saves()
        end = time.monotonic() + timeout
        while self.saves() < start + 2:
            assert time.monotonic() < end, "the drive was not saved to the browser's storage"
            time.sleep(0.1)


def test_the_board_in_a_page(page_url, driver):
    from selenium.webdriver.common.keys import Keys

    board = Board(driver)
    driver.get(page_url)
    terminal = board.open_repl()
    terminal.send_keys("1+1" + Keys.ENTER)
    board.expect(r"1\+1\n2\n>>> $")

    # A file written by the program stays on the drive across a reload of the page.
    terminal.send_keys('import storage; storage.remount("/", readonly=False)' + Keys.ENTER)
    board.expect(r"readonly=False\)\n>>> $")
    terminal.send_keys('f = open("/note.txt", "w"); f.write("kept across reloads"); f.close()' + Keys.ENTER)
    board.expect(r"\n19\n>>> $")
    board.wait_saved()
    driver.refresh()
    terminal = board.open_repl()
    terminal.send_keys('open("/note.txt").read()' + Keys.ENTER)
    board.expect(r"'kept across reloads'\n>>> $")

    # Ctrl-C interrupts a program that never ends, and the prompt comes back.
    terminal.send_keys("while True: pass" + Keys.ENTER)
    board.expect(r"\.\.\. $")
    terminal.send_keys(Keys.ENTER)
    terminal.send_keys(Keys.CONTROL, "c")
    text = board.expect(r"KeyboardInterrupt: \n>>> $")
    assert 'File "<stdin>", line 1, in <module>' in text


def test_files_through_the_page(page_url, driver, tmp_path):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as ec
    from selenium.webdriver.support.ui import WebDriverWait

    board = Board(driver)
    wait = WebDriverWait(driver, 60)
    driver.get(page_url)
    board.expect("Press any key to enter the REPL")

    # An uploaded code.py reaches the drive as over USB: the board reloads and runs it.
    upload = tmp_path / "code.py"
    upload.write_text('print("uploaded", 6 * 7)\n')
    driver.find_element(By.ID, "upload").send_keys(str(upload))
    board.expect(r"soft reboot\ncode.py output:\nuploaded 42\n")
    row = wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='code.py']")))
    assert row.find_elements(By.TAG_NAME, "td")[1].text == str(len(upload.read_bytes()))

    # Edited and saved in the page: the same reload with the new text.
    row.find_element(By.XPATH, ".//button[text()='Edit']").click()
    text = wait.until(ec.visibility_of_element_located((By.ID, "text")))
    wait.until(lambda _: "uploaded" in text.get_attribute("value"))
    driver.execute_script("arguments[0].value = 'print(\"edited in the page\")\\n'", text)
    driver.find_element(By.ID, "save").click()
    board.expect(r"code.py output:\nedited in the page\n")

    # Deleted: the list no longer has it, and the board finds no program to run.
    row = wait.until(ec.presence_of_element_located((By.CSS_SELECTOR, "tr[data-name='code.py']")))
    row.find_element(By.XPATH, ".//button[text()='Delete']").click()
    wait.until(ec.invisibility_of_element_located((By.CSS_SELECTOR, "tr[data-name='code.py']")))
