// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include "unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// A name clash with another writer's temporary file is retried this often with new letters.
constexpr int kTemporaryNameTries = 64;

// Fills error from errno at the moment of the failure, so that clean-up calls made afterwards
// cannot change the reason reported.
bool Fail(std::string* error, const std::string& call, int code = errno) {
    if (error)
        *error = call + ": " + strerror(code);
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

// The file a write to path replaces: the target of a symbolic link, or the path itself.
bool WriteTarget(const std::string& path, LinkAtPath links, std::string& target,
                 std::string* error) {
    target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    if (links == LinkAtPath::kRefuse) {
        if (error)
            *error = "open: '" + path + "' is a symbolic link, which is never written through";
        return false;
    }
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return Fail(error, "realpath");
    target = resolved;
    return true;
}

// An existing file that its owner marked read-only is not replaced behind their back.
bool MayReplace(int folder, const std::string& name, std::string* error) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Fail(error, "stat");
    if (S_ISDIR(st.st_mode))
        return Fail(error, "open", EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(error, "open", EINVAL);
    return faccessat(folder, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0 || Fail(error, "open");
}

// SECURITY: made new (O_EXCL, O_NOFOLLOW), so that nothing planted under the temporary name,
// a link least of all, is ever opened; owner-only from the start, as the file holds secrets.
UniqueFd CreateTemporary(int folder, const std::string& name, std::string& temporary) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return UniqueFd();
        temporary = "." + name + ".";
        for (unsigned char byte : random)
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        int fd = openat(folder, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST)
            return UniqueFd(fd);
    }
    return UniqueFd();
}

// Fills the temporary file and puts it on the disk; the first failing call names the reason.
bool FillAndSync(UniqueFd fd, std::string_view data, std::string* error) {
    // SECURITY: the umask may leave less, never more, than owner read and write.
    if (fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0)
        return Fail(error, "fchmod");
    if (!WriteAll(fd.Get(), data))
        return Fail(error, "write");
    if (fsync(fd.Get()) != 0)
        return Fail(error, "fsync");
    return fd.Reset() == 0 || Fail(error, "close");
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error,
                         LinkAtPath links) {
    std::string target;
    if (!WriteTarget(path, links, target, error))
        return false;
    size_t slash = target.rfind('/');
    std::string folderPath = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    UniqueFd folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return Fail(error, "open");
    if (name.empty())
        return Fail(error, "open", EISDIR);
    if (!MayReplace(folder.Get(), name, error))
        return false;
    std::string temporary;
    UniqueFd fd = CreateTemporary(folder.Get(), name, temporary);
    if (!fd)
        return Fail(error, "open");
    bool replaced = FillAndSync(std::move(fd), data, error) &&
                    (renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) == 0 ||
                     Fail(error, "rename"));
    if (!replaced) {
        unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    // The rename itself is on the disk only once the folder is.
    return fsync(folder.Get()) == 0 || Fail(error, "fsync");
}

} // namespace tvn
