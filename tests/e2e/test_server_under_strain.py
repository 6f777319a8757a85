# SPDX-License-Identifier: MIT
"""A real tvnserve that nobody reads, that runs out of descriptors, or that shows what hostile
clients sent: it keeps serving and the operator's screen stays the operator's."""
import ftplib
import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from served_site import TVNSERVE

# A deadline generous enough for two cores under sanitizers; never a measure of speed.
DEADLINE = 120.0


class Server:
    """tvnserve on 127.0.0.1 whose standard output is a pipe this test reads only when asked."""

    def __init__(self, descriptors=None, flags=()):
        self.root = tempfile.mkdtemp(prefix="tvn-strain-")
        read_end, write_end = os.pipe()

        def limit():
            if descriptors:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

        self.process = subprocess.Popen(
            [TVNSERVE, "--address", "127.0.0.1", "--port", "0", "--root", self.root, "--guests",
             *flags],
            stdout=write_end, preexec_fn=limit)
        os.close(write_end)
        self.output = read_end
        first = self.read_line()
        if not first.startswith(b"Listening on 127.0.0.1:"):
            self.process.kill()
            raise RuntimeError(f"tvnserve did not start: {first!r}")
        self.port = int(first.rsplit(b":", 1)[1])

    def read_line(self):
        line = b""
        while not line.endswith(b"\n"):
            byte = os.read(self.output, 1)
            if not byte:
                break
            line += byte
        return line

    def read_until(self, wanted):
        """What the output holds up to and including wanted, reading as long as it takes."""
        seen = b""
        deadline = time.monotonic() + DEADLINE
        while wanted not in seen and time.monotonic() < deadline:
            chunk = os.read(self.output, 65536)
            if not chunk:
                break
            seen += chunk
        return seen

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            # The pipe is read to its end, so a report still being written cannot hold the exit.
            while os.read(self.output, 65536):
                pass
            code = self.process.wait(timeout=30)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            os.close(self.output)
            shutil.rmtree(self.root, ignore_errors=True)
        if code != 0:
            raise AssertionError(f"tvnserve ended with {code}")


class Control:
    """A plain control connection: greeting first, then one reply line per command."""

    def __init__(self, port, timeout=DEADLINE):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.file = self.socket.makefile("rb")

    def line(self):
        return self.file.readline()

    def command(self, text):
        self.socket.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def close(self):
        self.file.close()
        self.socket.close()


