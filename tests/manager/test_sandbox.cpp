// SPDX-License-Identifier: MIT
// tvnserve's sandbox raised for real in a child process: each grant allows what it names, and
// the nearest access it does not name fails, as the kernel answers it.
#include "leak_checker.h"
#include "sandbox_grants.h"
#include "serve_sandbox.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tvn {
namespace {

using test::TempFolder;
using test::WriteText;

// 0 when the call succeeded, else its errno.
int Outcome(long result) {
    // errno says something only after a failure, since a call that succeeds may leave an older
    // value there. Pass the result of the call just made, before anything else can overwrite
    // errno.
    return result < 0 ? errno : 0;
}

int OpenOutcome(const std::string& path, int flags) {
    // The mode counts only when flags contain O_CREAT; the other opens ignore it.
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    // Taken before close, which may set errno itself.
    const int outcome = Outcome(fd);
    if (fd >= 0)
        close(fd);
    return outcome;
}

int BindOutcome(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind alone is the access under test, so the socket never listens. As in OpenOutcome, the
    // errno is saved before the close, which also frees the port for the next attempt.
    const int outcome = Outcome(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    close(fd);
    return outcome;
}

int ExecuteOutcome(const char* program) {
    char* const arguments[] = {const_cast<char*>(program), nullptr};
    char* const environment[] = {nullptr};
    // execve comes back only when it fails, so a value returned here is an errno.
    return Outcome(execve(program, arguments, environment));
}

// One access tried inside the sandbox and the errno it must end with (0: it must work). Some
// are refused by Landlock or by the filter, whichever the kernel asks first.
struct Access {
    std::string what;
    // Runs in the child after the sandbox is raised, and returns 0 or an errno, not the raw result
    // of the call.
    std::function<int()> attempt;
    // One match is enough; several values stand for answers that are equally good.
    std::vector<int> expected;
};

// Raises the sandbox in a child, tries every access there and returns one line for each that
// ended otherwise than expected, and first, why the sandbox was not complete.
std::string TriedInSandbox(const SandboxGrants& grants, const std::vector<Access>& accesses,
                           const std::function<void()>& before = {}) {
    // The child works on its own copy of the memory after the fork, so its findings come back
    // through a pipe.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return "pipe failed";
    // A process cannot lift Landlock or a seccomp filter once they are in force. The child takes
    // them on and ends, and the test process stays free to raise another sandbox with other
    // grants.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        // Runs ahead of ApplySandbox, so that whatever it starts already exists when the sandbox
        // is raised.
        if (before)
            before();
        std::string found;
        const SandboxOutcome outcome = ApplySandbox(grants);
        // An incomplete sandbox leaves a line in the report even if every access then ends as
        // expected, so a test that compares with an empty string fails on it.
        if (!outcome.Complete())
            found = DescribeSandbox(outcome) + "\n";
        // The accesses run in order in one process, and their effects on the disk last: a later
        // one can use a folder that an earlier one made.
        for (const Access& access : accesses) {
            const int result = access.attempt();
            // An expected 0 that ends in EACCES for site/file.txt gives "open site/file.txt:
            // Permission denied"; an expected EACCES that ends in 0 gives the same name with
            // "allowed".
            if (std::find(access.expected.begin(), access.expected.end(), result) ==
                access.expected.end())
                found += access.what + ": " + (result ? std::strerror(result) : "allowed") + "\n";
        }
        // The pipe was opened before the sandbox was raised, and Landlock judges the opening of
        // files, not writes to a descriptor already held.
        const ssize_t ignored = write(report[1], found.data(), found.size());
        (void)ignored;
        // Ends the child without the exit handlers and the flushing of stdio buffers, both of
        // which it inherited from the test process.
        _exit(0);
    }
    // While the parent held this end open, its read below would never see the end of the report.
    close(report[1]);
    std::string found;
    char buffer[4096];
    // The pipe is drained before waitpid. In the other order, a report larger than the pipe holds
    // would leave the child stuck in write and the parent stuck waiting for it.
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
        found.append(buffer, size_t(got));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Catches a child killed by a signal, which may have had no chance to write a report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        found += "the child did not end normally\n";
    return found;
}

int KernelLandlockAbi() {
    // Called this way it creates no ruleset and returns the highest Landlock ABI of the kernel. It
    // is negative where Landlock is missing or disabled, so a plain "less than" check covers that
    // case too.
    return int(syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U));
}

