// SPDX-License-Identifier: MIT
// The command line of tvnserve: both forms of a value, every refusal, passwords hidden.
#include "serve_flags.h"
#include "serve_options.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace tvn;

namespace {

// A writable argv, as the kernel hands one to main.
class CommandLine {
public:
    // Builds the list in two steps, strings first and pointers second, with the program's name in
    // front as main gets it. storage_ owns the text and argv_ only points into it, so nothing may
    // be added to storage_ afterwards.
    CommandLine(std::initializer_list<std::string> arguments) : storage_{"tvnserve"} {
        storage_.insert(storage_.end(), arguments);
        // The pointers are taken once storage_ holds its last string. Growing the vector may move
        // its strings, and a short string keeps its characters inside the object, so a pointer
        // taken earlier could be left dangling.
        for (std::string& argument : storage_)
            argv_.push_back(argument.data());
        // The closing null is not counted in argc: with two arguments argc is 3, while argv_ has
        // four entries.
        argv_.push_back(nullptr);
    }
    // The parser works on the characters in storage_ themselves, so whatever it overwrites can be
    // read back through Argument after the call.
    ParsedCommandLine Parse() { return ParseServeCommandLine(int(storage_.size()), argv_.data()); }
    // Counts from 0 behind the program's name: Argument(0) is storage_[1].
    const std::string& Argument(size_t i) const { return storage_[i + 1]; }

private:
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

} // namespace

TEST(ServeOptions, ValuesAfterAnEqualsOrAsTheNextArgument) {
    // The two lines say the same thing in different order and in the two forms of a value, so one
    // set of expectations has to hold for both.
    for (CommandLine line : {
             CommandLine{"--root=/srv", "--port=2121", "--address=127.0.0.1", "--guests"},
             CommandLine{"--guests", "--port", "2121", "--address", "127.0.0.1", "--root", "/srv"},
         }) {
        ParsedCommandLine parsed = line.Parse();
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->rootFolder, "/srv");
        EXPECT_EQ(parsed.options->port, 2121);
        EXPECT_EQ(parsed.options->address, "127.0.0.1");
        EXPECT_TRUE(parsed.options->allowGuests);
    }
    ParsedCommandLine defaults = CommandLine{"--root", "/srv"}.Parse();
    ASSERT_TRUE(defaults.options);
    // Leaving out --run-as is no mistake: the option stays empty, and the choice of the account is
    // left to the caller.
    EXPECT_EQ(defaults.options->runAs, "");
    ParsedCommandLine runAs = CommandLine{"--root", "/srv", "--run-as", "ftp"}.Parse();
    ASSERT_TRUE(runAs.options) << runAs.error;
    EXPECT_EQ(runAs.options->runAs, "ftp");
    EXPECT_EQ(defaults.options->port, 21);
    EXPECT_EQ(defaults.options->address, "");
    EXPECT_FALSE(defaults.options->allowGuests);
}

