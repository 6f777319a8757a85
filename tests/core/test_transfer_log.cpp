// SPDX-License-Identifier: MIT
// The transfer log's lines, field by field as xferlog readers split them, and its file.
#include "temp_folder.h"
#include "transfer_log.h"
#include "transfer_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace tvn;
using namespace std::chrono_literals;

namespace {

// Checks the texts made from a finished or running transfer, and that the log file keeps taking
// lines through a rename and a failed reopen. Transfer builds a base record that the tests then
// alter. Fields cuts a log line at whitespace, as a reader of the log would, so a space left
// inside a name shows up as an extra field. The tests of the file itself work in a temporary
// folder and compare the whole content of the files afterwards.
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// The path holds a space on purpose, so each log line made from this record also shows it replaced
// by an underscore. Guest and binary are left at their defaults, which the first test expects to
// come out as "r" and "b".
FinishedTransfer Transfer(TransferDirection direction, TransferResult outcome) {
    FinishedTransfer transfer;
    transfer.origin = "192.0.2.7:50123";
    transfer.user = "bob";
    transfer.direction = direction;
    transfer.sitePath = "/pub/disk image.iso";
    transfer.bytes = 1048576;
    transfer.duration = 2400ms;
    transfer.outcome = outcome;
    return transfer;
}

} // namespace

