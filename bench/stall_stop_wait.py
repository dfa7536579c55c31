"""How long tarvex's window thread waits on the module when a stop comes during a stalled
unix: link: the client's S and the rotator port's S, sent at offsets spread over the
stall, against one request's time-out (a rotator p during a stall with no move: one read
that waits the whole time-out), measured side by side on the same host. Target: the
longest stop wait at most 1.1 times that reference."""
import os, socket, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
STALL_MS = 2500
TARGET = 1.1


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_until(conn, marker, limit=10.0):
    conn.settimeout(limit)
    got = b""
    while marker not in got:
        chunk = conn.recv(1000)
        if not chunk:
            raise RuntimeError("connection closed")
        got += chunk
    return got


def drain(conn):
    conn.setblocking(False)
    try:
        while conn.recv(1000):
            pass
    except BlockingIOError:
        pass
    conn.setblocking(True)


class Rig:
    def __init__(self, d):
        self.sock = os.path.join(d, "m.sock")
        self.modsim = subprocess.Popen([build + "/bin/modsim", "--socket", self.sock],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        assert self.modsim.stdout.readline().startswith("listening")
        self.port, self.rport = free_port(), free_port()
        ini = os.path.join(d, "tarvex.ini")
        with open(ini, "w") as f:
            f.write(f"[IP]\nPORT={self.port}\nPassword=x\n[USB]\nDevice=unix:{self.sock}\n"
                    f"[ROTATOR]\nPort={self.rport}\n[MOTOR]\nchecklimits=0\n")
        env = dict(os.environ, TARVEX_INI=ini, QT_QPA_PLATFORM="offscreen")
        self.host = subprocess.Popen([build + "/bin/tarvex"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.client = self.connect(self.port)
        self.client.sendall(b"x")
        read_until(self.client, b"Zugang erlaubt")
        self.rotator = self.connect(self.rport)

    def connect(self, port):
        for _ in range(200):
            try:
                return socket.create_connection(("127.0.0.1", port))
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("tarvex does not listen")

    def control(self, line):
        self.modsim.stdin.write(line + "\n")
        self.modsim.stdin.flush()

    def close(self):
        self.host.terminate()
        self.host.wait(15)
        self.control("quit")
        self.modsim.wait(5)


def timed(conn, text, marker):
    drain(conn)
    start = time.monotonic()
    conn.sendall(text)
    read_until(conn, marker)
    return time.monotonic() - start


def main():
    with tempfile.TemporaryDirectory() as d:
        rig = Rig(d)
        try:
            references = []
            for _ in range(3):
                rig.control(f"stall {STALL_MS}")
                time.sleep(0.05)
                references.append(timed(rig.rotator, b"p\n", b"\n"))
                time.sleep(STALL_MS / 1000 + 0.5)
            reference = sorted(references)[1]
            waits = []
            for i in range(16):
                client = i % 2 == 0
                if client:
                    rig.client.sendall(b"R")
                else:
                    rig.rotator.sendall(b"M 16 0\n")
                time.sleep(0.3)
                rig.control(f"stall {STALL_MS}")
                time.sleep((i // 2) * 0.28)  # spread over 0 .. 1.96 s of the stall
                wait = timed(rig.client, b"S", b"#") if client else timed(rig.rotator, b"S\n", b"\n")
                waits.append(wait)
                print(f"  {'client ' if client else 'rotator'} S {int((i // 2) * 280):5d} ms into the stall: "
                      f"waited {wait * 1000:6.0f} ms", flush=True)
                time.sleep(STALL_MS / 1000 + 0.6)
            longest = max(waits)
            ratio = longest / reference
            print(f"reference (one request's time-out, rotator p in a stall): {reference * 1000:.0f} ms")
            print(f"longest stop wait: {longest * 1000:.0f} ms = {ratio:.2f} x reference (target <= {TARGET})")
            return 0 if ratio <= TARGET else 1
        finally:
            rig.close()


sys.exit(main())
