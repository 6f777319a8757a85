// SPDX-License-Identifier: MIT
// How long saving a large profile takes: the users of a site, written over a profile that
// already holds as many, in a temporary folder on the disk. Prints one line; not a test.
#include "profile_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = 5;
    std::string folder = (std::filesystem::temp_directory_path() / "tvn-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = folder + "/site.ftp";
    tvn::ProfileSettings settings("/srv/ftp");
    tvn::ClearProfile(settings);
    std::vector<std::string> lines;
    for (int i = 0; i < users; ++i)
        lines.push_back("user" + std::to_string(i) + "=password-" + std::to_string(i));
    settings.Passwords().SetLines(lines);
    std::vector<double> milliseconds;
    try {
        tvn::WriteProfile(path, settings); // the file then holds as many users as it gets
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            tvn::WriteProfile(path, settings);
            std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            milliseconds.push_back(took.count());
        }
    } catch (const tvn::ProfileWriteError& e) {
        std::fprintf(stderr, "save: %s\n", e.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("save of a profile with %d users: %.1f ms (median of %d; fastest %.1f, slowest "
                "%.1f)\n",
                users, milliseconds[rounds / 2], rounds, milliseconds.front(), milliseconds.back());
    return 0;
}
