// Record signing: the scrambled password form, and the stand-in signing
// program "sign1" (tools/sign1.py) run from the tests' program folder, which
// logs its arguments and answers its test in the scrambled form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "database/record_signing.h"
#include "database/table_component.h"
#include "foundation/ini_file.h"
#include "platform/files/paths.h"
#include "tests/database/table_test_support.h"

using namespace database;
using table_tests::lines;

namespace {

// Sets environment variables for the signing program while it lives.
class SignerEnvironment {
public:
    // Both variables are set with overwrite on, so each case's log path and answer replace those
    // of the case before; the signing program reads them to choose its log file and its reply to a
    // test.
    SignerEnvironment(const std::string& log, const std::string& answer) {
        ::setenv("SIGN1_LOG", log.c_str(), 1);
        ::setenv("SIGN1_ANSWER", answer.c_str(), 1);
    }
    // Unsetting both keeps a later test that never builds a SignerEnvironment from inheriting an
    // earlier case's log or answer.
    ~SignerEnvironment() {
        ::unsetenv("SIGN1_LOG");
        ::unsetenv("SIGN1_ANSWER");
    }
};

// A scramble table of its own in the program folder's setting while it lives.
class ScrambleTableSetting {
public:
    // Writes the signing settings file in the program folder; the test at 221 shows both
    // ScramblePassword and the signing program honour its ScrambleTable entry.
    explicit ScrambleTableSetting(const std::string& hex) {
        path_ = platform::programFolder() + std::string(kSigningSettingsFile);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any scramble call reads it.
        std::ofstream(path_) << "[Signing]\nScrambleTable=" << hex << "\n";
    }
    // Removing the file returns later calls to the default table; the broken setting at 243 relies
    // on the first setting being gone by then.
    ~ScrambleTableSetting() { std::filesystem::remove(path_); }

private:
    std::string path_;
};

// Returns one entry per run of the signer; a missing log leaves getline failing at once, giving an
// empty vector, which is how "nothing ran" is checked.
std::vector<std::string> loggedLines(const std::string& log) {
    std::vector<std::string> out;
    std::ifstream f(log);
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

// A JSON string as Python's json.dumps writes one (ASCII text here).
std::string json(const std::string& s) {
    // Only quote and backslash are escaped, enough for the ASCII values used here: the key becomes
    // "key \"with\" quotes" with each inner quote preceded by a backslash.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Runs the signing program itself, so a test can show that the form made here and the program's
// reading of it agree under the same table.
std::string signerUnscramble(const std::string& hex) {
    return foundation::RunAndCapture(platform::programFolder() + std::string(kSignerProgram) + " unscramble " + hex);
}

// Reads pairs of digits; a lone trailing digit is dropped by the i + 1 bound, e.g. "0AF" gives
// {10}.
std::vector<std::uint8_t> bytesOf(const std::string& hex) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

TEST(RecordSigning, ScrambleRoundTripsEveryLengthAndNeverRepeats) {
    std::mt19937 rng(121);
    for (std::size_t length = 0; length <= kMaxSigningPasswordLength; ++length) {
        std::string password;
        // Characters run from 1 to 255, so no password holds a zero byte.
        for (std::size_t i = 0; i < length; ++i) password.push_back(static_cast<char>(1 + rng() % 255));
        std::string hex = ScramblePassword(password);
        // Every length, 0 included, gives 512 digits, that is 256 bytes.
        ASSERT_EQ(512u, hex.size());
        EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF"));
        EXPECT_EQ(password, UnscrambleText(hex)) << length;
        // A second scramble of the same password differs, since the salt is drawn anew each time.
        EXPECT_NE(hex, ScramblePassword(password)) << length;
    }
    // One character past the 127 that the setter at 110 still accepts.
    EXPECT_THROW(ScramblePassword(std::string(128, 'x')), std::length_error);
    // The empty password: byte 1 holds the terminator's code and nothing else
    // depends on the password.
    const ScrambleTableBytes t = ScrambleTable();
    std::vector<std::uint8_t> b = bytesOf(ScramblePassword(""));
    // Byte 1 is derived from the table and byte 0 alone, so it can be predicted without the
    // password.
    EXPECT_EQ(t[t[0] ^ b[0]], b[1]);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i != 1) {
            EXPECT_NE(255, b[i]) << i;  // salt lies within 0..254
        }
    }
    // Damaged forms read safely.
    EXPECT_EQ("", UnscrambleText(""));
    // A non-hexadecimal form reads as the empty text instead of throwing.
    EXPECT_EQ("", UnscrambleText("Z"));
    std::string hex = ScramblePassword("abc");
    EXPECT_EQ("abc", UnscrambleText(hex + "FFFF"));  // digits past 512 are ignored
    // Five digits still yield "a", so a cut form gives a prefix of the password rather than
    // failing.
    EXPECT_EQ("a", UnscrambleText(hex.substr(0, 5)));
}

TEST(RecordSigning, ThePasswordSetterRefusesWhatItCannotSend) {
    TLbancox t;
    EXPECT_TRUE(t.SetSigningPassword(std::string(127, 'p')));
    EXPECT_FALSE(t.SetSigningPassword(std::string(128, 'q')));
    EXPECT_TRUE(t.SetSigningPassword(""));
}

TEST(RecordSigning, TheSignerGetsEachValueAsOneArgumentAndItsTestDecides) {
    // A folder and a key with blanks and quotes, a password with a blank.
    std::string dir = testing_support::makeTempFolder("sign") + "my \"tables\" dir/";
    std::filesystem::create_directories(dir);
    const std::string log = dir + "sign1.log";
    const std::string key = "key \"with\" quotes";
    const std::string password = "pass word\"";

    struct Case {
        std::string answer;
        bool signedOk;
    };
    int round = 0;
    // The result comes from the signer's answer to its test: per these cases, 15 or 10 followed by
    // a bar count as signed, 9 with a bar does not, and 15 without a bar does not.
    for (const Case& c : {Case{"15|ok", true}, Case{"9|ok", false}, Case{"10|x", true}, Case{"15", false}}) {
        std::filesystem::remove(log);
        SignerEnvironment env(log, c.answer);
        TLbancox t;
        // A fresh file name each round keeps records from an earlier case out of this one.
        t.SetNome(dir + "SIG" + std::to_string(++round) + ".LBX");
        t.SetVariaveis(lines({"N:LONGINT;"}));
        t.FazLista();
        t.Abre();
        t.SetSigningKeyText(key);
        ASSERT_TRUE(t.SetSigningPassword(password));
        // Posicao equal to Registros points past the last record, so Grava appends record 0.
        t.Posicao = t.Registros;
        t.SetFieldInt("N", 5);
        t.Grava();  // signs the written record
        ASSERT_EQ(0, t.Erro);
        EXPECT_TRUE(t.Aberto()) << "reopened after signing";
        EXPECT_EQ(0, t.Posicao);
        std::vector<std::string> runs = loggedLines(log);
        // Exactly two runs: "sign" with the password, then "test" without it.
        ASSERT_EQ(2u, runs.size()) << c.answer;
        const std::string path = t.ResolvedName();
        // Each value arrives as one argument, so the blanks and quotes in folder, key and password
        // survive intact.
        EXPECT_EQ("[\"sign\", " + json(path) + ", \"0\", \"4\", " + json(key) + ", " + json(password) + "]", runs[0]);
        EXPECT_EQ("[\"test\", " + json(path) + ", \"0\", \"4\", " + json(key) + "]", runs[1]);
        t.Posicao = 0;
        // Calling SignCurrentRecord directly returns the case's verdict and leaves Posicao where
        // it was.
        EXPECT_EQ(c.signedOk, t.SignCurrentRecord()) << c.answer;
        EXPECT_EQ(0, t.Posicao);
    }

    // Without a password nothing runs.
    std::filesystem::remove(log);
    SignerEnvironment env(log, "15|ok");
    // No SetSigningPassword call here, so Grava must not start the signer.
    TLbancox t;
    t.SetNome(dir + "SIG1.LBX");
    t.FazLista();
    t.Posicao = t.Registros;
    t.Grava();
    EXPECT_TRUE(loggedLines(log).empty());
}

// Without a signing program that runs, nothing is signed: False, and the
// write that signs still succeeds with the table open again.
TEST(RecordSigning, NoRunnableSignerGivesFalse) {
    namespace fs = std::filesystem;
    const fs::path signer = platform::programFolder() + std::string(kSignerProgram);
    const fs::path away = signer.string() + ".away";
    ASSERT_TRUE(fs::exists(signer));
    // The program folder's signer, put back whatever the test does.
    struct PutBack {
        fs::path signer, away;
        ~PutBack() {
            std::error_code ignored;
            if (fs::exists(away)) fs::rename(away, signer, ignored);
            fs::permissions(signer, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec,
                            ignored);
        }
    } putBack{signer, away};

    std::string dir = testing_support::makeTempFolder("no_signer");
    SignerEnvironment env(dir + "sign1.log", "15|ok");
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // The cases depend on their order: the second renames back what the first moved away.
    const Case cases[] = {
        {"missing", [&] { fs::rename(signer, away); }},
        {"not executable",
         [&] {
             fs::rename(away, signer);
             fs::permissions(signer, fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        TLbancox t;
        t.SetNome(dir + "NS" + std::to_string(++round) + ".LBX");
        t.SetVariaveis(lines({"N:LONGINT;"}));
        t.FazLista();
        t.Abre();
        ASSERT_TRUE(t.SetSigningPassword("pw"));
        t.Posicao = t.Registros;
        t.SetFieldInt("N", 5);
        t.Grava();
        EXPECT_EQ(0, t.Erro);
        EXPECT_TRUE(t.Aberto());
        // The write itself succeeds: the table holds one record.
        EXPECT_EQ(1, t.Registros);
        t.Posicao = 0;
        EXPECT_FALSE(t.SignCurrentRecord());
        // With no runnable signer the test yields 0, where a running signer answering "15|ok"
        // gives 15 at 240.
        EXPECT_EQ(0, t.TestSignature(t.ResolvedName(), "", 0, 4));
        EXPECT_TRUE(loggedLines(dir + "sign1.log").empty());
    }
}

TEST(RecordSigning, AScrambleTableSettingIsSharedWithTheSigner) {
    std::string own;
    // Builds the table v = (7i + 3) mod 256, a permutation because 7 is odd: i = 0 gives 03, i = 1
    // gives 0A.
    for (int i = 0; i < 256; ++i) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        int v = (i * 7 + 3) & 255;
        own += kDigits[v >> 4];
        own += kDigits[v & 15];
    }
    std::string dir = testing_support::makeTempFolder("sign_table");
    SignerEnvironment env(dir + "sign1.log", "15|ok");
    // Scrambled before the setting exists, so this form uses the default table.
    std::string scrambledWithDefault = ScramblePassword("secret");
    {
        ScrambleTableSetting setting(own);
        std::string scrambled = ScramblePassword("secret");
        EXPECT_EQ("secret", UnscrambleText(scrambled));
        EXPECT_EQ("secret", signerUnscramble(scrambled));
        // A form made with the default table no longer reads back once the setting is in place.
        EXPECT_NE("secret", UnscrambleText(scrambledWithDefault));
        TLbancox t;
        t.SetNome(dir + "T.LBX");
        EXPECT_EQ(15, t.TestSignature(dir + "T.LBX", "", 0, 1));
    }
    // A setting that is not 512 hexadecimal digits leaves the default.
    ScrambleTableSetting broken(own.substr(2));
    EXPECT_EQ("secret", UnscrambleText(scrambledWithDefault));
    EXPECT_EQ("secret", signerUnscramble(scrambledWithDefault));
}

class SignRecorder : public TLbancox {
public:
    // Records the operation and its arguments and answers "OK" in place of a server.
    std::string RemoteTableRequest(const std::string& operation, const std::vector<std::string>& arguments) override {
        operations.push_back(operation);
        this->arguments = arguments;
        return "OK";
    }
    std::vector<std::string> operations;
    std::vector<std::string> arguments;
};

TEST(RecordSigning, ARemoteTableAsksItsServer) {
    SignRecorder t;
    // The "IP=" prefix makes the table remote, so signing goes through RemoteTableRequest.
    t.SetNome("IP=127.0.0.1:1;C:\\DADOS\\T.LBX");
    ASSERT_TRUE(t.SetSigningPassword("remote pw"));
    t.Posicao = 12;
    // The reply "OK" does not count as signed.
    EXPECT_FALSE(t.SignCurrentRecord());
    ASSERT_EQ(std::vector<std::string>{"SIGN"}, t.operations);
    ASSERT_EQ(2u, t.arguments.size());
    // The password travels in scrambled form that both sides can read.
    EXPECT_EQ("remote pw", UnscrambleText(t.arguments[0]));
    EXPECT_EQ("remote pw", signerUnscramble(t.arguments[0]));
    EXPECT_EQ("12", t.arguments[1]);
    EXPECT_EQ(12, t.Posicao);
}

}  // namespace