TEST(TransferLog, EachKindOfTransferFillsTheFourteenFields) {
    // The expected hours are in UTC. The tzset call makes the C library take up the changed
    // variable before a time is converted.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t ended = 1798210234; // Fri Dec 25 14:50:34 2026 UTC
    struct Case {
        FinishedTransfer transfer;
        std::vector<std::string> fields;
    };
    // This record turns the other letters: "a" for not binary, "i" for an upload, "a" for a guest.
    // Its 100 ms must be logged as 1 second, not 0, while the 2400 ms of the others become 2. The
    // brackets and port around the IPv6 address must go.
    FinishedTransfer guestUpload = Transfer(TransferDirection::kUpload, TransferResult::kCompleted);
    guestUpload.guest = true;
    guestUpload.user = "anonymous";
    guestUpload.binary = false;
    guestUpload.origin = "[2001:db8::5]:40000";
    guestUpload.duration = 100ms;
    // Each list has eighteen words, because the date counts as one field but splits into five: 18
    // - 5 + 1 = 14. Only a completed transfer ends in "c"; aborted and failed ones both end in
    // "i".
    const Case cases[] = {
        {Transfer(TransferDirection::kDownload, TransferResult::kCompleted),
         {"Fri", "Dec", "25", "14:50:34", "2026", "2", "192.0.2.7", "1048576",
          "/pub/disk_image.iso", "b", "_", "o", "r", "bob", "ftp", "0", "*", "c"}},
        {guestUpload,
         {"Fri", "Dec", "25", "14:50:34", "2026", "1", "2001:db8::5", "1048576",
          "/pub/disk_image.iso", "a", "_", "i", "a", "anonymous", "ftp", "0", "*", "c"}},
        {Transfer(TransferDirection::kDownload, TransferResult::kAborted),
         {"Fri", "Dec", "25", "14:50:34", "2026", "2", "192.0.2.7", "1048576",
          "/pub/disk_image.iso", "b", "_", "o", "r", "bob", "ftp", "0", "*", "i"}},
        {Transfer(TransferDirection::kUpload, TransferResult::kFailed),
         {"Fri", "Dec", "25", "14:50:34", "2026", "2", "192.0.2.7", "1048576",
          "/pub/disk_image.iso", "b", "_", "i", "r", "bob", "ftp", "0", "*", "i"}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Fields(XferlogLine(each.transfer, ended)), each.fields)
            << XferlogLine(each.transfer, ended);
}

TEST(TransferLog, NoNameCanSplitAFieldOrForgeALine) {
    FinishedTransfer transfer = Transfer(TransferDirection::kUpload, TransferResult::kCompleted);
    // Written as it stands, the line feed would end the entry and the rest would read as a second
    // one. Spaces must become underscores and control characters a visible \x code, so the whole
    // text stays in field 8.
    transfer.sitePath = "/a b\nFri Dec 25 14:50:34 2026 1 6.6.6.6 1 /forged b _ o r x ftp 0 * c";
    transfer.user = "eve\r\n\t ";
    const std::string line = XferlogLine(transfer, 0);
    EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
    const std::vector<std::string> fields = Fields(line);
    // An assertion, since the lines below index the fields and must not run past the end of a
    // shorter list.
    ASSERT_EQ(fields.size(), 18u) << line;
    EXPECT_EQ(fields[8],
              "/a_b\\x0aFri_Dec_25_14:50:34_2026_1_6.6.6.6_1_/forged_b___o_r_x_ftp_0_*_c");
    EXPECT_EQ(fields[13], "eve\\x0d\\x0a\\x09_");
}

TEST(TransferLog, LinesAreAppendedAndARenamedLogIsReplacedOnReopen) {
    test::TempFolder folder;
    const std::string path = folder.File("xferlog");
    // Text already in the file shows that Open appends and does not truncate.
    test::WriteText(path, "kept\n");
    TransferLogFile log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    ASSERT_TRUE(log.Append("one", error)) << error;
    // Renaming changes the name only; the open file stays the same one, as when logs are rotated.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
    // Until the reopen, lines still go to the renamed file: none is lost in between.
    ASSERT_TRUE(log.Append("two", error)) << error;
    ASSERT_TRUE(log.Reopen(error)) << error;
    ASSERT_TRUE(log.Append("three", error)) << error;
    EXPECT_EQ(test::ReadText(path + ".1"), "kept\none\ntwo\n");
    EXPECT_EQ(test::ReadText(path), "three\n");
}

TEST(TransferLog, AFileThatCannotBeOpenedSaysWhyAndAFailedReopenKeepsTheOldFile) {
    test::TempFolder folder;
    TransferLogFile log;
    std::string error;
    EXPECT_FALSE(log.Open(folder.File("missing/xferlog"), error));
    EXPECT_EQ(error, "open " + folder.File("missing/xferlog") + ": No such file or directory");
    const std::string path = folder.File("sub/xferlog");
    std::filesystem::create_directory(folder.File("sub"));
    ASSERT_TRUE(log.Open(path, error)) << error;
    // The path to reopen no longer exists, but the file that is open lives on under the new folder
    // name. A reopen must therefore have the new file before it gives up the old one.
    std::filesystem::rename(folder.File("sub"), folder.File("gone"));
    EXPECT_FALSE(log.Reopen(error));
    ASSERT_TRUE(log.Append("still written", error)) << error;
    EXPECT_EQ(test::ReadText(folder.File("gone/xferlog")), "still written\n");
}

TEST(FinishedTransfer, TheConsoleLineNamesEverythingAndShowsClientTextPrintable) {
    FinishedTransfer transfer = Transfer(TransferDirection::kDownload, TransferResult::kAborted);
    transfer.sitePath = "/a\x1b[2J.iso";
    // The rate is 1048576 bytes / 2.4 s = 436907 B/s, and divided by 1024 that is 426.7 KiB/s.
    EXPECT_EQ(ConsoleEndLine(transfer), "192.0.2.7:50123 bob download '/a\\x1b[2J.iso' 1048576 "
                                        "bytes in 2.40 s (426.7 KiB/s) aborted");
    transfer.direction = TransferDirection::kUpload;
    transfer.outcome = TransferResult::kFailed;
    transfer.user.clear();
    transfer.client = "lftp/4.9.2\n";
    transfer.bytes = 512;
    // With no time elapsed there is nothing to divide by, and the rate must read 0 B/s. The
    // cleared user shows as "-", and the client's text is added after "by" with its line feed
    // escaped.
    transfer.duration = 0ms;
    EXPECT_EQ(ConsoleEndLine(transfer),
              "192.0.2.7:50123 - upload '/a\\x1b[2J.iso' 512 bytes in 0.00 s (0 B/s) failed by "
              "'lftp/4.9.2\\x0a'");
}

TEST(FinishedTransfer, SizesRatesAndDurationsReadAsPeopleWriteThem) {
    EXPECT_EQ(ByteCount(0), "0 B");
    EXPECT_EQ(ByteCount(1023), "1023 B");
    EXPECT_EQ(ByteCount(1536), "1.5 KiB");
    // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(ByteCount(int64_t(5) << 30), "5.0 GiB");
    EXPECT_EQ(Rate(2.5 * 1024 * 1024), "2.5 MiB/s");
    EXPECT_EQ(Duration(59'990ms), "59.99 s");
    // The form changes with length: 59.99 s keeps its decimals, 65 s is 1:05, and 3725 s is 1
    // hour, 2 minutes and 5 seconds.
    EXPECT_EQ(Duration(65'000ms), "1:05");
    EXPECT_EQ(Duration(3'725'000ms), "1:02:05");
    EXPECT_EQ(ClockTime(46s), "0:46");
    EXPECT_EQ(AddressOf("10.0.0.1:21"), "10.0.0.1");
    EXPECT_EQ(AddressOf("[::1]:21"), "::1");
}

TEST(ProgressFigures, PercentRateAndTimeLeftComeFromTheRecord) {
    TransferProgress download{};
    download.kind = TVN_TRANSFER_DOWNLOAD;
    download.size = 100 << 20;
    download.offset = 10 << 20; // resumed: what was there counts as done
    // Done is 10 + 40 of 100 MiB, so 50 percent. The rate counts only the 40 MiB moved in these 10
    // s, 4 MiB/s, and the 50 MiB left at that rate take 12.5 s, given as 12.
    download.bytes = 40 << 20;
    download.elapsedMs = 10'000;
    const ProgressFigures figures = FiguresOf(download);
    EXPECT_EQ(figures.percent, 50);
    EXPECT_DOUBLE_EQ(figures.rate, 4 << 20);
    EXPECT_EQ(figures.secondsLeft, 12);
    EXPECT_EQ(ProgressText(figures), "50% \u00b7 4.0 MiB/s \u00b7 0:12 left");

    TransferProgress upload{};
    upload.kind = TVN_TRANSFER_UPLOAD;
    // A size of -1 is an unknown one: no percentage or time left can be given, so the text starts
    // with the bytes moved.
    upload.size = -1;
    upload.bytes = 3 << 20;
    upload.elapsedMs = 2'000;
    EXPECT_EQ(ProgressText(FiguresOf(upload)), "3.0 MiB \u00b7 1.5 MiB/s");

    TransferProgress empty{};
    // An empty file counts as fully done, and neither its size nor the zero elapsed time may be
    // divided by.
    empty.size = 0;
    EXPECT_EQ(ProgressText(FiguresOf(empty)), "100% \u00b7 0 B/s");
}
