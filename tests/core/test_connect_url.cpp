// SPDX-License-Identifier: MIT
// The URL the connect card and tvnserve give to clients, and its QR code as a reader sees it.
#include "connect_url.h"
#include "qr_code.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace tvn;

// Checks the text of the connect URL, the addresses a listening setting stands for, and the QR
// code made from a URL. The address tests compare plain strings. The QR tests start from
// QrCode::Of and either draw the modules into an image that the external program zbarimg reads
// back, or check the lines and escape sequences of the terminal form.
TEST(ConnectUrl, PortOnlyWhenNotTheStandardOneAndTheUserEncoded) {
    const struct {
        const char* address;
        int port;
        const char* user;
        const char* url;
    } cases[] = {
        {"192.168.1.23", 2121, "", "ftp://192.168.1.23:2121/"},
        {"192.168.1.23", 21, "", "ftp://192.168.1.23/"},
        {"192.168.1.23", 2121, "bob", "ftp://bob@192.168.1.23:2121/"},
        {"10.0.0.2", 21, "a@b c:d/", "ftp://a%40b%20c%3Ad%2F@10.0.0.2/"},
        {"2001:db8::5", 2121, "", "ftp://[2001:db8::5]:2121/"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ConnectUrl(each.address, each.port, each.user), each.url);
}

TEST(ConnectUrl, AGivenAddressIsServedAloneAndTheWildcardServesNoLoopback) {
    EXPECT_EQ(ServedAddresses("192.0.2.7"), std::vector<std::string>{"192.0.2.7"});
    EXPECT_EQ(ServedAddresses("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    // The wildcard's answer depends on the machine running the test, so only its shape is checked.
    const std::vector<std::string> every = ServedAddresses("");
    ASSERT_FALSE(every.empty());
    // A machine without a network still has its own loopback to name.
    if (every.size() > 1 || every.front() != "127.0.0.1") {
        for (const std::string& address : every)
            EXPECT_FALSE(address.starts_with("127.")) << address;
    }
    EXPECT_TRUE(ServesOtherMachines(""));
    EXPECT_TRUE(ServesOtherMachines("192.0.2.7"));
    EXPECT_FALSE(ServesOtherMachines("127.0.0.1"));
}

// What zbarimg reads from the code drawn as a plain bitmap, one pixel per module.
std::string Decoded(const QrCode& code, const std::string& file) {
    FILE* image = std::fopen(file.c_str(), "w");
    // The quiet zone lies on both sides, and a module becomes 4 by 4 pixels: a code of 25 modules
    // with a quiet zone of 4 would give a side of 33 and an image 132 pixels wide.
    const int side = code.Width() + 2 * kQuietModules;
    std::fprintf(image, "P1\n%d %d\n", side * 4, side * 4);
    for (int y = 0; y < side * 4; ++y) {
        for (int x = 0; x < side * 4; ++x) {
            // Dividing by 4 finds the module of a pixel, and subtracting the quiet zone puts the
            // code's first module at 0. Results below 0 or past the width stay light, and IsDark
            // is not asked about them.
            const int mx = x / 4 - kQuietModules, my = y / 4 - kQuietModules;
            const bool dark =
                mx >= 0 && my >= 0 && mx < code.Width() && my < code.Width() && code.IsDark(mx, my);
            std::fputs(dark ? "1 " : "0 ", image);
        }
        std::fputs("\n", image);
    }
    // Closing flushes the image, which must be complete before zbarimg opens it.
    std::fclose(image);
    FILE* reader = popen(("zbarimg --quiet --raw " + file + " 2>/dev/null").c_str(), "r");
    std::string text;
    // fgets delivers at most 255 characters at a time, so longer output is joined from pieces.
    for (char buffer[256]; std::fgets(buffer, sizeof buffer, reader);)
        text += buffer;
    pclose(reader);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(QrCode, TheCodeReadsBackAsTheUrl) {
    test::TempFolder folder;
    for (const std::string url : {"ftp://192.168.1.23:2121/", "ftp://bob@[2001:db8::5]/"}) {
        std::optional<QrCode> code = QrCode::Of(url);
        ASSERT_TRUE(code);
        EXPECT_EQ(Decoded(*code, folder.File("code.pbm")), url);
    }
}

TEST(QrCode, TheTerminalFormDrawsTwoRowsPerLineWithinItsQuietZone) {
    std::optional<QrCode> code = QrCode::Of("ftp://10.0.0.2/");
    ASSERT_TRUE(code);
    const std::string drawn = TerminalQr(*code);
    const int side = code->Width() + 2 * kQuietModules;
    // One text line covers two module rows, and an odd side rounds up: 33 rows need 17 lines.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), (side + 1) / 2);
    // The first line is quiet zone only: light modules, full blocks.
    const std::string first = drawn.substr(0, drawn.find('\n'));
    std::string blocks;
    for (int i = 0; i < side; ++i)
        blocks += "\u2588";
    EXPECT_EQ(first, "\x1b[97;40m" + blocks + "\x1b[0m");
}
