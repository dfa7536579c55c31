#!/usr/bin/env python3
"""Benchmarks of tarvex's web page in Debian's headless chromium, on modsim.

    page_bench.py BUILD_DIR

1. One tap on Stopp (a real touch event through the DevTools protocol) -> modsim sees the
   motor-off write; 100 tries, each stopping a move under way. Target: median < 50 ms,
   max < 100 ms. Beside it, the same stop sent as S on the rotator port by a raw socket
   (the host's own stop path without a browser), as the reference.
2. A position report -> the dial redrawn in the page (the next frame after the page drew
   the new position), measured against the moment a logged-in raw client of the client
   port received the same report. Target: median < one poll period (50 ms).
3. tarvex's memory (VmHWM, VmRSS) and CPU time while the same moves run, with 10 pages
   watching beside one with none, two hosts side by side on two modsims. Target: with the
   pages at most 2 times the memory and 3 times the CPU of the host without them.
"""
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
from page_test import Browser  # noqa: E402  (the browser kit of the page's test)
from selenium.webdriver.common.by import By  # noqa: E402

PASSWORD = "geheim"
POLL_MS = 50
TRIES = 100


def free_port():
    for _ in range(200):
        port = random.randint(20000, 32767)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port")


class Lines:
    """A child's output lines, each with the time it was read."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.lock.notify_all()

    def mark(self):
        with self.lock:
            return len(self.lines)

    def wait(self, pattern, since, timeout=5.0):
        """(time, line) of the first line from `since` on that matches, or None."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for at, line in self.lines[since:]:
                    if re.search(pattern, line):
                        return at, line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)


