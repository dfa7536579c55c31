#!/usr/bin/env python3
"""The web page of the real tarvex on its simulated module (Device=sim), in Debian's
headless chromium driven by chromedriver with real input events.

    tarvex_page_test.py TARVEX

Proves: a wrong password is refused and, repeated, slowed by the host's gate; the right
one logs in; a drag of the red pointer to 90 degrees turns the simulated shaft there (the
move record names the page's moves "web"); Stopp stops a move under way; a second page
watches and cannot move the shaft; under TLS the page logs in over https with a Secure
cookie and its WebSocket opens over wss. With WEB_SHOTS_DIR set, keeps screenshots at 360x740
and 1280x800 there.
"""
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import WAIT, Browser  # noqa: E402  (the browser kit of the page's own test)
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions import interaction  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

TARVEX = None
PASSWORD = "geheim"


class Tarvex:
    """tarvex with a web port on the simulated module, in a directory of its own; its log
    (standard error) lines in a queue and a list. Removed with the test."""

    def __init__(self, program, extra_ini=""):
        self.dir = tempfile.mkdtemp(prefix="tarvex-web-test-")
        self.process = None
        try:
            self._start(program, extra_ini)
        except BaseException:
            self.close()
            raise

    def _start(self, program, extra_ini):
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, TARVEX_INI=os.path.join(self.dir, "tarvex.ini"),
                   QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        # A port below the ephemeral range, tried until tarvex gets it.
        for _ in range(20):
            self.port = random.randint(20000, 32767)
            with open(env["TARVEX_INI"], "w", encoding="latin-1") as ini:
                ini.write("[IP]\nPORT=0\nPassword=%s\n[USB]\nDevice=sim\n[RECORD]\nMoveFile=moves.csv\n"
                          "%s[WEB]\nPort=%d\n" % (PASSWORD, extra_ini, self.port))
            self.process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            text=True, encoding="latin-1")
            self.lines = queue.Queue()
            self.log = []
            threading.Thread(target=self._read, daemon=True).start()
            started = self.expect(r"Web-Port %d auf 127\.0\.0\.1" % self.port)
            if ": " not in started.split(" auf ", 1)[1]:  # no error after the address
                return
            self._end()  # the port was taken: another
        raise AssertionError("tarvex found no free web port")

    def _read(self):
        for line in self.process.stderr:
            line = line.rstrip("\n")
            self.log.append(line)
            self.lines.put(line)

    def expect(self, pattern, timeout=WAIT):
        """The next log line that `pattern` is found in; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("tarvex never logged: %s\nlog:\n%s" % (pattern, "\n".join(self.log)))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if re.search(pattern, line):
                return line

    def logged(self, pattern):
        return [line for line in list(self.log) if re.search(pattern, line)]

    def moves(self):
        try:
            with open(os.path.join(self.dir, "moves.csv"), encoding="latin-1") as record:
                return record.read().splitlines()[1:]
        except FileNotFoundError:
            return []

    def _end(self):
        if self.process is None:
            return None
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        code, self.process = self.process.returncode, None
        return code

    def close(self):
        try:
            code = self._end()
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
        if code not in (None, 0):
            raise AssertionError("tarvex ended with %d" % code)



def degrees_shown(browser, element_id):
    text = browser.text(element_id)
    return int(text[:-1]) if text.endswith("°") and text[:-1].lstrip("-").isdigit() else None


def open_page(test, url, width=360, height=740, flags=()):
    """A browser on `url` showing the login form, closed with `test`."""
    browser = Browser(width, height, flags)
    test.addCleanup(browser.close)
    browser.driver.get(url)
    browser.wait_for("the login form", lambda: browser.driver.find_element(By.ID, "login").is_displayed())
    return browser


class TarvexPageTest(unittest.TestCase):
    def setUp(self):
        self.host = Tarvex(TARVEX)
        self.addCleanup(self.host.close)
        self.url = "http://127.0.0.1:%d/" % self.host.port

    def open_page(self, width=360, height=740):
        return open_page(self, self.url, width, height)

    def log_in(self, browser):
        browser.login(PASSWORD)
        browser.wait_for("the dial after login", lambda: browser.driver.find_element(By.ID, "main").is_displayed())

    def click(self, browser, element_id):
        ActionChains(browser.driver).click(browser.driver.find_element(By.ID, element_id)).perform()

    def test_wrong_password_is_refused_and_slowed_by_the_hosts_gate(self):
        page = self.open_page()
        page.login("irrtum")
        page.wait_for("the refusal", lambda: page.text("loginMessage") == "kein Zugang erlaubt")
        self.host.expect(r"Webseite 127\.0\.0\.1: Passwort falsch")
        self.assertFalse(page.driver.find_element(By.ID, "main").is_displayed())
        took = page.timed_logins(3, "irrtum")
        self.assertEqual([status for status, _ in took], [403, 403, 403])
        self.assertLess(took[1][1], 200)  # three failures from an address are free
        self.assertGreaterEqual(took[2][1], 200)  # the fourth waits 0.25 s after the third
        self.assertEqual(self.host.logged("irrtum"), [])  # no attempt in the log
        self.log_in(page)

    def test_drag_to_90_turns_the_shaft_stop_stops_and_a_second_page_watches(self):
        first = self.open_page()
        self.log_in(first)
        first.wait_for("control", lambda: first.text("controlState") == "Sie steuern")
        first.wait_for("the start position", lambda: abs((degrees_shown(first, "ist") or 0) - 180) <= 2)

        first.drag_dial(0.8, 0, interaction.POINTER_TOUCH)
        self.host.expect(r"Webseite 1 \(127\.0\.0\.1\): ok Goto 90$")
        first.wait_for("the shaft at 90", lambda: abs((degrees_shown(first, "ist") or 0) - 90) <= 3
                       and first.text("letter") == "B", timeout=30)
        self.assertEqual(first.text("soll"), "90°")
        first.wait_for("the move recorded", lambda: any(",web,90," in m for m in self.host.moves()))

        # Links starts a move; Stopp ends it, and the shaft stays where it stopped.
        self.click(first, "left")
        first.wait_for("the move under way", lambda: first.text("letter") == "L")
        self.click(first, "stop")
        self.host.expect(r"Webseite 1 \(127\.0\.0\.1\): Stopp$")
        first.wait_for("the stop", lambda: first.text("letter") == "S")
        stopped_at = first.text("ist")
        time.sleep(0.5)  # the simulated shaft would have turned 20 degrees by now
        self.assertEqual(first.text("ist"), stopped_at)

        # A second page watches: its drag and even its own messages move nothing.
        second = self.open_page(1280, 800)
        self.log_in(second)
        second.wait_for("watching", lambda: second.text("controlState").startswith("Sie beobachten: Webseite 1"))
        gotos = len(self.host.logged("ok Goto"))
        second.drag_dial(0, 0.8)
        second.driver.execute_script("send('goto 45'); send('right');")
        second.wait_for("the refusal", lambda: second.text("notice").startswith("Nur beobachten"))
        time.sleep(0.5)
        self.assertEqual(len(self.host.logged("ok Goto")), gotos)
        self.assertEqual(self.host.logged(r"Webseite 2 .*: (Rechts|ok Goto)"), [])
        self.assertEqual(first.text("letter"), "S")
        second.wait_for("the host's log on the page", lambda: "Webseite 1 (127.0.0.1): Stopp" in second.text("log"))

        shots = os.environ.get("WEB_SHOTS_DIR")
        if shots:
            first.driver.save_screenshot(os.path.join(shots, "web-360x740.png"))
            second.driver.save_screenshot(os.path.join(shots, "web-1280x800.png"))


class TarvexTlsPageTest(unittest.TestCase):
    def test_under_tls_the_page_logs_in_over_https_and_its_websocket_opens(self):
        host = Tarvex(TARVEX, "[TLS]\nOn=1\n")
        self.addCleanup(host.close)
        self.assertTrue(host.logged(r"Web-Port %d auf 127\.0\.0\.1 \(TLS\)$" % host.port))
        # The host's own certificate, which the browser cannot know: the test trusts it.
        page = open_page(self, "https://127.0.0.1:%d/" % host.port, flags=("--ignore-certificate-errors",))
        page.login(PASSWORD)
        page.wait_for("the dial after login", lambda: page.driver.find_element(By.ID, "main").is_displayed())
        page.wait_for("a position over wss", lambda: degrees_shown(page, "ist") is not None)
        cookie = page.driver.get_cookies()[0]
        self.assertTrue(cookie["secure"])
        self.assertTrue(cookie["httpOnly"])


if __name__ == "__main__":
    TARVEX = sys.argv.pop(1)
    unittest.main(verbosity=2)