// A site, a private folder beside it, a settings folder and a log folder.
struct SandboxTest : testing::Test {
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below can count on file
        // rules at least.
        if (KernelLandlockAbi() < 1)
            GTEST_SKIP() << "the kernel has no Landlock";
        for (const char* folder : {"site", "site/sub", "site/gone", "private", "settings", "log"})
            std::filesystem::create_directories(top.Path() / folder);
        WriteText(Path("site/file.txt"), "served\n");
        WriteText(Path("site/sub/inner.txt"), "inside\n");
        WriteText(Path("private/secret.txt"), "not served\n");
        WriteText(Path("settings/site.ftp"), "[Settings]\n");
        WriteText(Path("log/xferlog"), "");
        // The private folder is named in no grant. It lies right beside the site, which makes it
        // the nearest access that must fail.
        grants.rootFolder = Path("site");
        grants.readFolders = {Path("settings")};
        grants.logFolders = {Path("log")};
        // A range includes both its ends, so one port is written as a range from itself to itself.
        grants.bindPorts = {{grantedPort, grantedPort}};
    }

    std::string Path(const std::string& relative) const { return top.File(relative); }

    Access Opens(const std::string& relative, int flags, std::vector<int> expected) const {
        // A leading slash marks a path outside the fixture, such as /etc/passwd; relative must not
        // be empty. The path is worked out here and copied into the closure, which runs later,
        // when these locals are gone.
        const std::string path = relative.front() == '/' ? relative : Path(relative);
        return {"open " + relative, [=] { return OpenOutcome(path, flags); }, expected};
    }

    static Access Calls(const std::string& what, std::function<long()> call,
                        std::vector<int> expected) {
        // The closure given returns the raw result of its system call, and Outcome turns it into
        // an errno right after the call.
        return {what, [call] { return Outcome(call()); }, expected};
    }
    static Access Calls(const std::string& what, std::function<long()> call, int expected) {
        return Calls(what, std::move(call), std::vector<int>{expected});
    }

    TempFolder top;
    // Googletest builds a new fixture for each test, so a test may widen these grants step by step
    // without touching the next one.
    SandboxGrants grants;
    // A port below the kernel's range, which no outgoing connection takes meanwhile.
    static constexpr int grantedPort = 28311;
};

// The grants differ in kind: the root and the settings folder can be read but not written, while
// the log folder takes appending and new files but cannot be read back. The folder that holds them
// all stays closed, for a grant reaches downwards only.
TEST_F(SandboxTest, ReadingIsAllowedBeneathTheGrantsOnly) {
    const std::vector<Access> accesses = {
        Opens("site/file.txt", O_RDONLY, {0}),
        Opens("site/sub", O_RDONLY | O_DIRECTORY, {0}),
        Opens("site/sub/inner.txt", O_RDONLY, {0}),
        Opens("/etc/passwd", O_RDONLY, {EACCES}),
        Opens("private/secret.txt", O_RDONLY, {EACCES}),
        Opens(".", O_RDONLY | O_DIRECTORY, {EACCES}),
        Opens("settings/site.ftp", O_RDONLY, {0}),
        Opens("settings/site.ftp", O_WRONLY, {EACCES}),
        Opens("settings/new.ftp", O_WRONLY | O_CREAT, {EACCES}),
        Opens("log/xferlog", O_WRONLY | O_APPEND, {0}),
        Opens("log/xferlog.1", O_WRONLY | O_APPEND | O_CREAT, {0}),
        Opens("log/xferlog", O_RDONLY, {EACCES}),
        Opens("/dev/null", O_RDONLY, {EACCES}), // granted by the server's own list, not here
        {"execve /bin/true", [] { return ExecuteOutcome("/bin/true"); }, {EACCES, EPERM}},
    };
    // An empty string means three things at once: the sandbox was complete, every access ended as
    // listed, and the child exited normally.
    EXPECT_EQ(TriedInSandbox(grants, accesses), "");
}

