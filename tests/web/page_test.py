#!/usr/bin/env python3
"""The web page in a real browser: Debian's chromium, headless, driven by chromedriver
with real input events (WebDriver actions: pointer down, move, up; keys), against the
web port's server run by webpagehost with its scripted shaft.

    page_test.py WEBPAGEHOST

Proves: a wrong password is refused and, repeated, slowed; the right one logs in with an
HttpOnly, SameSite=Strict session cookie; a drag of the red pointer to 90 degrees sends
the move and the shaft arrives there on the dial; Stopp stops a move; a second page
watches (it cannot move the shaft, not even by sending the message itself), sees who is
connected and takes control with "Steuerung übernehmen". With WEB_SHOTS_DIR set, keeps
screenshots at 360x740 and 1280x800 there.
"""
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HOST_PROGRAM = None
PASSWORD = "geheim"
WAIT = 15  # seconds any one expectation may take


class Host:
    """webpagehost as a child: its output lines in a queue, ended with the test."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, PASSWORD], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="latin-1")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.port = int(self.expect("listening ").split()[1])

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, prefix, timeout=WAIT):
        """The next line that begins with `prefix`; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("host never said: " + prefix)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line

    def commands_since_drain(self):
        """The move commands (goto/left/right/stop) said since the last call."""
        said = []
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return said
            if line.split(" ", 1)[0] in ("goto", "left", "right", "stop"):
                said.append(line)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def close(self):
        try:
            self.send("quit")
            self.process.wait(timeout=5)
        except Exception:
            self.process.kill()
            self.process.wait()
        finally:
            self.process.stdin.close()
            self.process.stdout.close()
        if self.process.returncode != 0:  # the server broke on its way out
            raise AssertionError("webpagehost ended with %d" % self.process.returncode)


def chromium_path():
    path = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not path:
        raise unittest.SkipTest("no chromium on PATH")
    return path


class Browser:
    """One headless chromium with a profile of its own, removed afterwards."""

    def __init__(self, width, height, flags=()):
        self.profile = tempfile.mkdtemp(prefix="webpage-test-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium_path()
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile,
                     "--window-size=%d,%d" % (width, height), *flags):
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium will not start as root without it
        driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
        try:
            self.driver = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        self.viewport(width, height)

    def viewport(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def wait_for(self, what, condition, timeout=WAIT):
        try:
            return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(lambda d: condition())
        except Exception:
            raise AssertionError("page never showed: " + what)

    def login(self, password):
        field = self.driver.find_element(By.ID, "password")
        field.clear()
        field.send_keys(password)  # real key events
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "loginButton")).perform()

    def drag_dial(self, to_x, to_y, pointer=interaction.POINTER_MOUSE):
        """Presses on the dial's upper half and drags to (to_x, to_y) radii from its
        centre, with a mouse or a finger (a touch pointer, as on a phone)."""
        dial = self.driver.find_element(By.ID, "dial")
        radius = dial.size["width"] / 2
        builder = ActionBuilder(self.driver, mouse=PointerInput(pointer, pointer))
        (builder.pointer_action
         .move_to(dial, 0, int(-radius * 0.4)).pointer_down()
         .move_to(dial, int(radius * 0.3), int(-radius * 0.5))
         .move_to(dial, int(to_x * radius), int(to_y * radius))
         .pointer_up())
        builder.perform()

    def timed_logins(self, count, password):
        """`count` login attempts made right one behind the other from the page itself:
        [status, milliseconds] of each."""
        return self.driver.execute_async_script("""
            const [count, password, done] = arguments;
            (async () => {
              const times = [];
              for (let i = 0; i < count; ++i) {
                const start = performance.now();
                const answer = await fetch('/login', {method: 'POST', body: password + i});
                times.push([answer.status, performance.now() - start]);
              }
              done(times);
            })();""", count, password)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


