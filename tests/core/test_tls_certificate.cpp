// SPDX-License-Identifier: MIT
// The site's self-signed certificate: made once with the machine's names, its key private,
// found again on the next start, made anew when the pair no longer belongs together.
#include "server_encryption.h"
#include "temp_folder.h"
#include "tls_certificate.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <pwd.h>
#include <sys/stat.h>

using namespace tvn;
using tvn::test::TempFolder;

namespace {

struct Certificate {
    explicit Certificate(const std::string& path) {
        if (FILE* file = fopen(path.c_str(), "r")) {
            x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
            fclose(file);
        }
    }
    ~Certificate() { X509_free(x509); }
    // The DNS names and IP addresses it is valid for, as "DNS:name" and "IP:address".
    std::vector<std::string> AlternativeNames() const {
        std::vector<std::string> names;
        auto* list = static_cast<GENERAL_NAMES*>(
            X509_get_ext_d2i(x509, NID_subject_alt_name, nullptr, nullptr));
        for (int i = 0; i < sk_GENERAL_NAME_num(list); ++i) {
            GENERAL_NAME* name = sk_GENERAL_NAME_value(list, i);
            if (name->type == GEN_DNS)
                names.push_back("DNS:" + std::string(reinterpret_cast<const char*>(
                                             ASN1_STRING_get0_data(name->d.dNSName))));
            if (name->type == GEN_IPADD) {
                const ASN1_OCTET_STRING* ip = name->d.iPAddress;
                std::string dotted;
                for (int b = 0; b < ASN1_STRING_length(ip); ++b)
                    dotted += (b ? "." : "") + std::to_string(ASN1_STRING_get0_data(ip)[b]);
                names.push_back("IP:" + dotted);
            }
        }
        GENERAL_NAMES_free(list);
        return names;
    }
    X509* x509 = nullptr;
};

} // namespace

TEST(TlsCertificate, IsMadeOnceForTheNamesGivenWithAPrivateKey) {
    TempFolder home;
    const std::string folder = home.File("config/tolvane/tls");
    TlsIdentity first =
        EnsureSelfSignedCertificate(folder, {"desk.lan", {"127.0.0.1", "10.1.2.3"}});
    ASSERT_EQ(first.error, "");
    EXPECT_TRUE(first.made);
    EXPECT_EQ(first.certificateFile, folder + "/certificate.pem");
    EXPECT_EQ(first.fingerprint.size(), 32u * 3 - 1) << first.fingerprint;
    EXPECT_EQ(first.fingerprint, CertificateFingerprint(first.certificateFile));

    struct stat key;
    ASSERT_EQ(stat(first.keyFile.c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    struct stat tlsFolder;
    ASSERT_EQ(stat(folder.c_str(), &tlsFolder), 0);
    EXPECT_EQ(tlsFolder.st_mode & 0077, 0u) << "the folder is its owner's alone";

    Certificate made(first.certificateFile);
    ASSERT_NE(made.x509, nullptr);
    EXPECT_EQ(made.AlternativeNames(),
              (std::vector<std::string>{"DNS:desk.lan", "IP:127.0.0.1", "IP:10.1.2.3"}));
    EXPECT_EQ(X509_check_host(made.x509, "desk.lan", 0, 0, nullptr), 1);
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(made.x509),
                             X509_get0_notAfter(made.x509)),
              1);
    EXPECT_GE(days, 3652);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(made.x509)), EVP_PKEY_EC);

    TlsIdentity again = EnsureSelfSignedCertificate(folder, {"other", {}});
    EXPECT_FALSE(again.made) << "a pair that belongs together is kept";
    EXPECT_EQ(again.fingerprint, first.fingerprint);
}

TEST(TlsCertificate, APairThatNoLongerBelongsTogetherIsMadeAnew) {
    TempFolder home;
    const std::string one = home.File("one"), two = home.File("two");
    TlsIdentity first = EnsureSelfSignedCertificate(one, {"a", {}});
    TlsIdentity second = EnsureSelfSignedCertificate(two, {"b", {}});
    ASSERT_EQ(first.error + second.error, "");
    std::filesystem::copy_file(second.keyFile, first.keyFile,
                               std::filesystem::copy_options::overwrite_existing);
    TlsIdentity remade = EnsureSelfSignedCertificate(one, {"a", {}});
    EXPECT_TRUE(remade.made);
    EXPECT_NE(remade.fingerprint, first.fingerprint);
}

TEST(TlsCertificate, AFolderThatCannotBeMadeIsReported) {
    TempFolder home;
    tvn::test::WriteText(home.File("file"), "x");
    TlsIdentity identity = EnsureSelfSignedCertificate(home.File("file/tls"), {"a", {}});
    EXPECT_EQ(identity.error,
              "cannot make the folder '" + home.File("file/tls") + "': Not a directory");
    EXPECT_EQ(identity.fingerprint, "");
    EXPECT_EQ(CertificateFingerprint(home.File("missing.pem")), "");
}

