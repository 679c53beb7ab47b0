"""Run the built vantrel-web against vantrel-sim, and talk to it as a page does.

    with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
        web.pair()                               # trades the printed code for a session
        status, headers, record = web.post("show", {"radio": "spread", "radio-port": "C"})
        with web.events() as ev:                 # the Server-Sent Events, as they come
            ev.wait_for("stage", lambda d: d["text"] == "programming the radio")

Web starts `vantrel-web --port LINE --listen 127.0.0.1:0` (the system picks a
free port) with its journal under a folder of its own (XDG_STATE_HOME), and
reads the one line it prints. A test that means "while a pass runs" waits
for the pass's stage on the events stream, never for a time.

Over HTTPS (--tls-cert, --tls-key among args), tls names the ssl context that
trusts the server's certificate.

Env: VANTREL_WEB names the built program. Standard library only.
"""

import http.client
import json
import os
import queue
import re
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

import simrig

WEB = os.environ.get("VANTREL_WEB")
CTL = os.environ.get("VANTRELCTL")
RUN_TIMEOUT = simrig.RUN_TIMEOUT


class Events(simrig.Closes):
    """The events stream of one page, read by a thread into a queue."""

    def __init__(self, web):
        self.conn = web.connection(RUN_TIMEOUT)
        self.conn.request("GET", "/api/v1/events", headers=web.headers())
        self.response = self.conn.getresponse()
        if self.response.status != 200:
            raise AssertionError("events: %d %r" % (self.response.status, self.response.read()))
        self.queue = queue.Queue()
        self.seen = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        kind, data = None, []
        try:
            for raw in self.response:
                line = raw.decode("utf-8").rstrip("\n")
                if line.startswith("event: "):
                    kind = line[7:]
                elif line.startswith("data: "):
                    data.append(line[6:])
                elif line == "" and kind:
                    self.queue.put((kind, json.loads("\n".join(data))))
                    kind, data = None, []
        except (OSError, ValueError):
            pass
        self.queue.put(("closed", None))

    def wait_for(self, kind, where=lambda d: True, timeout=RUN_TIMEOUT):
        """The data of the first event of that kind for which where holds."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %s event after %.0f s; saw %r" % (kind, timeout, self.seen[-10:]))
            try:
                got, data = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append((got, data))
            if got == kind and where(data):
                return data
            if got == "closed":
                raise AssertionError("the events stream closed waiting for %s; saw %r" % (kind, self.seen[-10:]))

    def close(self):
        self.conn.close()


class Web(simrig.Closes):
    """vantrel-web in the background on a line of the simulator."""

    def __init__(self, line, args=(), state=None, web=None, tls=None):
        web = web or WEB
        if not web:
            raise RuntimeError("VANTREL_WEB names the built vantrel-web")
        self._state_dir = None if state else tempfile.TemporaryDirectory(prefix="vantrel-web-state-")
        self.state = state or self._state_dir.name
        self.env = dict(os.environ, XDG_STATE_HOME=self.state)
        self.line = line
        self.proc = subprocess.Popen([web, "--port", line, "--listen", "127.0.0.1:0", *args],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=self.env)
        first = self.proc.stdout.readline()
        m = re.fullmatch(r"open ((https?)://([^/:]+):(\d+)/\?code=([0-9a-f]+))\n", first)
        if not m:
            self.proc.kill()
            raise AssertionError("vantrel-web printed %r; %r" % (first, self.proc.stderr.read()))
        self.url, self.scheme, self.host, self.port, self.code = m.group(1), m.group(2), m.group(3), int(m.group(4)), \
            m.group(5)
        self.tls = tls
        self.origin = "%s://%s:%d" % (self.scheme, self.host, self.port)
        # It listens on 127.0.0.1 whatever name the line gives (--host-name).
        self.address = "127.0.0.1"
        self.cookie = None

    def headers(self, extra=None):
        h = {"Host": "%s:%d" % (self.host, self.port)}
        if self.cookie:
            h["Cookie"] = self.cookie
        h.update(extra or {})
        return h

    def connection(self, timeout=RUN_TIMEOUT):
        """A connection of its own, HTTPS when the server speaks it."""
        if self.scheme == "https":
            return http.client.HTTPSConnection(self.address, self.port, timeout=timeout, context=self.tls)
        return http.client.HTTPConnection(self.address, self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=RUN_TIMEOUT):
        """(status, headers, body bytes) of one request on a connection of its own."""
        conn = self.connection(timeout)
        try:
            h = self.headers(headers)
            if body is not None and not isinstance(body, (bytes, str)):
                body = json.dumps(body)
                h.setdefault("Content-Type", "application/json")
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def pair(self, code=None):
        """Trades the code for a session; (status, headers)."""
        status, headers, _ = self.request("GET", "/?code=" + urllib.parse.quote(code or self.code))
        cookie = headers.get("set-cookie")
        if status == 303 and cookie:
            self.cookie = cookie.split(";")[0]
        return status, headers

    def post(self, name, body=None, headers=None):
        """(status, headers, JSON) of POST /api/v1/NAME from the page's own origin."""
        h = {"Origin": self.origin}
        h.update(headers or {})
        status, headers, data = self.request("POST", "/api/v1/" + name, body if body is not None else {}, h)
        return status, headers, json.loads(data) if data.strip() else None

    def get(self, name):
        status, headers, data = self.request("GET", "/api/v1/" + name)
        return status, headers, json.loads(data) if data.strip() else None

    def events(self):
        return Events(self)

    def ctl(self, *args):
        """vantrelctl on the same line and journal; (status, stdout, stderr)."""
        p = subprocess.run([CTL, "--port", self.line, *args], stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=RUN_TIMEOUT, text=True, env=self.env)
        return p.returncode, p.stdout, p.stderr

    def history(self):
        status, out, err = self.ctl("history", "--json")
        if status != 0:
            raise AssertionError("vantrelctl history: %d %s" % (status, err))
        return json.loads(out)["changes"]

    def stop(self, sig=signal.SIGTERM):
        """Ends it; its exit status (negative: ended by that signal)."""
        return simrig.end_process(self.proc, sig, RUN_TIMEOUT, "vantrel-web")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        if self._state_dir:
            self._state_dir.cleanup()