// Three rounds with growing grants, each in a new child but on the same files, so what one round
// leaves on the disk is there for the next.
TEST_F(SandboxTest, WritingBeneathTheRootNeedsItsGrant) {
    const std::string file = Path("site/file.txt");
    const std::vector<Access> readOnly = {
        Opens("site/file.txt", O_WRONLY, {EACCES}),
        Opens("site/new.txt", O_WRONLY | O_CREAT, {EACCES}),
        Calls(
            "mkdir", [&] { return mkdir(Path("site/made").c_str(), 0700); }, EACCES),
    };
    EXPECT_EQ(TriedInSandbox(grants, readOnly), "");

    // Uploads cover creating, writing and truncating files, but neither making folders nor
    // deleting. The refused unlink leaves inner.txt in place for the last round.
    grants.uploads = true;
    const std::vector<Access> uploads = {
        Opens("site/file.txt", O_WRONLY | O_TRUNC, {0}),
        Opens("site/sub/new.txt", O_WRONLY | O_CREAT, {0}),
        Opens("private/new.txt", O_WRONLY | O_CREAT, {EACCES}),
        Calls(
            "truncate", [&] { return truncate(file.c_str(), 0); }, 0),
        Calls(
            "mkdir", [&] { return mkdir(Path("site/made").c_str(), 0700); }, EACCES),
        Calls(
            "unlink", [&] { return unlink(Path("site/sub/inner.txt").c_str()); }, EACCES),
    };
    EXPECT_EQ(TriedInSandbox(grants, uploads), "");

    grants.fileManagement = true;
    // The order matters: mkdir makes the folder that the first rename moves file.txt into, and the
    // rename out of the root starts from there. Named pipes and symbolic links stay refused even
    // with this grant.
    const std::vector<Access> management = {
        Calls(
            "mkdir", [&] { return mkdir(Path("site/made").c_str(), 0700); }, 0),
        Calls(
            "rename into another folder",
            [&] { return rename(file.c_str(), Path("site/made/moved.txt").c_str()); }, 0),
        Calls(
            "unlink", [&] { return unlink(Path("site/sub/inner.txt").c_str()); }, 0),
        Calls(
            "rmdir", [&] { return rmdir(Path("site/gone").c_str()); }, 0),
        Calls(
            "rename out of the root",
            [&] { return rename(Path("site/made/moved.txt").c_str(), Path("private/x").c_str()); },
            {EACCES, EXDEV}),
        Calls(
            "mkfifo", [&] { return mkfifo(Path("site/fifo").c_str(), 0600); }, EACCES),
        Calls(
            "symlink", [&] { return symlink("/etc/passwd", Path("site/link").c_str()); }, EACCES),
    };
    EXPECT_EQ(TriedInSandbox(grants, management), "");
}

TEST_F(SandboxTest, BindingIsAllowedOnTheGrantedPortsOnly) {
    // Landlock rules for TCP ports begin with ABI 4; below that, the refusals expected here would
    // not come.
    if (KernelLandlockAbi() < 4)
        GTEST_SKIP() << "the kernel's Landlock has no network rules";
    // EADDRINUSE passes for the granted port because the sandbox let the call through and only
    // another holder of the port stopped it. Port 28312, one above the grant, and port 0 must be
    // refused by Landlock itself.
    const std::vector<Access> accesses = {
        {"bind the granted port", [] { return BindOutcome(grantedPort); }, {0, EADDRINUSE}},
        {"bind another port", [] { return BindOutcome(grantedPort + 1); }, {EACCES}},
        {"bind a port the kernel picks", [] { return BindOutcome(0); }, {EACCES}},
    };
    EXPECT_EQ(TriedInSandbox(grants, accesses), "");
    // Landlock judges the port asked for, not the one the kernel then picks, so port 0 needs a
    // grant of its own.
    grants.bindPorts.push_back({0, 0});
    EXPECT_EQ(TriedInSandbox(
                  grants, {{"bind a port the kernel picks", [] { return BindOutcome(0); }, {0}}}),
              "");
}