// SECURITY: another user who could write the configuration folder may have planted a link at
// the key's or the certificate's path; the key is never written through it, and the file it
// names stays as it was.
TEST(TlsCertificate, APlantedLinkIsRefusedAndWhatItNamesUnchanged) {
    for (const char* planted : {"key.pem", "certificate.pem"}) {
        SCOPED_TRACE(planted);
        TempFolder home;
        const std::string folder = home.File("config/tolvane/tls");
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(home.File("config/tolvane"),
                                     std::filesystem::perms::owner_all);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        const std::string victim = home.File("victim");
        tvn::test::WriteText(victim, "precious\n");
        std::filesystem::create_symlink(victim, folder + "/" + planted);
        TlsIdentity identity = EnsureSelfSignedCertificate(folder, {"a", {}});
        const std::string what = planted == std::string("key.pem") ? "the key" : "the certificate";
        EXPECT_EQ(identity.error, what + " '" + folder + "/" + planted +
                                      "' is a symbolic link, which the site's own files never are");
        EXPECT_EQ(identity.fingerprint, "");
        EXPECT_EQ(tvn::test::ReadText(victim), "precious\n");
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + planted));
    }
}

// SECURITY: a folder on the way to the site's key that someone else may change is refused, by
// name; nothing is made in it.
TEST(TlsCertificate, FoldersOthersMayChangeAreRefused) {
    struct Case {
        const char* name;
        const char* changed; // the folder given the mode, below the temporary home
        mode_t mode;
        const char* reason; // "" when accepted
    } cases[] = {
        {"both private", "config/tolvane", 0700, ""},
        {"readable by all", "config/tolvane", 0755, ""},
        {"the folder above written by all", "config/tolvane", 0777,
         "can be written by other users than its owner (mode 0777)"},
        {"the folder written by its group", "config/tolvane/tls", 0770,
         "can be written by other users than its owner (mode 0770)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        const std::string folder = home.File("config/tolvane/tls");
        std::filesystem::create_directories(folder);
        ASSERT_EQ(chmod(home.File(c.changed).c_str(), c.mode), 0);
        TlsIdentity identity = EnsureSelfSignedCertificate(folder, {"a", {}});
        if (*c.reason == '\0') {
            EXPECT_EQ(identity.error, "");
            continue;
        }
        EXPECT_EQ(identity.error, "the folder '" + home.File(c.changed) + "' " + c.reason);
        EXPECT_FALSE(std::filesystem::exists(folder + "/key.pem"));
    }
    if (geteuid() != 0)
        return;
    // Owned by someone else: only root can give a folder away.
    TempFolder home;
    const std::string folder = home.File("tolvane/tls");
    std::filesystem::create_directories(folder);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(home.File("tolvane").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(EnsureSelfSignedCertificate(folder, {"a", {}}).error,
              "the folder '" + home.File("tolvane") + "' belongs to the user 'nobody'");
}

// SECURITY: a key that other users can read lets them pose as the server: one the operator
// names is followed to its target (certbot's live/ files are links) and refused, by name and
// mode, unless only the serving user, root and the key readers' group can read it.
TEST(TlsCertificate, ANamedKeyOthersMayReadIsRefused) {
    TempFolder home;
    TlsIdentity made = EnsureSelfSignedCertificate(home.File("tls"), {"a", {}});
    ASSERT_EQ(made.error, "");
    const std::string key = made.keyFile;
    const std::string link = home.File("live-key.pem");
    std::filesystem::create_symlink(key, link);
    // The group database's answers share one buffer: each is kept as its number.
    const auto groupNumber = [](const char* name) {
        const group* entry = getgrnam(name);
        return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
    };
    const std::optional<gid_t> keyReaders = groupNumber("ssl-cert");
    const std::optional<gid_t> shared = groupNumber("nogroup");
    const passwd* nobodyEntry = getpwnam("nobody");
    const std::optional<uid_t> nobody =
        nobodyEntry ? std::optional<uid_t>(nobodyEntry->pw_uid) : std::nullopt;
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        mode_t mode;
        bool givenAway;                // needs root, and the group or user below
        std::optional<gid_t> keyGroup; // given to the key
        std::optional<uid_t> owner;
        std::string refusal; // "" when served
    } cases[] = {
        {"owner only", 0600, false, {}, {}, ""},
        {"read by all",
         0644,
         false,
         {},
         {},
         "the key '" + link + "' can be read by other users (mode 0644)"},
        {"written by all",
         0602,
         false,
         {},
         {},
         "the key '" + link + "' can be written by other users (mode 0602)"},
        {"read by the key readers' group", 0640, true, keyReaders, {}, ""},
        {"read by another group",
         0640,
         true,
         shared,
         {},
         "the key '" + link + "' can be read by the group 'nogroup' (mode 0640)"},
        {"another user's",
         0600,
         true,
         {},
         nobody,
         "the key '" + link + "' belongs to the user 'nobody'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.givenAway && (!root || !(c.keyGroup || c.owner))) {
            std::cout << c.name << ": needs root and the group or user, not tried\n";
            continue;
        }
        ASSERT_EQ(chown(key.c_str(), c.owner.value_or(geteuid()), c.keyGroup.value_or(getegid())),
                  0);
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        TlsIdentity identity =
            IdentityFor({Encryption::kRequired, made.certificateFile, link}, geteuid());
        EXPECT_EQ(identity.error, c.refusal);
        EXPECT_EQ(identity.fingerprint.empty(), !c.refusal.empty());
    }
    // The site's own key, found readable by others, is refused the same way.
    ASSERT_EQ(chown(key.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    EXPECT_EQ(EnsureSelfSignedCertificate(home.File("tls"), {"a", {}}).error,
              "the key '" + key + "' can be read by other users (mode 0644)");
}

TEST(TlsCertificate, TheDefaultFolderFollowsXdgConfigHome) {
    const char* saved = getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(DefaultTlsFolder(), "/srv/conf/tolvane/tls");
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/home/x", 1);
    EXPECT_EQ(DefaultTlsFolder(), std::string(getenv("HOME")) + "/.config/tolvane/tls");
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
