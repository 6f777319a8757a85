// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// Fills error from errno at the moment of the failure, so that clean-up calls made afterwards
// cannot change the reason reported.
bool Fail(std::string* error, const char* call, int code = errno) {
    if (error)
        *error = std::string(call) + ": " + strerror(code);
    return false;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// SECURITY: the file holds passwords in clear, so it is left mode 0600 whatever it had before.
bool FillAndClose(int fd, std::string_view data, std::string* error) {
    const char* call = fchmod(fd, S_IRUSR | S_IWUSR) != 0 ? "fchmod"
                       : !WriteAll(fd, data)              ? "write"
                                                          : nullptr;
    if (call) {
        Fail(error, call);
        close(fd);
        return false;
    }
    return close(fd) == 0 || Fail(error, "close");
}

// The file a write to path changes: the target of a symbolic link rather than the link.
bool WriteTarget(const std::string& path, std::string& target, std::string* error) {
    target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved))
            return Fail(error, "realpath");
        target = resolved;
    }
    if (stat(target.c_str(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode))
        return Fail(error, "open", EISDIR);
    return access(target.c_str(), W_OK) == 0 || Fail(error, "open");
}

std::string TemporaryNameFor(const std::string& target) {
    size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return "." + target + ".XXXXXX";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error) {
    std::string target;
    if (!WriteTarget(path, target, error))
        return false;
    std::string temp = TemporaryNameFor(target);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // The folder is not writable but the file may be: rewrite it in place.
        fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        return fd >= 0 ? FillAndClose(fd, data, error) : Fail(error, "open");
    }
    bool replaced = FillAndClose(fd, data, error) &&
                    (rename(temp.c_str(), target.c_str()) == 0 || Fail(error, "rename"));
    if (!replaced)
        unlink(temp.c_str());
    return replaced;
}

} // namespace tvn