// In the rows with a valid --root the refusal can only come from what follows it. The first row
// has neither a value for --port nor a root folder, and the missing value is what gets reported: a
// mistake in an argument comes before the missing root. Ports are plain decimal numbers, so 0x50
// and -1 are refused as 65536 is, the first number past the range.
TEST(ServeOptions, RefusalsSayWhatIsWrong) {
    struct Case {
        CommandLine line;
        const char* error;
    } cases[] = {
        {{"--port"}, "--port needs a value"},
        {{"--root", "/srv", "--port=65536"}, "--port needs a number from 0 to 65535"},
        {{"--root", "/srv", "--port="}, "--port needs a number from 0 to 65535"},
        {{"--root", "/srv", "--port", "-1"}, "--port needs a number from 0 to 65535"},
        {{"--root", "/srv", "--port", "0x50"}, "--port needs a number from 0 to 65535"},
        {{"--root", "/srv", "--guests=yes"}, "--guests takes no value"},
        {{"--root", "/srv", "--bogus"}, "unknown argument '--bogus'"},
        {{"--root", "/srv", "--bogus=1"}, "unknown argument '--bogus=1'"},
        {{"--root", "/srv", "-x"}, "unknown argument '-x'"},
        {{"--root", "/srv", "stray"}, "unknown argument 'stray'"},
        {{"--root", "/srv", "--address=localhost"},
         "--address needs a numeric IPv4 or IPv6 address, not 'localhost'"},
        {{"--root", "/srv", "--address", "[::1]"},
         "--address needs a numeric IPv4 or IPv6 address, not '[::1]'"},
        {{"--root", "/srv", "--address", "fe80::1%nosuchinterface"},
         "--address needs a numeric IPv4 or IPv6 address, not 'fe80::1%nosuchinterface'"},
        {{"--root", "/srv", "--user", "=pw"}, "--user needs NAME or NAME=PASSWORD"},
        {{"--root", "/srv", "--user", "bob="}, "--user needs NAME or NAME=PASSWORD"},
        {{"--root", "/srv", "--user="}, "--user needs NAME or NAME=PASSWORD"},
        {{"--root", "/srv", "--passive-ports", "50000"},
         "--passive-ports needs FIRST-LAST, two ports from 1 to 65535 in order"},
        {{"--root", "/srv", "--passive-ports="},
         "--passive-ports needs FIRST-LAST, two ports from 1 to 65535 in order"},
        {{"--root", "/srv", "--passive=1"}, "--passive takes no value"},
        {{"--root", "/srv", "--run-as="}, "--run-as needs a user name"},
        {{"--root", "/srv", "--run-as"}, "--run-as needs a value"},
        {{"--port", "2121"}, "--root is required"},
        {{"--root="}, "--root is required"},
    };
    // Parse is not const, as it hands out writable characters, so the cases are taken by plain
    // reference.
    for (Case& c : cases) {
        ParsedCommandLine parsed = c.line.Parse();
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
        // A refused line still carries the action Serve. The action alone therefore does not tell
        // a good line from a bad one; a caller has to look at options first.
        EXPECT_EQ(parsed.action, ServeAction::Serve) << c.error;
    }
}

TEST(ServeOptions, PasswordsAreReadThenBlanked) {
    // One password comes behind an equals sign and one as the next argument, since each form is
    // blanked at a different place. Only the first "=" after the name separates: "carol=a=b" is
    // the user carol with the password "a=b".
    CommandLine line{"--user=bob=s3cret", "--root", "/srv", "--user", "carol=a=b"};
    ParsedCommandLine parsed = line.Parse();
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->users.PasswordFor("bob"), "s3cret");
    EXPECT_EQ(parsed.options->users.PasswordFor("carol"), "a=b");
    // Process listings can show argv, so the password is overwritten in place, one x for each
    // character: the 6 of "s3cret" become six. Flag and name stay readable.
    EXPECT_EQ(line.Argument(0), "--user=bob=xxxxxx");
    // Argument(4) is the separate value: 0 is the first --user, 1 and 2 are --root and its folder,
    // 3 is the second --user. "a=b" has three characters, its "=" included, so three are blanked.
    EXPECT_EQ(line.Argument(4), "carol=xxx");
}

TEST(ServeOptions, UserWithoutPasswordIsAskedForLater) {
    ParsedCommandLine parsed =
        CommandLine{"--user", "bob", "--root", "/srv", "--user=carol"}.Parse();
    ASSERT_TRUE(parsed.options) << parsed.error;
    // Names without a password are collected in the order of the flags, from both forms, and stay
    // out of users, which holds only entries with a password.
    EXPECT_EQ(parsed.options->usersAsked, (std::vector<std::string>{"bob", "carol"}));
    EXPECT_TRUE(parsed.options->users.Lines().empty());
}

