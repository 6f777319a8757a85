# SPDX-License-Identifier: MIT
"""The servers under test: Tolvane's tvnserve, the two peers and the floor, each on its own port.

Every server serves the same folder, lets one user log in, and accepts active (PORT) and
passive (PASV) data connections, so that every case runs unchanged against each of them.
Tolvane and vsftpd also offer TLS (AUTH TLS, PROT P), with the same throwaway certificate.
Each runs in a control group of its own, whose CPU time covers all its processes and threads.
"""
import os
import signal
import socket
import subprocess
import sys
import time

from cpu_group import CpuGroup

USER, PASSWORD = "bench", "bench-pass"


def free_port():
    # On a busy machine every ephemeral port may be held; retry a few times before giving up.
    for _ in range(50):
        try:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                return s.getsockname()[1]
        except OSError:
            time.sleep(0.2)
    sys.exit("no free loopback port")


def wait_listening(port, proc):
    """True once the server greets on port; False when it ended first."""
    for _ in range(200):
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), 0.2) as s:
                s.recv(256)
                return True
        except OSError:
            time.sleep(0.05)
    sys.exit("server did not listen on port %d" % port)


def throwaway_certificate(work):
    """(certificate, key): self-signed EC P-256 for 127.0.0.1, as Tolvane makes its own."""
    cert, key = os.path.join(work, "bench-cert.pem"), os.path.join(work, "bench-key.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Server:
    name = ""
    proc = None
    port = 0
    user, password = USER, PASSWORD
    passive = True  # whether passive-mode rows can run against it
    tls = False  # whether TLS rows can run against it
    log = None
    group = None
    cases = None  # the cases it serves; None: all

    def serves(self, case):
        return self.cases is None or case in self.cases

    def start(self, argv_for_port, log_path):
        self.group = CpuGroup(self.name)
        # Another program on this busy machine may take the free port first; then another one.
        for _ in range(5):
            self.port = free_port()
            self.log = open(log_path, "w")
            self.proc = subprocess.Popen(argv_for_port(self.port), stdout=self.log,
                                         stderr=subprocess.STDOUT, preexec_fn=self.group.join)
            if wait_listening(self.port, self.proc):
                return
            self.log.close()
        with open(log_path) as f:
            sys.exit("%s exited at start (status %d): %s" % (
                self.name, self.proc.returncode, f.read().strip()[-500:]))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log:
            self.log.close()
        if self.group:
            self.group.remove()

    def pids(self):
        """The server's processes: the listener and every session process it started."""
        return self.group.pids()

    def settle(self, processes=1):
        """Waits (at most 2 s) until only `processes` are left: a forking server's session
        process may still be ending, and using CPU, after its client has the final reply."""
        for _ in range(40):
            if len(self.pids()) <= processes:
                return
            time.sleep(0.05)

    def footprint(self):
        """(PSS KiB, RSS KiB, processes, threads) summed over the server's processes."""
        pss = rss = threads = 0
        pids = self.pids()
        for pid in pids:
            try:
                with open("/proc/%d/smaps_rollup" % pid) as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            pss += int(line.split()[1])
                        elif line.startswith("Rss:"):
                            rss += int(line.split()[1])
                with open("/proc/%d/stat" % pid) as f:
                    threads += int(f.read().rsplit(")", 1)[1].split()[17])
            except (OSError, IndexError, ValueError):
                pass  # a session process that ended meanwhile
        return pss, rss, len(pids), threads

    def cpu_seconds(self):
        """CPU of every process and thread the server has run, those ended included."""
        return self.group.seconds()


class Tolvane(Server):
    name = "Tolvane"

    def __init__(self, binary, site, work):
        argv = [binary, "--address", "127.0.0.1", "--root", site.root,
                "--user", "%s=%s" % (USER, PASSWORD)]
        flags = subprocess.run([binary, "--help"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True).stdout
        # Passive mode and the connection limit are options; a build without them runs the
        # active-mode rows only, and has no limit to lift.
        self.passive = "--passive" in flags
        if self.passive:
            argv.append("--passive")
        # No limits, so that the growth cases are not turned away.
        for limit in ("--max-connections", "--max-per-address"):
            if limit in flags:
                argv += [limit, "0"]
        # Mirroring up makes folders; a mirror down asks for sizes and times where it can.
        argv += [flag for flag in ("--extended", "--file-management") if flag in flags]
        # Offered, not required: the rows in clear run as before.
        self.tls = "--tls-cert" in flags
        if self.tls:
            cert, key = throwaway_certificate(work)
            argv += ["--tls", "--tls-cert", cert, "--tls-key", key]
        self.start(lambda port: argv + ["--port", str(port)], os.path.join(work, "tvnserve.log"))


class Vsftpd(Server):
    name = "vsftpd"
    tls = True

    def __init__(self, binary, site, work):
        self.user, self.password = "anonymous", "bench@"
        self.site, self.work = site, work
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        os.chmod(empty, 0o755)
        self.start(lambda port: [binary, self.configure(port)], os.path.join(work, "vsftpd.log"))

    def configure(self, port):
        conf = os.path.join(self.work, "vsftpd.conf")
        settings = {
            "listen": "YES", "listen_ipv6": "NO", "background": "NO",
            "listen_address": "127.0.0.1", "listen_port": str(port),
            "pasv_enable": "YES", "port_enable": "YES", "connect_from_port_20": "NO",
            "anonymous_enable": "YES", "local_enable": "NO", "no_anon_password": "YES",
            "anon_root": self.site.root, "write_enable": "YES", "anon_upload_enable": "YES",
            "anon_other_write_enable": "YES", "anon_mkdir_write_enable": "YES",
            "anon_umask": "022",
            "ascii_download_enable": "YES", "ascii_upload_enable": "YES",
            "max_clients": "0", "max_per_ip": "0", "xferlog_enable": "NO",
            "secure_chroot_dir": os.path.join(self.work, "empty"), "seccomp_sandbox": "NO",
            # Its fastest session start: no new namespaces for every connection.
            "isolate": "NO", "isolate_network": "NO",
            # TLS offered to anonymous sessions too, not forced; the same cipher choice as
            # Tolvane's (OpenSSL's default) instead of vsftpd's own, and its session reuse check.
            "ssl_enable": "YES", "allow_anon_ssl": "YES", "force_anon_logins_ssl": "NO",
            "force_anon_data_ssl": "NO", "ssl_request_cert": "NO", "ssl_ciphers": "DEFAULT",
            "require_ssl_reuse": "YES",
        }
        settings["rsa_cert_file"], settings["rsa_private_key_file"] = throwaway_certificate(
            self.work)
        with open(conf, "w") as f:
            f.writelines("%s=%s\n" % item for item in settings.items())
        os.chmod(conf, 0o600)  # vsftpd wants its own user's file
        return conf


class PureFtpd(Server):
    """pure-ftpd unpacked from its .deb (the package conflicts with vsftpd's)."""
    name = "pure-ftpd"

    def __init__(self, tree, site, work):
        db = os.path.join(work, "pureftpd.pdb")
        passwd = os.path.join(work, "pureftpd.passwd")
        # A SHA-512 crypt hash instead of pure-pw's argon2id, whose cost per login would make
        # the session cases measure the hash; the user maps to nobody, no system account needed.
        crypted = subprocess.run(["openssl", "passwd", "-6", "-salt", "tolvanebench", PASSWORD],
                                 stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
        with open(passwd, "w") as f:
            f.write("%s:%s:65534:65534::%s/./::::::::::::\n" % (USER, crypted, site.root))
        subprocess.run([os.path.join(tree, "usr/bin/pure-pw"), "mkdb", db, "-f", passwd],
                       check=True, stdout=subprocess.DEVNULL)
        limit = "20000"  # clients at once, in all and per address: the growth cases need them
        self.start(lambda port: [os.path.join(tree, "usr/sbin/pure-ftpd"),
                                 "-S", "127.0.0.1,%d" % port, "-l", "puredb:" + db, "-E", "-H",
                                 "-4", "-c", limit, "-C", limit],
                   os.path.join(work, "pure-ftpd.log"))


class Floor(Server):
    """tvn_bench's floor server: no login, no checks, one sendfile per RETR."""
    name = "floor"
    cases = {"retr", "retr-pasv", "many", "many-pasv", "noop"}

    def __init__(self, client, site, work):
        self.start(lambda port: [client, "floor-server", "root=" + site.root, "port=%d" % port],
                   os.path.join(work, "floor.log"))
