// SPDX-License-Identifier: MIT
// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace tvn::test {

// Gives a test a folder of its own on the real file system: the constructor lets mkdtemp make it,
// File and Path name things inside it, and the destructor removes the tree. WriteText and ReadText
// move whole files in binary mode, so tests can compare line ends byte for byte.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvn-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // An empty path_ means mkdtemp failed, and there is then nothing to remove.
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, while the first object may still use it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace tvn::test