TEST(ServeOptions, UsersFileIsReadWithTheProfilesRules) {
    test::TempFolder folder;
    // The first row drops the blanks around name and password and the quotes. The second has a
    // byte order mark, a comment and bare carriage returns as line ends; BOB is bob again, and the
    // first entry wins. In the third a section header ends the list, so carol is no user.
    struct Case {
        const char* text;
        mode_t mode;
        std::vector<std::string> lines; // empty: refused
        const char* refusal;
        // Other users being able to read the file (mode 0644) is a warning and the file still
        // counts; their being able to write it (0602) is a refusal.
        bool warned;
    } cases[] = {
        {"bob=pw1\ncarol = \"pw 2\" \n", 0600, {"bob=pw1", "carol=pw 2"}, "", false},
        {"\xEF\xBB\xBF; users\rbob=pw1\r\rBOB=later\r", 0600, {"bob=pw1"}, "", false},
        {"bob=pw1\r\n[Other]\r\ncarol=pw2\r\n", 0644, {"bob=pw1"}, "", true},
        {"not a users file\n", 0600, {}, "it holds no NAME=PASSWORD line", false},
        {"", 0600, {}, "it holds no NAME=PASSWORD line", false},
        // SECURITY: whoever may write the file may add a user with full access.
        {"bob=pw1\n", 0602, {}, "it can be written by other users (mode 0602)", false},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File("users");
        test::WriteText(path, c.text);
        // The mode is set after writing and by chmod, so that it is exactly the one of the row,
        // whatever mask the file was created under.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ParsedCommandLine parsed =
            CommandLine{"--root", "/srv", "--user=dave=pw0", "--users-file", path}.Parse();
        // A row without lines stands for a refusal, so the message is compared and the checks on
        // options, which are not there, are passed over.
        if (c.lines.empty()) {
            EXPECT_EQ(parsed.error, "the users file '" + path + "': " + c.refusal);
            continue;
        }
        ASSERT_TRUE(parsed.options) << parsed.error;
        std::vector<std::string> lines = c.lines;
        // The user given by the flag comes before those of the file, so dave leads each expected
        // list.
        lines.insert(lines.begin(), "dave=pw0");
        EXPECT_EQ(parsed.options->users.Lines(), lines) << c.text;
        EXPECT_EQ(parsed.options->warnings.size(), c.warned ? 1u : 0u) << c.text;
    }
    CommandLine missing{"--root", "/srv", "--users-file", folder.File("missing")};
    EXPECT_EQ(missing.Parse().error,
              "the users file '" + folder.File("missing") + "': open: No such file or directory");
}

// --download-user takes its password as --user does; a users file's "download NAME=PASSWORD"
// lines name the same kind of user.
TEST(ServeOptions, DownloadOnlyUsersFromFlagsAndTheUsersFile) {
    test::TempFolder folder;
    const std::string path = folder.File("users");
    // The three lines are a user with full access, a download-only one, and one with the word in
    // capitals and extra blanks: the word is matched in any case and the blanks are dropped.
    test::WriteText(path, "bob=full\ndownload dora=read\nDOWNLOAD  erin = pw2\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    CommandLine line{"--root",       "/srv", "--download-user=fred=pw3", "--download-user", "gina",
                     "--users-file", path};
    ParsedCommandLine parsed = line.Parse();
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->users.Lines(), std::vector<std::string>{"bob=full"});
    // Flags and file fill the same list, fred from the flag ahead of dora and erin from the file.
    // Bob, without the word in front, is not among them.
    EXPECT_EQ(parsed.options->downloaders.Lines(),
              (std::vector<std::string>{"fred=pw3", "dora=read", "erin=pw2"}));
    // A name without a password is kept apart from the finished entries here too, in a list of its
    // own.
    EXPECT_EQ(parsed.options->downloadersAsked, std::vector<std::string>{"gina"});
    // The blanking covers this flag as it does --user: the three characters of "pw3" become three
    // x.
    EXPECT_EQ(line.Argument(2), "--download-user=fred=xxx");
    EXPECT_EQ(CommandLine({"--root", "/srv", "--download-user="}).Parse().error,
              "--download-user needs NAME or NAME=PASSWORD");
    // A users file of download-only users alone is a users file too.
    test::WriteText(path, "download dora=read\n");
    EXPECT_TRUE(CommandLine({"--root", "/srv", "--users-file", path}).Parse().options);
}