class ServerUnderStrain(unittest.TestCase):
    def serve(self, **arguments):
        server = Server(**arguments)
        self.addCleanup(server.stop)
        return server

    def test_output_nobody_reads_never_stops_the_server(self):
        server = self.serve()
        # Long names make long report lines: far more than the pipe and the report buffer hold.
        name = "visitor-" + "x" * 200
        for visit in range(1000):
            client = Control(server.port)
            self.assertTrue(client.line().startswith(b"220 "), visit)
            self.assertTrue(client.command(f"USER {name}").startswith(b"331 "), visit)
            client.close()
        fresh = Control(server.port)
        self.assertTrue(fresh.line().startswith(b"220 "))
        self.assertEqual(fresh.command("NOOP"), b"200 OK\r\n")
        fresh.close()
        # Once read, the output says how much it lost.
        seen = server.read_until(b"report lines dropped")
        self.assertIn(b"report lines dropped; the output was not read\n", seen)

    def test_control_characters_from_clients_are_written_out(self):
        server = self.serve()
        client = Control(server.port)
        client.line()
        self.assertTrue(client.command("USER \x1b[2J\x1b[Hroot\x07").startswith(b"331 "))
        seen = server.read_until(b"Hroot")
        client.close()
        self.assertIn(b"\\x1b[2J\\x1b[Hroot\\x07", seen)
        self.assertNotIn(b"\x1b", seen)
        self.assertNotIn(b"\x07", seen)

    def test_by_default_the_connections_fit_the_descriptors_and_no_more(self):
        # Seven descriptors per session once the host has kept 32: ten sessions.
        server = self.serve(descriptors=102)
        held = [Control(server.port) for _ in range(10)]
        for client in held:
            self.assertTrue(client.line().startswith(b"220 "))
        turned_away = Control(server.port)
        self.assertEqual(turned_away.line(), b"421 Too many connections\r\n")
        self.assertEqual(turned_away.line(), b"")
        turned_away.close()
        held.pop().close()
        deadline = time.monotonic() + DEADLINE
        answered = False
        while not answered and time.monotonic() < deadline:
            fresh = Control(server.port)
            answered = fresh.line().startswith(b"220 ")
            fresh.close()
        self.assertTrue(answered)
        for client in held:
            client.close()

    def test_stalled_transfers_under_a_small_descriptor_limit_leave_a_client_served(self):
        # Every session an attacker can open holds a passive port and a download it never
        # reads; by default the sessions admitted cannot use up the descriptors.
        server = self.serve(descriptors=160, flags=("--passive", "--max-per-address", "0"))
        with open(os.path.join(server.root, "big.bin"), "wb") as big:
            big.truncate(64 << 20)
        with open(os.path.join(server.root, "small.txt"), "wb") as small:
            small.write(b"served\n")
        honest = ftplib.FTP()
        honest.connect("127.0.0.1", server.port, timeout=DEADLINE)
        honest.login("anonymous", "honest@")
        attackers, refused = [], 0
        for _ in range(40):
            control = Control(server.port)
            greeting = control.line()
            if not greeting.startswith(b"220 "):
                self.assertEqual(greeting, b"421 Too many connections\r\n")
                refused += 1
                control.close()
                continue
            control.command("USER anonymous")
            control.command("PASS x@")
            reply = control.command("PASV").decode()
            numbers = reply[reply.index("(") + 1:reply.index(")")].split(",")
            data = socket.create_connection(
                ("127.0.0.1", int(numbers[4]) * 256 + int(numbers[5])), timeout=DEADLINE)
            self.assertTrue(control.command("RETR big.bin").startswith(b"150 "))
            # A second port, held while the download waits.
            self.assertTrue(control.command("PASV").startswith(b"227 "))
            attackers.append((control, data))
        self.assertGreater(refused, 0)
        got = []
        honest.retrbinary("RETR small.txt", got.append)
        self.assertEqual(b"".join(got), b"served\n")
        honest.quit()
        for control, data in attackers:
            data.close()
            control.close()

    def test_the_soft_descriptor_limit_is_raised_to_the_hard_one_and_said_so(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, 512))
        root = tempfile.mkdtemp(prefix="tvn-strain-")
        self.addCleanup(shutil.rmtree, root, True)
        process = subprocess.Popen(
            [TVNSERVE, "--address", "127.0.0.1", "--port", "0", "--root", root, "--guests"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit)
        try:
            self.assertTrue(process.stdout.readline().startswith(b"Listening on 127.0.0.1:"))
            with open(f"/proc/{process.pid}/limits") as limits:
                files = next(line for line in limits if line.startswith("Max open files"))
            self.assertEqual(files.split()[3:5], ["512", "512"])
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)
        self.assertIn(b"tvnserve: the open-file limit is raised from 256 to 512\n",
                      process.stderr.read())
        process.stdout.close()
        process.stderr.close()

    def test_out_of_descriptors_it_serves_those_there_and_takes_new_ones_later(self):
        # The default connection limits would keep it from running out: lifted here.
        server = self.serve(descriptors=48,
                            flags=("--max-connections", "0", "--max-per-address", "0"))
        held = []
        for _ in range(80):
            held.append(socket.create_connection(("127.0.0.1", server.port), timeout=DEADLINE))
        # Those the server could take are greeted; the others it closed or left waiting.
        greeted = []
        for connection in held:
            connection.settimeout(2.0)
            try:
                first = connection.recv(256)
            except socket.timeout:
                first = b""
            (greeted if first.startswith(b"220 ") else []).append(connection)
        self.assertGreater(len(greeted), 20)
        # A session that was there goes on being served while the server is full.
        greeted[0].settimeout(DEADLINE)
        greeted[0].sendall(b"NOOP\r\n")
        self.assertEqual(greeted[0].recv(256), b"200 OK\r\n")
        # Some leave; a fresh client is then taken and answered while the rest stay.
        for connection in greeted[-20:]:
            connection.close()
        deadline = time.monotonic() + DEADLINE
        answered = False
        while not answered and time.monotonic() < deadline:
            fresh = Control(server.port)
            try:
                answered = fresh.line().startswith(b"220 ") and fresh.command("NOOP") == b"200 OK\r\n"
            except OSError:
                answered = False
            fresh.close()
            if not answered:
                time.sleep(0.1)
        self.assertTrue(answered)
        for connection in held:
            connection.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
