// SPDX-License-Identifier: MIT
// ASCII type conversions: every line-end case, whole and cut into pieces at every point.
#include "ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn {
namespace {

template <class Converter> std::string Convert(const std::vector<std::string>& pieces) {
    Converter converter;
    std::string out;
    for (const std::string& piece : pieces)
        converter.Feed(piece.data(), piece.size(), out);
    converter.Finish(out);
    return out;
}

// Every way of cutting the input in two, and byte by byte, must give the whole result.
template <class Converter>
void ExpectSameInPieces(const std::string& in, const std::string& whole) {
    for (size_t cut = 0; cut <= in.size(); ++cut)
        EXPECT_EQ(Convert<Converter>({in.substr(0, cut), in.substr(cut)}), whole)
            << "cut at " << cut << " of " << testing::PrintToString(in);
    std::vector<std::string> bytes;
    for (char c : in)
        bytes.emplace_back(1, c);
    EXPECT_EQ(Convert<Converter>(bytes), whole) << "byte by byte " << testing::PrintToString(in);
}

struct Case {
    std::string in;
    std::string out;
};

TEST(AsciiEncoder, LocalLinesBecomeCrLfLines) {
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb\r\n"}, // the last line gets its line end
        {"a\r\n", "a\r\n"},
        {"a\r\nb\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\rb\n", "a\rb\r\n"}, // a lone CR is text
        {"a\r", "a\r\r\n"},     // also at the very end
        {"\r\r\n", "\r\r\n"},   // only the CR next to the LF belongs to the line end
        {"x\n\r", "x\r\n\r\r\n"},
        {"a\x1a"
         "b\n\x1a",
         "a\x1a"
         "b\r\n\x1a\r\n"}, // Ctrl-Z is an ordinary byte
        {std::string("\0\n", 2), std::string("\0\r\n", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert<AsciiEncoder>({c.in}), c.out) << testing::PrintToString(c.in);
        ExpectSameInPieces<AsciiEncoder>(c.in, c.out);
    }
}

TEST(AsciiDecoder, WireLinesBecomeLocalLines) {
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb\n", "a\nb\n"}, // a lone LF is a line end too
        {"a\r\nb", "a\nb"},   // nothing is added at the end
        {"a\rb", "a\rb"},     // a lone CR is kept
        {"a\r", "a\r"},       // also at the very end
        {"a\r\r\n", "a\r\n"},
        {"\r\n\r\n", "\n\n"},
        {"a\x1a"
         "b\r\n\x1a",
         "a\x1a"
         "b\n\x1a"}, // Ctrl-Z is an ordinary byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert<AsciiDecoder>({c.in}), c.out) << testing::PrintToString(c.in);
        ExpectSameInPieces<AsciiDecoder>(c.in, c.out);
    }
}

TEST(AsciiText, CrLfSplitAcrossPiecesIsOneLineEnd) {
    EXPECT_EQ(Convert<AsciiEncoder>({"a\r", "\nb"}), "a\r\nb\r\n");
    EXPECT_EQ(Convert<AsciiDecoder>({"a\r", "\nb"}), "a\nb");
    EXPECT_EQ(Convert<AsciiDecoder>({"a\r", "", "\nb"}), "a\nb");
    EXPECT_EQ(Convert<AsciiDecoder>({"a\r", "b"}), "a\rb");
}

TEST(AsciiText, LongLinesAreNeverSplit) {
    const std::string line(20000, 'x');
    EXPECT_EQ(Convert<AsciiEncoder>({line + "\n" + line}), line + "\r\n" + line + "\r\n");
    EXPECT_EQ(Convert<AsciiDecoder>({line + "\r\n" + line}), line + "\n" + line);
    // Pieces of the size a transfer reads must not cut the line either.
    std::vector<std::string> pieces;
    const std::string file = line + "\n";
    for (size_t i = 0; i < file.size(); i += 8096)
        pieces.push_back(file.substr(i, 8096));
    EXPECT_EQ(Convert<AsciiEncoder>(pieces), line + "\r\n");
}

TEST(AsciiText, OutputIsAppended) {
    AsciiEncoder encoder;
    std::string out = "kept";
    encoder.Feed("a\n", 2, out);
    encoder.Finish(out);
    EXPECT_EQ(out, "kepta\r\n");
    AsciiDecoder decoder;
    out = "kept";
    decoder.Feed("a\r\n", 3, out);
    decoder.Finish(out);
    EXPECT_EQ(out, "kepta\n");
}

} // namespace
} // namespace tvn