TEST_F(SandboxTest, TheFilterRefusesWhatAFileServerNeverCalls) {
    // The filter answers on entry to the call, before the kernel examines null pointers or a
    // descriptor of -1, so such arguments will do. clone3 gets ENOSYS instead of EPERM because the
    // C library then falls back to clone, whose flags a filter can read.
    const std::vector<Access> accesses = {
        Calls(
            "unshare", [] { return unshare(CLONE_NEWUSER); }, EPERM),
        Calls(
            "setns", [] { return setns(0, CLONE_NEWNET); }, EPERM),
        Calls(
            "clone into a new network",
            [] { return syscall(SYS_clone, CLONE_NEWNET | SIGCHLD, 0, 0, 0, 0); }, EPERM),
        Calls(
            "clone3", [] { return syscall(SYS_clone3, nullptr, 0); }, ENOSYS),
        Calls(
            "mount", [] { return mount("none", "/mnt", "tmpfs", 0, nullptr); }, EPERM),
        Calls(
            "personality", [] { return personality(PER_LINUX32); }, EPERM),
        Calls(
            "asking the personality", [] { return personality(0xffffffff) < 0 ? -1 : 0; }, 0),
        Calls(
            "io_uring_setup", [] { return syscall(SYS_io_uring_setup, 1, nullptr); }, EPERM),
        Calls(
            "bpf", [] { return syscall(SYS_bpf, 0, nullptr, 0); }, EPERM),
        Calls(
            "keyctl", [] { return syscall(SYS_keyctl, 0, 0, 0, 0, 0); }, EPERM),
        Calls(
            "perf_event_open", [] { return syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0); },
            EPERM),
        Calls(
            "finit_module", [] { return syscall(SYS_finit_module, -1, "", 0); }, EPERM),
        // A thread still starts (through clone), and is confined as its parent is.
        {"open /etc/passwd on a new thread",
         [] {
             // The join comes before outcome is read, so the thread is done with the reference it
             // holds. The initial -1 matches no errno.
             int outcome = -1;
             std::thread([&] { outcome = OpenOutcome("/etc/passwd", O_RDONLY); }).join();
             return outcome;
         },
         {EACCES}},
    };
    EXPECT_EQ(TriedInSandbox(grants, accesses), "");
    // The leak checker of a sanitized build needs ptrace, which its filter leaves.
    const Access tracing = Calls(
        "ptrace", [] { return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, EPERM);
    // Tracing has a round of its own, so the list above stays the same for both kinds of build.
    if (!kLeakCheckerBuild) {
        EXPECT_EQ(TriedInSandbox(grants, {tracing}), "");
    }
}

TEST_F(SandboxTest, AThreadAlreadyRunningKeepsLandlockOff) {
    // Nothing is ever written to this pipe and its write end stays open meanwhile, so a thread
    // that reads from it is parked for as long as the child lives.
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    const std::string found =
        TriedInSandbox(grants,
                       {Calls(
                           "unshare", [] { return unshare(CLONE_NEWUSER); }, EPERM)},
                       [&] {
                           // Started before the sandbox is raised, this thread is the second of
                           // the two that the message counts. It is detached because destroying a
                           // joinable std::thread ends the program; the child's _exit takes it
                           // along.
                           std::thread([fd = wake[0]] {
                               char byte;
                               const ssize_t ignored = read(fd, &byte, 1);
                               (void)ignored;
                           }).detach();
                       });
    close(wake[0]);
    close(wake[1]);
    // The report holds this line alone, so unshare did end in EPERM: the filter is in force
    // although Landlock is not.
    EXPECT_EQ(found, "sandbox: Landlock unavailable (2 threads already run, which it would not "
                     "confine), serving without it, seccomp\n");
}

TEST(SandboxLine, SaysWhatIsInForceAndWhyAPartIsNot) {
    struct Case {
        SandboxOutcome outcome;
        const char* line;
    } cases[] = {
        {{{6, true, true, ""}, true, ""},
         "sandbox: Landlock ABI 6 (files, network, scopes), seccomp"},
        {{{2, false, false, ""}, true, ""}, "sandbox: Landlock ABI 2 (files), seccomp"},
        {{{0, false, false, "landlock_create_ruleset: Function not implemented"}, true, ""},
         "sandbox: Landlock unavailable (landlock_create_ruleset: Function not implemented), "
         "serving without it, seccomp"},
        {{{3, false, false, ""}, false, "seccomp_load: Invalid argument"},
         "sandbox: Landlock ABI 3 (files); seccomp unavailable (seccomp_load: Invalid argument)"},
    };
    // An ABI of 0 stands for no Landlock, and its reason then appears in the line. Complete asks
    // only for some ABI and the filter: ABI 2 with files alone is complete, while ABI 0 with the
    // filter or ABI 3 without it is not.
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeSandbox(c.outcome), c.line);
        EXPECT_EQ(c.outcome.Complete(), c.outcome.landlock.abi > 0 && c.outcome.filtered);
    }
}