TEST(ServeOptions, HelpAndVersionNeedNoRoot) {
    // These lines lack --root, which would be a refusal for serving, so the action has to be
    // settled without that check. The second row has a valid flag in front, which must not get in
    // the way.
    struct Case {
        CommandLine line;
        ServeAction action;
    } cases[] = {
        {{"--help"}, ServeAction::ShowHelp},
        {{"--port", "1", "--version"}, ServeAction::ShowVersion},
        // A mistake before --help is still the answer.
        {{"--port=x", "--help"}, ServeAction::Serve},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.line.Parse().action, c.action);
}

TEST(ServeOptions, HelpListsEveryFlagWithItsDefaultIn80Columns) {
    std::string help = ServeHelp();
    std::istringstream lines(help);
    // The width is measured before the wrapped lines are joined below, since joining makes them
    // longer than a screen line.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    // A text read as one, its wrapped lines joined again.
    for (size_t wrap; (wrap = help.find("\n" + std::string(26, ' '))) != help.npos;)
        help.replace(wrap, 27, " ");
    // Only the joined text can be searched for a default that was wrapped. Each join took out 27
    // characters, the line break and the 26 blanks of the text column, and left one blank.
    for (const ServeFlag& flag : ServeFlags()) {
        const std::string shown = FlagSyntax(flag);
        EXPECT_NE(help.find(shown), help.npos) << shown;
        // A flag without a default text has none to show, so only its syntax is looked for.
        if (!flag.defaultText.empty()) {
            EXPECT_NE(help.find(std::string("(default: ") + flag.defaultText + ")"), help.npos);
        }
    }
    EXPECT_NE(help.find("(default: 21)"), help.npos);
    EXPECT_NE(help.find("  --announce[=NAME] "), help.npos);
}

TEST(ServeOptions, TheTransferLogQrCodeAndAnnouncementAreAskedForByFlags) {
    ParsedCommandLine plain = CommandLine{"--root", "/srv"}.Parse();
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->transferLog, "");
    EXPECT_FALSE(plain.options->showQr);
    EXPECT_FALSE(plain.options->announce);
    ParsedCommandLine named = CommandLine{"--root",     "/srv", "--transfer-log",
                                          "/var/log/x", "--qr", "--announce=Shared files"}
                                  .Parse();
    ASSERT_TRUE(named.options) << named.error;
    EXPECT_EQ(named.options->transferLog, "/var/log/x");
    EXPECT_TRUE(named.options->showQr);
    EXPECT_TRUE(named.options->announce);
    EXPECT_EQ(named.options->announceName, "Shared files");
    // Without "=" the name is the host's, and the next argument is not taken as it.
    ParsedCommandLine bare = CommandLine{"--announce", "--root", "/srv"}.Parse();
    ASSERT_TRUE(bare.options) << bare.error;
    EXPECT_TRUE(bare.options->announce);
    EXPECT_EQ(bare.options->announceName, "");
    // An "=" with nothing behind it is a mistake, not a way of saying that no log is wanted.
    CommandLine empty{"--root", "/srv", "--transfer-log="};
    EXPECT_EQ(empty.Parse().error, "--transfer-log needs a file name");
}

TEST(ServeOptions, ExtensionsAreOffUnlessSwitchedOn) {
    ParsedCommandLine plain = CommandLine{"--root", "/srv"}.Parse();
    ASSERT_TRUE(plain.options);
    EXPECT_TRUE(plain.options->extensions == ServerExtensions{});
    ParsedCommandLine all =
        CommandLine{"--root",          "/srv",       "--passive", "--extended", "--file-management",
                    "--passive-ports", "50000-50010"}
            .Parse();
    ASSERT_TRUE(all.options) << all.error;
    // The fields are filled by position: passive mode, extended commands, file management, then
    // the range of passive ports.
    EXPECT_TRUE(all.options->extensions == (ServerExtensions{true, true, true, {50000, 50010}}));
}

