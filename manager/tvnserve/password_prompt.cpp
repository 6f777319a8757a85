// SPDX-License-Identifier: MIT
#include "password_prompt.h"

#include "ini_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace tvn {

namespace {

// The terminal as it was before echo went off, for a signal that ends the program meanwhile.
int gTerminal = -1;
termios gSaved;

// Runs as the signal handler. The default action is put back before the signal is raised again, so
// the program ends by that signal and its parent sees this in the exit status.
void RestoreAndEnd(int signal) {
    tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Bytes up to a line end, one read at a time so that nothing meant for the next name is taken.
bool ReadLine(int fd, std::string& line, std::string& error) {
    line.clear();
    for (char c;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("read: ") + strerror(errno);
            return false;
        }
        // End of input closes a line as '\n' does, so a last line without one still counts. With
        // nothing before it, the line is empty and is refused below.
        if (n == 0 || c == '\n')
            break;
        // Tested before the append, so a line of exactly kMaxValueLength characters passes and the
        // next character is refused.
        if (line.size() == ini::kMaxValueLength) {
            error = "longer than " + std::to_string(ini::kMaxValueLength) + " characters";
            return false;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        error = "none given";
    return !line.empty();
}

bool AskWithoutEcho(int fd, const std::string& name, std::string& password, std::string& error) {
    std::fprintf(stderr, "Password for %s: ", name.c_str());
    std::fflush(stderr);
    termios quiet;
    // Saved before the handlers are installed, because RestoreAndEnd writes gSaved back whenever a
    // signal arrives.
    if (tcgetattr(fd, &gSaved) != 0) {
        error = std::string("tcgetattr: ") + strerror(errno);
        return false;
    }
    quiet = gSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // The user's Enter still shows, so what is printed next starts on its own line.
    quiet.c_lflag |= ECHONL;
    gTerminal = fd;
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int signal : ending)
        std::signal(signal, RestoreAndEnd);
    bool read = tcsetattr(fd, TCSAFLUSH, &quiet) == 0 && ReadLine(fd, password, error);
    // ReadLine gives a reason whenever it fails, so an empty error here means that turning echo
    // off failed. This relies on the caller passing error in empty.
    if (error.empty() && !read)
        error = std::string("tcsetattr: ") + strerror(errno);
    tcsetattr(fd, TCSAFLUSH, &gSaved);
    for (int signal : ending)
        std::signal(signal, SIG_DFL);
    return read;
}

} // namespace

bool ReadPasswordsFor(const std::vector<std::string>& names, int fd, PasswordList& users,
                      std::string& error) {
    const bool terminal = isatty(fd);
    for (const std::string& name : names) {
        std::string password;
        if (!(terminal ? AskWithoutEcho(fd, name, password, error)
                       : ReadLine(fd, password, error))) {
            error = "the password of --user " + name + ": " + error;
            return false;
        }
        // Passwords read before a later name fails stay in users; the caller has to give up on
        // false.
        users.SetPasswordFor(name, password);
    }
    return true;
}

} // namespace tvn
