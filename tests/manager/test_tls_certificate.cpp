// SPDX-License-Identifier: MIT
// The site's self-signed certificate: made once with the machine's names, its key private,
// found again on the next start, made anew when the pair no longer belongs together.
#include "temp_folder.h"
#include "tls_certificate.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

using namespace tvn;
using tvn::test::TempFolder;

namespace {

// Makes certificates in temporary folders and reads them back through OpenSSL, so that the files
// on disk are judged and not only what the program reports about them. This type owns one
// certificate read from a file and lists the names it is valid for. The tests call
// EnsureSelfSignedCertificate again on a folder that already has a pair, once untouched and once
// with a foreign key, and compare fingerprints to tell whether the certificate was kept or
// replaced.
struct Certificate {
    // A file that cannot be opened, or that holds no certificate, leaves x509 null. A test has to
    // check that before it asks for the names.
    explicit Certificate(const std::string& path) {
        if (FILE* file = fopen(path.c_str(), "r")) {
            x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
            fclose(file);
        }
    }
    // X509_free does nothing when given null, so a failed read needs no special case.
    ~Certificate() { X509_free(x509); }
    // The DNS names and IP addresses it is valid for, as "DNS:name" and "IP:address".
    std::vector<std::string> AlternativeNames() const {
        std::vector<std::string> names;
        // The caller owns the list OpenSSL returns and frees it below. Without the extension it is
        // null, which counts as no entries, so the loop does not run.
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
    // 32 times 3 less 1 is 95 characters.
    EXPECT_EQ(first.fingerprint.size(), 32u * 3 - 1) << first.fingerprint;
    EXPECT_EQ(first.fingerprint, CertificateFingerprint(first.certificateFile));

    struct stat key;
    ASSERT_EQ(stat(first.keyFile.c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    struct stat tlsFolder;
    ASSERT_EQ(stat(folder.c_str(), &tlsFolder), 0);
    // The mask 0077 picks out the rights of the group and of others, so a single one of them fails
    // the test.
    EXPECT_EQ(tlsFolder.st_mode & 0077, 0u) << "the folder is its owner's alone";

    Certificate made(first.certificateFile);
    ASSERT_NE(made.x509, nullptr);
    EXPECT_EQ(made.AlternativeNames(),
              (std::vector<std::string>{"DNS:desk.lan", "IP:127.0.0.1", "IP:10.1.2.3"}));
    // The function answers 1 for a match, 0 for none and a negative number for an error, so it is
    // compared with 1 and not taken as true.
    EXPECT_EQ(X509_check_host(made.x509, "desk.lan", 0, 0, nullptr), 1);
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(made.x509),
                             X509_get0_notAfter(made.x509)),
              1);
    EXPECT_GE(days, 3652);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(made.x509)), EVP_PKEY_EC);

    // Other names are asked for on purpose: the pair in the folder is kept as it is, and the names
    // count only when a certificate is made.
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
    // The first certificate now lies beside the key of the second. Each file is sound by itself,
    // so only comparing the two with each other can show the mismatch.
    std::filesystem::copy_file(second.keyFile, first.keyFile,
                               std::filesystem::copy_options::overwrite_existing);
    TlsIdentity remade = EnsureSelfSignedCertificate(one, {"a", {}});
    EXPECT_TRUE(remade.made);
    EXPECT_NE(remade.fingerprint, first.fingerprint);
}

TEST(TlsCertificate, AFolderThatCannotBeMadeIsReported) {
    TempFolder home;
    tvn::test::WriteText(home.File("file"), "x");
    // The parent is a plain file, so the folder cannot be made, whoever runs the test.
    TlsIdentity identity = EnsureSelfSignedCertificate(home.File("file/tls"), {"a", {}});
    EXPECT_EQ(identity.error.rfind("mkdir: ", 0), 0u) << identity.error;
    EXPECT_EQ(identity.fingerprint, "");
    EXPECT_EQ(CertificateFingerprint(home.File("missing.pem")), "");
}

TEST(TlsCertificate, TheDefaultFolderFollowsXdgConfigHome) {
    // The value is copied into a string, because the pointer from getenv need not outlast the
    // setenv calls below.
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