TEST(ServeOptions, FlagsBesideAProfileOverrideItsKeys) {
    tvn::test::TempFolder dir;
    const std::string profile = dir.File("site.ftp");
    tvn::test::WriteText(profile, "[Settings]\nLocalPort=2121\nRootFolder=/srv/site\n"
                                  "ExtendedCommands=1\nPassivePorts=50000-50010\n");
    // An argument that is no flag is taken as a profile. It brings the root folder with it, so
    // --root is not needed here.
    ParsedCommandLine read = CommandLine{profile}.Parse();
    ASSERT_TRUE(read.options) << read.error;
    EXPECT_TRUE(read.options->extensions == (ServerExtensions{false, true, false, {50000, 50010}}));

    // The place of the flags on the line makes no difference: 2200 wins over the profile's 2121
    // both before and behind it. Settings without a flag, such as the root folder and the passive
    // ports, keep the profile's values.
    for (CommandLine line : {CommandLine{profile, "--passive", "--port", "2200"},
                             CommandLine{"--passive", "--port=2200", profile}}) {
        ParsedCommandLine parsed = line.Parse();
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->port, 2200);
        EXPECT_EQ(parsed.options->rootFolder, "/srv/site");
        EXPECT_TRUE(parsed.options->extensions ==
                    (ServerExtensions{true, true, false, {50000, 50010}}));
    }
    EXPECT_EQ((CommandLine{profile, "--bogus"}.Parse().error), "unknown argument '--bogus'");
    // With two names on the line the message is about the first of them, not the second.
    EXPECT_EQ((CommandLine{profile, "second.ftp"}.Parse().error),
              "unknown argument '" + profile + "'");
}

TEST(ServeOptions, LimitsHaveTheHostsDefaultsAndTakeNumbersInRange) {
    ParsedCommandLine defaults = CommandLine{"--root", "/srv"}.Parse();
    ASSERT_TRUE(defaults.options);
    const ServerLimits& limits = defaults.options->limits;
    EXPECT_EQ(limits.maxConnections, DefaultServerLimits().maxConnections);
    // --help names the same defaults as the record has.
    for (const ServeFlag& flag : ServeFlags()) {
        // The rows are matched to the flags by name. field.value is a pointer to a member, so
        // limits.*field.value reads the field that the row stands for.
        for (const LimitField& field : kLimitFields) {
            // The number of connections is left out of this comparison; its default was compared
            // with DefaultServerLimits above.
            if (flag.name == std::string(field.flag) &&
                field.value != &ServerLimits::maxConnections) {
                EXPECT_EQ(flag.defaultText, std::to_string(limits.*field.value)) << flag.name;
            }
        }
    }
    // Both forms of a value are mixed, and 0 is given twice, since 0 is within the range and must
    // not be taken for a missing number.
    ParsedCommandLine set = CommandLine{"--root=/srv",        "--max-connections=0",
                                        "--max-per-address",  "4",
                                        "--login-timeout=30", "--idle-timeout=0",
                                        "--login-delay=250",  "--login-failures=5"}
                                .Parse();
    ASSERT_TRUE(set.options) << set.error;
    const ServerLimits& given = set.options->limits;
    EXPECT_EQ(given.maxConnections, 0);
    EXPECT_EQ(given.maxPerAddress, 4);
    EXPECT_EQ(given.loginTimeoutSeconds, 30);
    EXPECT_EQ(given.idleTimeoutSeconds, 0);
    EXPECT_EQ(given.loginDelayMs, 250);
    EXPECT_EQ(given.loginFailures, 5);
    // These are a sign, nothing at all, a number in another notation, one more than the largest
    // allowed, and one too large for 32 bits. The same message has to come for each, so an
    // overflow must not wrap into the range.
    for (const char* wrong : {"-1", "", "1e3", "600001", "99999999999"}) {
        SCOPED_TRACE(wrong);
        ParsedCommandLine refused =
            CommandLine{"--root=/srv", std::string("--login-delay=") + wrong}.Parse();
        EXPECT_FALSE(refused.options);
        EXPECT_EQ(refused.error, "--login-delay needs a number from 0 to 600000");
    }
}