TEST(SandboxGrants, FollowTheOptions) {
    TempFolder top;
    std::filesystem::create_directories(top.Path() / "settings");
    ServeOptions options;
    options.rootFolder = top.File("site");
    // The grant expected below is for the folder that holds the users file, not for the file
    // itself.
    options.usersFiles = {top.File("settings/users")};
    options.users.SetPasswordFor("guest", "any");
    SandboxGrants grants = GrantsFor(options, 2121);
    EXPECT_FALSE(grants.uploads) << "a guest entry grants no uploads";
    EXPECT_FALSE(grants.fileManagement);
    EXPECT_NE(std::find(grants.readFolders.begin(), grants.readFolders.end(),
                        (top.Path() / "settings").string()),
              grants.readFolders.end());
    // Without passive mode the listening port is the only one to bind.
    EXPECT_EQ(grants.bindPorts, (std::vector<PortRange>{{2121, 2121}}));

    options.users.SetPasswordFor("bob", "pw");
    options.extensions.fileManagement = true;
    options.extensions.passiveMode = true;
    options.extensions.passivePorts = {40000, 40009};
    // The log lies in the same folder as the users file, so that folder must turn up among the log
    // folders as well.
    options.transferLog = top.File("settings/xferlog");
    grants = GrantsFor(options, 2121);
    EXPECT_TRUE(grants.uploads);
    EXPECT_TRUE(grants.fileManagement);
    // The passive ports stay one range, placed after the listening port.
    EXPECT_EQ(grants.bindPorts, (std::vector<PortRange>{{2121, 2121}, {40000, 40009}}));
    EXPECT_EQ(grants.logFolders, std::vector<std::string>{(top.Path() / "settings").string()});

    // Passive mode without ports of its own leaves the choice to the kernel. The third range
    // depends on the machine, so the test checks that it is there but not its numbers.
    options.extensions.passivePorts = {};
    grants = GrantsFor(options, 2121);
    // An assertion that ends the test, because the next line reads the second element.
    ASSERT_EQ(grants.bindPorts.size(), 3u) << "the listening port, 0 and the kernel's range";
    EXPECT_EQ(grants.bindPorts[1], (PortRange{0, 0}));
}

TEST(SandboxGrants, AReloadThatNeedsMoreNeedsARestart) {
    // Each case starts from a copy of these grants and changes one thing, so the line returned has
    // one lack to name.
    SandboxGrants inForce;
    inForce.rootFolder = "/srv/ftp";
    inForce.readFolders = {"/etc/tolvane"};
    inForce.bindPorts = {{21, 21}, {40000, 40100}};
    struct Case {
        std::function<void(SandboxGrants&)> change;
        const char* missing; // "" when the sandbox in force covers it
    } cases[] = {
        {[](SandboxGrants&) {}, ""},
        {[](SandboxGrants& g) {
             // 40010 to 40020 lies within 40000 to 40100, so the grant in force covers it although
             // the ranges differ.
             g.bindPorts = {{21, 21}, {40010, 40020}};
         },
         ""},
        {[](SandboxGrants& g) { g.rootFolder = "/srv/other"; }, "the root folder '/srv/other'"},
        {[](SandboxGrants& g) { g.uploads = true; }, "uploads"},
        {[](SandboxGrants& g) { g.fileManagement = true; }, "file management"},
        {[](SandboxGrants& g) { g.readFolders.push_back("/home/x/tls"); },
         "the folder '/home/x/tls'"},
        {[](SandboxGrants& g) { g.logFolders = {"/var/log/tolvane"}; },
         "the folder '/var/log/tolvane'"},
        {[](SandboxGrants& g) {
             g.bindPorts = {{21, 21}, {50000, 50010}};
         },
         "ports 50000-50010"},
        {[](SandboxGrants& g) {
             // A single port is named as "port 2121", not as a range. That 21 and the passive
             // range are no longer wanted adds nothing to the line, since only what is lacking
             // counts.
             g.bindPorts = {{2121, 2121}};
         },
         "port 2121"},
    };
    for (const Case& c : cases) {
        SandboxGrants wanted = inForce;
        c.change(wanted);
        const std::string line = RestartNeededFor(inForce, wanted);
        // The uploads case expects "the sandbox in force lacks uploads: a restart is needed"; a
        // covered case expects an empty line.
        EXPECT_EQ(line, *c.missing ? std::string("the sandbox in force lacks ") + c.missing +
                                         ": a restart is needed"
                                   : "");
    }
}

} // namespace
} // namespace tvn