class WebPageTest(unittest.TestCase):
    def setUp(self):
        self.host = Host(HOST_PROGRAM)
        self.addCleanup(self.host.close)
        self.url = "http://127.0.0.1:%d/" % self.host.port

    def open_page(self, width=360, height=740):
        browser = Browser(width, height)
        self.addCleanup(browser.close)
        browser.driver.get(self.url)
        browser.wait_for("the login form", lambda: browser.driver.find_element(By.ID, "login").is_displayed())
        return browser

    def log_in(self, browser):
        browser.login(PASSWORD)
        browser.wait_for("the dial after login", lambda: browser.driver.find_element(By.ID, "main").is_displayed())

    def test_wrong_password_is_refused_and_repeated_attempts_are_slowed(self):
        page = self.open_page()
        page.login("falsch")
        page.wait_for("the refusal", lambda: page.text("loginMessage") == "kein Zugang erlaubt")
        self.host.expect("password wrong")
        self.assertFalse(page.driver.find_element(By.ID, "main").is_displayed())
        self.assertEqual(page.driver.get_cookies(), [])
        # Three more wrong attempts from the page's own address, one right behind the
        # other: the fourth failure in a row waits for the gate's slow-down (0.25 s).
        took = page.timed_logins(3, "falsch")
        self.assertEqual([status for status, _ in took], [403, 403, 403])
        self.assertLess(took[1][1], 200)  # the third failure is still free
        self.assertGreaterEqual(took[2][1], 200)
        # The right password still logs in afterwards.
        self.log_in(page)

    def test_login_drag_to_90_stop_and_a_second_page_that_watches(self):
        first = self.open_page()
        self.log_in(first)
        cookies = first.driver.get_cookies()
        self.assertEqual(len(cookies), 1)
        self.assertEqual(cookies[0]["name"], "sitzung")
        self.assertTrue(cookies[0]["httpOnly"])
        self.assertEqual(cookies[0]["sameSite"], "Strict")
        self.assertEqual(first.driver.execute_script("return document.cookie"), "")
        self.assertNotIn(PASSWORD, first.driver.current_url)
        first.wait_for("control", lambda: first.text("controlState") == "Sie steuern")
        first.wait_for("the start position", lambda: first.text("ist") == "180°")

        # Dragged by a finger to the right of the centre: 90 degrees, sent when it lets go.
        self.host.commands_since_drain()
        first.driver.execute_script("""document.getElementById('dial').addEventListener(
            'pointerdown', (e) => { window.seenPointer = e.pointerType; });""")
        first.drag_dial(0.8, 0, interaction.POINTER_TOUCH)
        self.assertEqual(first.driver.execute_script("return window.seenPointer"), "touch")
        self.assertTrue(self.host.expect("goto ").startswith("goto 90 Webseite 1"))
        first.wait_for("the shaft at 90", lambda: first.text("ist") == "90°")
        self.assertEqual(first.text("soll"), "90°")
        first.wait_for("the final letter", lambda: first.text("letter") == "B")

        # Links starts a move; Stopp ends it.
        ActionChains(first.driver).click(first.driver.find_element(By.ID, "left")).perform()
        self.host.expect("left Webseite 1")
        first.wait_for("the move under way", lambda: first.text("letter") == "L")
        ActionChains(first.driver).click(first.driver.find_element(By.ID, "stop")).perform()
        self.host.expect("stop Webseite 1")
        first.wait_for("the stop", lambda: first.text("letter") == "S")
        stopped_at = first.text("ist")
        time.sleep(0.3)  # the shaft would have turned 12 degrees by now
        self.assertEqual(first.text("ist"), stopped_at)

        # A second page (another browser, its own login) watches.
        self.host.send("others pelmora 127.0.0.1")
        second = self.open_page(1280, 800)
        self.log_in(second)
        second.wait_for("watching", lambda: second.text("controlState").startswith("Sie beobachten: Webseite 1"))
        self.assertTrue(second.driver.find_element(By.ID, "take").is_displayed())
        self.assertFalse(second.driver.find_element(By.ID, "left").is_enabled())
        first.wait_for("both pages and pelmora in the list", lambda: [
            line for line in first.text("who").splitlines()] == [
            "Webseite 1 (127.0.0.1) – diese Seite – steuert", "Webseite 2 (127.0.0.1)", "pelmora 127.0.0.1"])
        self.host.commands_since_drain()
        second.drag_dial(0, 0.8)
        # Not even the message itself moves the shaft from a watching page.
        second.driver.execute_script("send('goto 45'); send('right');")
        second.wait_for("the refusal", lambda: second.text("notice").startswith("Nur beobachten"))
        # The watcher's Stopp still stops.
        ActionChains(second.driver).click(second.driver.find_element(By.ID, "stop")).perform()
        self.host.expect("stop Webseite 2")
        self.assertEqual(self.host.commands_since_drain(), [])  # no goto, no right

        shots = os.environ.get("WEB_SHOTS_DIR")
        if shots:
            first.driver.save_screenshot(os.path.join(shots, "web-360x740.png"))
            second.driver.save_screenshot(os.path.join(shots, "web-1280x800.png"))

        # Taking control is seen by the other page, which now watches.
        ActionChains(second.driver).click(second.driver.find_element(By.ID, "take")).perform()
        second.wait_for("control taken", lambda: second.text("controlState") == "Sie steuern")
        first.wait_for("control lost", lambda: first.text("controlState").startswith("Sie beobachten: Webseite 2"))
        second.drag_dial(-0.8, 0)
        self.assertTrue(self.host.expect("goto ").startswith("goto 270 Webseite 2"))


if __name__ == "__main__":
    HOST_PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
