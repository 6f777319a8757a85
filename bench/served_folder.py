# SPDX-License-Identifier: MIT
"""The served folder: the same files for every server."""
import math
import os
import random

MiB = 1 << 20
# The mirrored tree: 20 folders of files at the top, each with 24 more below it; sizes
# log-normal around 4 KiB (half the files are smaller), from a byte up to 4 MiB, as the
# documents, sources and pictures of a desktop's folders are.
TREE_FILES, TREE_TOP, TREE_BELOW = 10000, 20, 24
TREE_MEDIAN, TREE_SIGMA, TREE_LARGEST = 4096, 2.0, 4 * MiB


def size_label(size):
    """A size as the tables name it: "1 GiB", "256 MiB", "4 KiB", "1.5 MiB"."""
    for unit, name in ((1 << 30, "GiB"), (MiB, "MiB"), (1024, "KiB")):
        if size >= unit:
            return ("%d %s" if size % unit == 0 else "%.3g %s") % (
                size // unit if size % unit == 0 else size / unit, name)
    return "%d bytes" % size


class Tree:
    """The mirrored tree, `scale` of its standard size, as root/name."""

    def __init__(self, root, name, scale, block):
        self.name = name
        self.files = max(1, int(TREE_FILES * scale))
        tops = max(1, int(TREE_TOP * scale))
        folders = [os.path.join(name, "d%02d" % t) for t in range(tops)]
        folders += [os.path.join(f, "e%02d" % b) for f in folders[:tops] for b in range(TREE_BELOW)]
        self.folders = len(folders)
        for folder in folders:
            os.makedirs(os.path.join(root, folder))
        pick = random.Random(31)  # the same tree in every run
        self.bytes = 0
        for i in range(self.files):
            size = min(TREE_LARGEST, max(1, int(pick.lognormvariate(math.log(TREE_MEDIAN),
                                                                    TREE_SIGMA))))
            path = os.path.join(root, folders[i % len(folders)], "file-%05d.dat" % i)
            with open(path, "wb") as f:
                start, left = i % 997, size  # files of one size differ
                while left > 0:
                    piece = block[start : start + left]
                    f.write(piece)
                    left -= len(piece)
                    start = 0
            self.bytes += size

    def label(self):
        return "{:,} files in {:,} folders, {}".format(self.files, self.folders,
                                                       size_label(self.bytes))


class ServedFolder:
    def __init__(self, top, scale, list_sizes, tree_scale):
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
        # Under TLS a fiftieth of the tree: a data connection waits ~40 ms for a delayed
        # acknowledgement after its handshake (with both servers), which would take hours.
        self.tree = Tree(self.root, "tree", tree_scale, block) if tree_scale else None
        self.tls_tree = Tree(self.root, "tls-tree", tree_scale / 50, block) if tree_scale else None
        # Uploads go to a folder that vsftpd's anonymous user and pure-ftpd's nobody may write.
        up = os.path.join(self.root, "up")
        os.mkdir(up)
        os.chmod(up, 0o777)
        for dirpath, dirs, files in os.walk(self.root):
            for name in files:
                os.chmod(os.path.join(dirpath, name), 0o644)

    def labels(self):
        """The sizes of this run for the cases' titles."""
        return {"big": size_label(self.big), "upload": size_label(self.upload),
                "text": size_label(self.text_size), "small": size_label(self.small_size),
                "small_count": "{:,}".format(self.small_count),
                "tree": self.tree.label() if self.tree else "",
                "tls_tree": self.tls_tree.label() if self.tls_tree else ""}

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
