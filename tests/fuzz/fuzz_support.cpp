// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <filesystem>

namespace tvn::fuzz {

namespace {
// Creates the folder on the first ScratchFolder call and holds it in a static, whose destructor
// deletes it at normal exit; abort() leaves it behind.
struct Scratch {
    std::string path;
    Scratch() {
        char pattern[] = "/tmp/tvn-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

} // namespace tvn::fuzz
