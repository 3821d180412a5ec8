#!/usr/bin/env python3
"""Runs the real tavimor-demo-server on a free loopback port and checks what the run script and
the pages rely on: HTTPS with the demo certificate for both names, the /report log lines, a log
that a page cannot forge lines into, and a clean stop on SIGINT and SIGTERM.

Usage: demo_server_test.py SERVER CERTIFICATE
"""

import http.client
import queue
import signal
import ssl
import subprocess
import sys
import threading
import time
import unittest

SERVER = CERTIFICATE = None
DEADLINE = 10.0


class RunningServer:
    def __init__(self, *args):
        self.process = subprocess.Popen([SERVER, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_for_line(self, predicate):
        """The first line (seen before or arriving before the deadline) that satisfies predicate."""
        for line in self.seen:
            if predicate(line):
                return line
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(line)
            if predicate(line):
                return line
        raise AssertionError(f"no such line before the deadline; log so far: {self.seen}")

    def stop(self, signum=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(signum)
        try:
            return self.process.wait(timeout=DEADLINE)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.reader.join(timeout=DEADLINE)
            self.process.stdout.close()
            self.process.stderr.close()


def get(port, path, host="localhost"):
    context = ssl.create_default_context(cafile=CERTIFICATE)
    connection = http.client.HTTPSConnection(host, port, context=context, timeout=DEADLINE)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        connection.close()


class DemoServerTest(unittest.TestCase):
    def setUp(self):
        self.server = RunningServer("--port", "0")
        self.addCleanup(self.server.stop)
        first = self.server.wait_for_line(lambda line: line.startswith("Serving"))
        self.port = int(first.rsplit(":", 1)[1].strip("/"))

    def test_serves_the_site_over_https_for_both_names(self):
        for host in ("localhost", "127.0.0.1"):
            with self.subTest(host=host):
                status, body = get(self.port, "/", host)
                self.assertEqual(status, 200)
                self.assertIn("Permissions", body)
        status, body = get(self.port, "/app.js")
        self.assertEqual(status, 200)
        self.assertIn("/report?", body)

    def test_logs_requests_and_reports(self):
        status, _ = get(self.port, "/report?kind=camera&result=granted")
        self.assertEqual(status, 204)
        self.server.wait_for_line(lambda line: line == "GET /report?kind=camera&result=granted")
        self.server.wait_for_line(lambda line: line == "report kind=camera result=granted")

    def test_a_report_cannot_forge_a_log_line(self):
        forged = "report kind=load result=ok"
        status, _ = get(self.port, "/report?kind=x&result=" + "y%0A" + forged.replace(" ", "%20"))
        self.assertEqual(status, 204)
        line = self.server.wait_for_line(lambda line: line.startswith("report kind=x"))
        self.assertIn("\\x0a", line)
        # A later, harmless request proves the log has moved on past the forged attempt.
        get(self.port, "/index.html")
        self.server.wait_for_line(lambda line: line == "GET /index.html")
        self.assertNotIn(forged, self.server.seen)

    def test_nothing_outside_the_site_is_served(self):
        for path in ("/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "/missing.html"):
            with self.subTest(path=path):
                status, _ = get(self.port, path)
                self.assertEqual(status, 404)

    def test_stops_cleanly_on_signal(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                server = RunningServer("0")
                self.addCleanup(server.stop)
                server.wait_for_line(lambda line: line.startswith("Serving"))
                self.assertEqual(server.stop(signum), 0)
                server.wait_for_line(lambda line: line == "Stopped")


class ArgumentsTest(unittest.TestCase):
    def test_rejects_bad_arguments_with_usage(self):
        for args in (["x"], ["65536"], ["--port"], ["--port=-1"], ["1", "2"], ["--verbose"]):
            with self.subTest(args=args):
                result = subprocess.run([SERVER, *args], capture_output=True, text=True, timeout=DEADLINE)
                self.assertEqual(result.returncode, 2)
                self.assertIn("Usage:", result.stderr)

    def test_a_port_in_use_fails(self):
        server = RunningServer("0")
        self.addCleanup(server.stop)
        port = server.wait_for_line(lambda line: line.startswith("Serving")).rsplit(":", 1)[1].strip("/")
        result = subprocess.run([SERVER, port], capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 1)
        self.assertIn("tavimor-demo-server:", result.stderr)


if __name__ == "__main__":
    SERVER, CERTIFICATE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