class Host:
    """modsim and tarvex on it, with the client port, a rotator port and a web port."""

    def __init__(self, build, directory):
        self.dir = directory
        sock = os.path.join(directory, "m.sock")
        self.modsim = subprocess.Popen([os.path.join(build, "bin", "modsim"), "--socket", sock],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.modsim_lines = Lines(self.modsim.stdout)
        if not self.modsim_lines.wait("^listening", 0):
            raise RuntimeError("modsim did not start")
        self.port, self.rotator_port, self.web_port = free_port(), free_port(), free_port()
        ini = os.path.join(directory, "tarvex.ini")
        with open(ini, "w", encoding="latin-1") as out:
            out.write("[IP]\nPORT=%d\nPassword=%s\n[USB]\nDevice=unix:%s\n[ROTATOR]\nPort=%d\n"
                      "[WEB]\nPort=%d\n" % (self.port, PASSWORD, sock, self.rotator_port, self.web_port))
        env = dict(os.environ, TARVEX_INI=ini, QT_QPA_PLATFORM="offscreen")
        self.tarvex = subprocess.Popen([os.path.join(build, "bin", "tarvex")], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, encoding="latin-1")
        self.log = Lines(self.tarvex.stderr)
        if not self.log.wait("Web-Port %d auf 127.0.0.1$" % self.web_port, 0, 10):
            raise RuntimeError("tarvex did not open its web port")
        self.url = "http://127.0.0.1:%d/" % self.web_port

    def modsim_say(self, line):
        self.modsim.stdin.write(line + "\n")
        self.modsim.stdin.flush()

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.tarvex.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def memory_kib(self, key):
        with open("/proc/%d/status" % self.tarvex.pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def close(self):
        for child in (self.tarvex, self.modsim):
            child.terminate()
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


class RawClient:
    """A blocking line-less client of a port; what it receives is read by a thread."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.received = []  # (time, bytes)
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received.append((time.monotonic(), data))
                self.lock.notify_all()

    def send(self, data):
        self.sock.sendall(data)

    def wait(self, part, timeout=5.0):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not any(part in data for _, data in self.received):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True

    def close(self):
        self.sock.close()


def log_in_page(browser, url):
    browser.driver.get(url)
    browser.wait_for("login", lambda: browser.driver.find_element(By.ID, "login").is_displayed())
    browser.login(PASSWORD)
    browser.wait_for("the dial", lambda: browser.driver.find_element(By.ID, "main").is_displayed())


def tap(browser, x, y):
    """A finger on (x, y) and off again, as the phone's touch screen gives it."""
    point = [{"x": x, "y": y}]
    browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
    browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def centre(browser, element_id):
    rect = browser.driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];", element_id)
    return rect[0], rect[1]


def summary(values):
    return "median %6.1f ms, max %6.1f ms (n=%d)" % (statistics.median(values), max(values), len(values))


def verdict(what, met):
    print("%-52s %s" % (what, "target met" if met else "TARGET MISSED"))
    return met


def stop_latency(host, browser):
    """Each try: a move right or left on the rotator port, a while, then the stop."""
    rotator = RawClient(host.rotator_port)
    stop_x, stop_y = centre(browser, "stop")
    drives = {True: "write 0x08", False: "write 0x02"}
    page, reference = [], []
    try:
        for i in range(2 * TRIES):
            right = (i // 2) % 2 == 0
            mark = host.modsim_lines.mark()
            rotator.send(b"P 200 0\n" if right else b"P 160 0\n")
            if not host.modsim_lines.wait(drives[right], mark):
                raise RuntimeError("the move did not start")
            time.sleep(random.uniform(0.02, 0.06))
            mark = host.modsim_lines.mark()
            start = time.monotonic()
            if i % 2 == 0:
                tap(browser, stop_x, stop_y)
            else:
                rotator.send(b"S\n")
            seen = host.modsim_lines.wait("write 0x0A", mark)
            if not seen:
                raise RuntimeError("no motor-off write after the stop")
            (page if i % 2 == 0 else reference).append((seen[0] - start) * 1000)
            time.sleep(0.15)  # the stop settles before the next move
    finally:
        rotator.close()
    print("Stopp tapped in the page -> motor off:    " + summary(page))
    print("S on the rotator port -> motor off (ref): " + summary(reference))
    ok = verdict("page Stopp: median < 50 ms", statistics.median(page) < 50)
    return verdict("page Stopp: max < 100 ms", max(page) < 100) and ok


def redraw_latency(host, browser):
    """Reports of a move: when the raw client got each, when the page showed it."""
    client = RawClient(host.port)
    client.send(PASSWORD.encode())
    if not client.wait(b"ok, Zugang erlaubt"):
        raise RuntimeError("the client did not log in")
    client.send(b"SendChanges")
    client.wait(b"ok")
    # The page's clock and ours: the same system clock, in ms since the epoch.
    browser.driver.execute_script("""
        window.frames_ = [];
        const drawn = window.draw;
        window.draw = function () {
          drawn();
          const shown = ist;
          requestAnimationFrame(() => window.frames_.push([shown, Date.now()]));
        };""")
    offset = time.time() - time.monotonic()
    with client.lock:
        client.received.clear()
    for target in (240, 120):
        client.send(b"N%d" % target)
        client.wait(b",%d" % target)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not any(
                re.search(rb"#%d,%d" % (p, target), data) for _, data in client.received
                for p in range(target - 3, target + 4)):
            time.sleep(0.05)
        time.sleep(0.5)
    frames = browser.driver.execute_script("return window.frames_")
    client.close()
    first_frame = {}
    for shown, at in frames:
        first_frame.setdefault(shown, at / 1000.0)
    delays, seen = [], set()
    for at, data in client.received:
        for match in re.finditer(rb"#(-?\d+),(-?\d+)", data):
            position = int(match.group(1))
            if position in seen or position not in first_frame:
                continue
            seen.add(position)
            delays.append((first_frame[position] - (at + offset)) * 1000)
    print("report at the client -> dial redrawn:     " + summary(delays))
    return verdict("dial redrawn: median < one poll period (50 ms)", statistics.median(delays) < POLL_MS)


def load(hosts, seconds=15.0):
    """The same moves on every host, driven through its rotator port, for `seconds`."""
    clients = [RawClient(h.rotator_port) for h in hosts]
    before = [(h.cpu_seconds(), time.monotonic()) for h in hosts]
    end = time.monotonic() + seconds
    targets = [90, 270]
    i = 0
    while time.monotonic() < end:
        for c in clients:
            c.send(b"P %d 0\n" % targets[i % 2])
        i += 1
        time.sleep(2.5)
    cpu = [(h.cpu_seconds() - c0) / (time.monotonic() - t0) * 100 for h, (c0, t0) in zip(hosts, before)]
    for c in clients:
        c.close()
    return cpu


def watchers(build):
    none_dir, pages_dir = tempfile.mkdtemp(prefix="webbench-"), tempfile.mkdtemp(prefix="webbench-")
    alone = watched = browser = None
    try:
        alone, watched = Host(build, none_dir), Host(build, pages_dir)
        browser = Browser(1280, 800)
        log_in_page(browser, watched.url)
        for _ in range(9):  # the session cookie serves every tab
            browser.driver.switch_to.new_window("tab")
            browser.driver.get(watched.url)
        if not watched.log.wait(r"Webseite 10 \(", 0, 20):
            raise RuntimeError("not all ten pages connected")
        cpu = load([alone, watched])
        rows = [("none", alone), ("10 pages", watched)]
        print("%-10s %10s %10s %8s" % ("pages", "VmHWM kB", "VmRSS kB", "CPU %"))
        for (name, host), percent in zip(rows, cpu):
            print("%-10s %10d %10d %8.2f" % (name, host.memory_kib("VmHWM"), host.memory_kib("VmRSS"), percent))
        memory = watched.memory_kib("VmHWM") / max(1, alone.memory_kib("VmHWM"))
        cpu_ratio = cpu[1] / max(cpu[0], 0.01)
        print("ratio with 10 pages: memory %.2f, CPU %.2f" % (memory, cpu_ratio))
        ok = verdict("10 pages: memory at most 2 x none", memory <= 2)
        return verdict("10 pages: CPU at most 3 x none", cpu_ratio <= 3) and ok
    finally:
        if browser:
            browser.close()
        for host in (alone, watched):
            if host:
                host.close()
        shutil.rmtree(none_dir, ignore_errors=True)
        shutil.rmtree(pages_dir, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    if not (shutil.which("chromium") and os.path.exists("/usr/bin/chromedriver")):
        print("no chromium and chromedriver: skipped (./dev setup installs them)")
        return 0
    ok = True
    directory = tempfile.mkdtemp(prefix="webbench-")
    host = browser = None
    try:
        host = Host(build, directory)
        browser = Browser(360, 740)
        log_in_page(browser, host.url)
        browser.wait_for("control", lambda: browser.text("controlState") == "Sie steuern")
        ok &= stop_latency(host, browser)
        ok &= redraw_latency(host, browser)
    finally:
        if browser:
            browser.close()
        if host:
            host.close()
        shutil.rmtree(directory, ignore_errors=True)
    ok &= watchers(build)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
