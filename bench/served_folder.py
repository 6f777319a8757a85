# SPDX-License-Identifier: MIT
"""The served folder: the same files for every server."""
import os

MiB = 1 << 20


class ServedFolder:
    def __init__(self, top, scale, list_sizes):
        self.root = os.path.join(top, "site")
        self.big = int((1 << 30) * scale)
        self.upload = int((256 * MiB) * scale)
        self.text_size = int(64 * MiB * scale)
        self.small_count, self.small_size = 500, 4096
        # Each client of the concurrent cases downloads this file.
        self.shared_size = MiB
        os.makedirs(self.root)
        os.chmod(self.root, 0o755)
        block = os.urandom(MiB)
        self._fill("big.bin", self.big, block)
        self._fill("shared.bin", self.shared_size, block)
        self.text_lines = self._text("text.txt", self.text_size)
        small = os.path.join(self.root, "small")
        os.mkdir(small)
        for i in range(self.small_count):
            with open(os.path.join(small, "f%03d.bin" % i), "wb") as f:
                f.write(block[i : i + self.small_size])
        for count in list_sizes:
            folder = os.path.join(self.root, self.list_folder(count))
            os.mkdir(folder)
            for i in range(count):
                with open(os.path.join(folder, "entry-%06d.dat" % i), "wb") as f:
                    f.write(block[: i % 997])
        # Uploads go to a folder that vsftpd's anonymous user and pure-ftpd's nobody may write.
        up = os.path.join(self.root, "up")
        os.mkdir(up)
        os.chmod(up, 0o777)
        for dirpath, dirs, files in os.walk(self.root):
            for name in files:
                os.chmod(os.path.join(dirpath, name), 0o644)

    @staticmethod
    def list_folder(count):
        return "list%d" % count

    def _fill(self, name, size, block):
        with open(os.path.join(self.root, name), "wb") as f:
            left = size
            while left > 0:
                piece = block[: min(left, len(block))]
                f.write(piece)
                left -= len(piece)

    def _text(self, name, size):
        # Lines of 20 to 120 printable characters, LF-terminated.
        words = [b"tolvane", b"serves", b"a", b"folder", b"over", b"ftp", b"quickly", b"line"]
        lines, out, total, n = 0, [], 0, 0
        while total < size:
            line = b" ".join(words[(n + k) % len(words)] for k in range(3 + n % 17))[:119]
            out.append(line + b"\n")
            total += len(line) + 1
            lines += 1
            n += 1
        data = b"".join(out)[:size]
        if not data.endswith(b"\n"):
            data = data[: data.rindex(b"\n") + 1]
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)
        self.text_size = len(data)
        return data.count(b"\n")