TEST(ServeOptions, EncryptionFromTheProfileAndTheFlagsOverIt) {
    tvn::test::TempFolder dir;
    const std::string profile = dir.File("site.ftp");
    tvn::test::WriteText(profile, "[Settings]\nRootFolder=/srv/site\nEncryption=2\n"
                                  "CertificateFile=/etc/site.pem\nKeyFile=/etc/site.key\n");
    const ServerEncryption fromProfile{Encryption::kRequired, "/etc/site.pem", "/etc/site.key"};
    // In the third row --tls comes after --tls-required and must not lower it. In the last one the
    // certificate comes from the flag while the key stays the profile's: the two files are
    // overridden one by one.
    const struct {
        CommandLine line;
        ServerEncryption encryption;
    } cases[] = {
        {{"--root", "/srv"}, {}},
        {{"--root", "/srv", "--tls"}, {Encryption::kAllowed, "", ""}},
        {{"--root", "/srv", "--tls-required", "--tls"}, {Encryption::kRequired, "", ""}},
        {{"--root", "/srv", "--tls", "--tls-cert", "c.pem", "--tls-key=k.pem"},
         {Encryption::kAllowed, "c.pem", "k.pem"}},
        {{profile}, fromProfile},
        // --tls never weakens a profile that requires encryption.
        {{profile, "--tls"}, fromProfile},
        {{profile, "--tls-cert", "other.pem"},
         {Encryption::kRequired, "other.pem", "/etc/site.key"}},
    };
    for (auto c : cases) {
        ParsedCommandLine parsed = c.line.Parse();
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_TRUE(parsed.options->encryption == c.encryption) << c.line.Argument(0);
    }
}

// Each row of the option tables is a flag and a profile key that set the same field.
TEST(ServeOptions, EveryOptionRowIsAFlagAndAProfileKey) {
    tvn::test::TempFolder dir;
    const std::string profile = dir.File("site.ftp");
    for (const auto& field : kExtensionSwitches) {
        SCOPED_TRACE(field.key);
        // The test aims for the opposite of the default, so a value that was never set cannot
        // pass. For a switch that is off by default the key is written as 1, for one that is on as
        // 0; the flag has no value and has to reach the same state by itself.
        const bool other = !DefaultOf(field);
        tvn::test::WriteText(profile, std::string("[Settings]\nRootFolder=/srv\n") + field.key +
                                          "=" + (other ? "1" : "0") + "\n");
        for (CommandLine line :
             {CommandLine{profile}, CommandLine{"--root=/srv", std::string("--") + field.flag}}) {
            ParsedCommandLine parsed = line.Parse();
            ASSERT_TRUE(parsed.options) << parsed.error;
            EXPECT_EQ(parsed.options->extensions.*field.value, other);
        }
    }
    // The same check for the switches whose member pointers belong to the encryption record.
    for (const auto& field : kEncryptionSwitches) {
        SCOPED_TRACE(field.key);
        const bool other = !DefaultOf(field);
        tvn::test::WriteText(profile, std::string("[Settings]\nRootFolder=/srv\n") + field.key +
                                          "=" + (other ? "1" : "0") + "\n");
        for (CommandLine line :
             {CommandLine{profile}, CommandLine{"--root=/srv", std::string("--") + field.flag}}) {
            ParsedCommandLine parsed = line.Parse();
            ASSERT_TRUE(parsed.options) << parsed.error;
            EXPECT_EQ(parsed.options->encryption.*field.value, other);
        }
    }
    for (const LimitField& field : kLimitFields) {
        SCOPED_TRACE(field.key);
        // 7 has to lie within the range of each limit in the table: a new limit that starts above
        // 7 would fail here.
        tvn::test::WriteText(profile,
                             std::string("[Settings]\nRootFolder=/srv\n") + field.key + "=7\n");
        for (CommandLine line : {CommandLine{profile},
                                 CommandLine{"--root=/srv", std::string("--") + field.flag, "7"}}) {
            ParsedCommandLine parsed = line.Parse();
            ASSERT_TRUE(parsed.options) << parsed.error;
            EXPECT_EQ(parsed.options->limits.*field.value, 7);
        }
    }
}
