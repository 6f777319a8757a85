# SPDX-License-Identifier: MIT
"""Clients that abort a running download and go on on the same session: Perl's Net::FTP, which
reads the transfer's reply and then ABOR's, and lftp."""
import subprocess

import served_site as e2e
from served_site import PASSWORD, USER

ROUNDS = 20

# Each round: a fresh session, a download read a little, abort, then a command to show that the
# replies are still in step. Prints one line a round.
NET_FTP = r"""
use strict;
use Net::FTP;
my ($port, $user, $password, $rounds) = @ARGV;
for my $round (1 .. $rounds) {
    my $ftp = Net::FTP->new("127.0.0.1", Port => $port, Passive => 1, Timeout => 20)
        or die "connect: $@";
    $ftp->login($user, $password) or die "login: " . $ftp->message;
    $ftp->binary;
    my $data = $ftp->retr("huge.bin") or die "retr: " . $ftp->message;
    my $buffer;
    $data->read($buffer, 65536);
    my $aborted = $data->abort ? "aborted" : "abort failed";
    my $folder = $ftp->pwd // "no reply";
    print "$round $aborted $folder\n";
    $ftp->quit;
}
"""


class Aborts(e2e.ClientTest):
    flags = e2e.EXTENSIONS

    def setUp(self):
        super().setUp()
        # Larger than what loopback buffers hold, so that the download is still running.
        self.site.write_zeros("huge.bin", 256 << 20)

    def test_net_ftp_aborts_every_time(self):
        code, output = self.client("perl", "-e", NET_FTP, str(self.site.port), USER, PASSWORD,
                                   str(ROUNDS))
        self.assertEqual(code, 0, output)
        expected = [f"{round} aborted /" for round in range(1, ROUNDS + 1)]
        self.assertEqual(output.splitlines(), expected)

    def test_lftp_aborts_and_its_next_download_arrives(self):
        script = (f"set net:limit-rate 200000; set cmd:fail-exit yes; debug 10; "
                  f"open -u {USER},{PASSWORD} ftp://127.0.0.1:{self.site.port}; "
                  "get huge.bin -o stopped.bin &; sleep 1; kill all; get text.txt")
        code, output = self.client("lftp", "-c", script)
        self.assertEqual(code, 0, output)
        replies = [line.split("<--- ", 1)[1] for line in output.splitlines() if "<--- " in line]
        at = replies.index("426 Connection closed; transfer aborted")
        self.assertEqual(replies[at + 1], "226 Attempting abort")
        self.assertEqual(self.local("text.txt"), e2e.TEXT)


if __name__ == "__main__":
    e2e.run("perl")
