// How the client fails: exit status, one line on standard error, nothing on standard output.

#include <gtest/gtest.h>

#include <algorithm>

#include "ErrorTexts.h"
#include "Shell.h"

namespace lumo::test {
namespace {

using ::testing::Test;

struct FailureCase {
    const char* command;
    int status;
    const char* message;  // what the line on standard error holds
};

struct ShellWithKeys : Shell {
    ShellWithKeys() {
        expectOk(
            "lumokm generate --algorithm ec --curve p256 --purpose sign,verify --digest sha256 "
            "-o ec.key\n"
            "lumokm generate --algorithm aes --size 128 --purpose encrypt,decrypt --mode gcm,cbc "
            "--padding none,pkcs7 --min-mac-length 96 -o aes.key\n"
            "lumokm generate --algorithm ec --curve p256 --purpose sign --app-id me -o bound.key\n"
            "echo hello >data; lumokm sign -k ec.key --digest sha256 -i data -o sig\n"
            "lumokm encrypt -k aes.key --mode gcm --padding none --mac-length 96 -i data -o gcm\n"
            "head -c 68 /dev/zero >short.token; printf bad >bad.pem\n"
            "printf -- '-----BEGIN PRIVATE KEY-----\\nAAA\\n' >damaged.pem\n"
            "openssl ecparam -name prime256v1 -genkey -noout -out sec1.pem\n");
    }
};

// One for all: none of the commands leaves anything behind.
const Shell& shellWithKeys() {
    static const ShellWithKeys shell;
    return shell;
}

class Failing : public testing::TestWithParam<FailureCase> {};

TEST_P(Failing, SaysSoInOneLineWithItsStatus) {
    const Shell& shell = shellWithKeys();
    const std::string files = shell.files();
    const Outcome outcome = shell.run(GetParam().command);
    EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("lumokm: ", 0), 0U) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(shell.files(), files) << "something was left behind";
}

constexpr FailureCase kUsage[] = {
    {"lumokm --state x", 2, "a command is required, such as info"},
    {"lumokm frobnicate", 2, "no command 'frobnicate'"},
    {"lumokm sign", 2, "--key is required"},
    {"lumokm generate --algorithm dsa -o x", 2, "'dsa' is not one of rsa|ec|aes|3des|hmac"},
    {"lumokm generate --size 4294967296 -o x", 2, "'4294967296' is not a number"},
    {"lumokm generate --size 1 --size 2 -o x", 2, "--size was given more than once"},
    {"lumokm generate --app-id hex:0 -o x", 2, "--app-id"},
    {"lumokm encrypt -k aes.key --nonce 0g -o x", 2, "--nonce: '0g'"},
    {"lumokm encrypt -k aes.key --nonce 00 --nonce-out iv -o x", 2, "--nonce excludes --nonce-out"},
    {"lumokm sign -k ec.key --auth-token short.token -o x", 2, "needs 69 bytes"},
    {"lumokm verify -k - --signature - -i data", 2, "only one input"},
    {"lumokm import --algorithm ec -i damaged.pem -o x", 2, "damaged"},
    {"lumokm import --algorithm ec -i sec1.pem -o x", 2, "openssl pkcs8 -topk8"},
    {"lumokm export -k ec.key --format der", 2, "--format"},
    {"lumokm hmac-agree own 00:11", 2, "'00:11' is not SEED:NONCE"},
    {"lumokm delete-all", 2, "--yes is required"},
    {"lumokm sign --frob 1", 2, "there is no option '--frob'"},
    {"lumokm sign -k ec.key --digest sha256 -i data -o ./data", 2, "would replace the input"},
    {"lumokm sign -k ec.key --digest sha256 -i data -o ./ec.key", 2, "would replace the key"},
    {"lumokm import-wrapped -k ec.key --masking-key 00 -i data -o x", 2, "neither file: nor"},
    {"lumokm --service other info", 2, "--service: 'other' is none of default|strongbox"},
    {"LUMO_TRANSPORT=carrier-pigeon lumokm info", 2, "unknown transport 'carrier-pigeon'"},
    {"lumokm --transport sim:profile=none info", 2, "--transport 'sim:profile=none': unknown"},
    {"lumokm --transport unix:x --state y info", 2, "the daemon has its own"},
    {"LUMO_PROPERTIES=/dev/null lumokm info", 2, "ro.build.version.security_patch is not in"},
    {"lumokm error -78", 2, "there is no error code '-78'"},
    {"LUMO_PROPERTIES=nowhere lumokm info", 2, "cannot open the property file nowhere"},
};

constexpr FailureCase kRefused[] = {
    {"lumokm generate --algorithm ec --curve p256 --size 224 -o x", 3,
     "INVALID_ARGUMENT (-38): curve p256 has 256 bits, KEY_SIZE is 224; check the values"},
    {"lumokm generate --algorithm aes --size 128 --mode gcm -o x", 3, "MISSING_MIN_MAC_LENGTH"},
    {"lumokm generate --algorithm aes --size 128 --user-secure-id 1 --no-auth-required -o x", 3,
     "INVALID_ARGUMENT (-38)"},
    {"lumokm generate --algorithm aes --size 128 --storage-key -o x", 3,
     "STORAGE_KEY_UNSUPPORTED (-77)"},
    {"lumokm import --algorithm ec -i bad.pem -o x", 3, "could not import the key"},
    {"lumokm sign -k ec.key -i data -o x", 3,
     "UNSUPPORTED_DIGEST (-12): one DIGEST is needed, given are: nothing; give one --digest"},
    {"lumokm characteristics -k data", 3, "INVALID_KEY_BLOB (-33)"},
    {"lumokm export -k bound.key --app-id you", 3, "or data than those given; give the unchanged"},
    {"lumokm export -k ec.key --app-id you", 3, "the key is bound to no application id and data"},
    {"lumokm export -k ec.key --strongbox", 3,
     "this is strongbox; use it at its own security level"},
    {"lumokm attest -k ec.key --application-id a --challenge b --brand no -o x", 3,
     "CANNOT_ATTEST_IDS (-66)"},
    {"lumokm verify-authorization --strongbox", 3, "UNIMPLEMENTED (-100)"},
    {"lumokm hmac-agree :0000000000000000000000000000000000000000000000000000000000000000", 3,
     "INVALID_ARGUMENT (-38)"},
};

constexpr FailureCase kOther[] = {
    {"LUMO_TRANSPORT=unix:nobody-listens lumokm info", 4, "nobody-listens"},
    {"LUMO_TRANSPORT=sim:fault=short:3@begin lumokm sign -k ec.key --digest sha256 -i data -o x", 4,
     "the answer could not be read: it ends too early (status 6 of its reader): the reply was cut"},
    {"lumokm verify -k ec.key --digest sha256 -i ec.key --signature sig", 5,
     "VERIFICATION_FAILED (-30)"},
    {"lumokm decrypt -k aes.key --mode gcm --padding none --mac-length 96 -i gcm --aad data", 5,
     "VERIFICATION_FAILED"},
    {"lumokm-registered info", 4, "is registered as \"default\""},
    {"LUMO_STATE_DIR=/dev/null lumokm info", 6, "/dev/null"},
    {"lumokm sign -k nowhere.key", 1, "cannot open nowhere.key: No such file"},
    {"lumokm sign -k ec.key --digest sha256 -i data -o nowhere/sig", 1, "nowhere/sig"},
    {"lumokm sign -k ec.key --digest sha256 -i data >/dev/full", 1, "standard output"},
    {"head -c 5 gcm | lumokm decrypt -k aes.key --mode gcm --padding none --mac-length 96", 1,
     "too short to begin with a nonce"},
};

INSTANTIATE_TEST_SUITE_P(Usage, Failing, testing::ValuesIn(kUsage));
INSTANTIATE_TEST_SUITE_P(Refused, Failing, testing::ValuesIn(kRefused));
INSTANTIATE_TEST_SUITE_P(Other, Failing, testing::ValuesIn(kOther));

TEST(Help, OfEveryCommandFitsATerminalAndHasAnExampleThatNamesIt) {
    Shell().expectOk(
        "lumokm --help >all; sed -n '/^Environment/q; s/^  \\([a-z][a-z-]*\\) .*/\\1/p' all "
        ">commands\n"
        "grep -q -x generate commands && while read -r command; do\n"
        "  echo $command; lumokm $command --help >help || exit\n"
        "  sed -n '/^Example/,$p' help | grep -q \"lumokm $command\" || exit\n"
        "  cat help >>all; done <commands && ! grep -E '.{81}' all");
}

TEST(GlobalOptions, StandInPlaceOfTheEnvironment) {
    const Shell& shell = shellWithKeys();
    const Outcome other = shell.run("lumokm --state ../other sign -k ec.key --digest sha256 -o x");
    EXPECT_EQ(other.status, 3);
    EXPECT_EQ(other.err.rfind("made a new device in ../other\n", 0), 0U) << other.err;
    EXPECT_NE(other.err.find("this state had no key before this boot"), std::string::npos);
    shell.expectOk("lumokm info --state ../other | grep -q 'stateDirectory: ../other'");
    EXPECT_NE(shell.run("lumokm delete -k data").err, "");
    EXPECT_EQ(shell.run("lumokm delete -k data --quiet").err, "");
}

TEST(Verbose, ShowsTheLogOfTheLibraryBeforeTheFailure) {
    const std::string command =
        "LUMO_TRANSPORT=sim:profile=legacy-4 lumokm export -k data --format x509";
    const std::string quiet = shellWithKeys().run(command).err;
    const std::string verbose = shellWithKeys().run(command + " -v").err;
    EXPECT_NE(verbose.find("lumo-transport: configure (0x116): "), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("KeyMasterHalDevice: "), std::string::npos) << verbose;
    EXPECT_EQ(verbose.substr(verbose.find("lumokm: ")), quiet);
}

TEST(ErrorTexts, ExplainEveryPublishedCode) {
    using ::android::hardware::keymaster::V4_1::ErrorCode;
    for (const auto error : ::android::hardware::hidl_enum_range<ErrorCode>()) {
        EXPECT_NE(cli::findErrorText(error), nullptr) << toString(error);
    }
}

TEST(Json, IsPrintedByCommandsAndFailures) {
    const Shell& shell = shellWithKeys();
    const Outcome refused = shell.run("lumokm characteristics -k data --json");
    EXPECT_NE(refused.out.find("\"code\": -33"), std::string::npos) << refused.out;
    EXPECT_NE(shell.run("lumokm sign -k ec.key -i data -o x --json").out.find("\"reason\": \"one"),
              std::string::npos);
    EXPECT_EQ(shell.expectOk("lumokm error km_error_key_expired; lumokm error 0xffffffe7"),
              shell.expectOk("lumokm error -25; lumokm error KEY_EXPIRED"));
    EXPECT_NE(shell.run("lumokm --json frob\xFF").out.find("\"usage\""), std::string::npos);
    EXPECT_EQ(shell.expectOk("lumokm delete -k ec.key --json | tr -d ' \\n'"),
              "{\"accepted\":true,\"final\":false}");
    EXPECT_EQ(shell.expectOk("lumokm delete -k data --json | tr -d ' \\n'"),
              "{\"accepted\":true,\"final\":null}");
}

TEST(Doctor, FindsNothingOnAnyProfileAndSaysWhatFails) {
    const Shell shell;
    shell.expectOk(
        "for profile in cbor legacy-4 legacy-3 legacy-3-encoding; do\n"
        "  for level in --strongbox ''; do\n"
        "    lumokm doctor --transport sim:profile=$profile $level >out || { cat out; exit 1; }\n"
        "    grep -q '^4[0-9] passed, 0 failed, 4 not tried' out || exit\n"
        "  done; done\n"
        "echo rollback_resistance = yes >>$LUMO_STATE_DIR/world.conf\n"
        "mkdir $LUMO_STATE_DIR/default/rollback-registry");
    const Outcome broken = shell.run("lumokm doctor");
    EXPECT_EQ(broken.status, 5) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("FAIL  deleteKey"), std::string::npos) << broken.out;
    EXPECT_EQ(shell.run("lumokm doctor --json | grep -c rollback-registry").out, "1\n");
}

TEST(RollbackResistance, IsNotGivenToAKeyThatCouldNotBeStored) {
    const Shell shell;
    shell.expectOk(
        "echo 'rollback_resistance = yes' >>$LUMO_STATE_DIR/world.conf\n"
        "generate() { lumokm generate --algorithm ec --curve p256 --rollback-resistance -o $1; }\n"
        "generate k && cksum <$LUMO_STATE_DIR/default/rollback-registry >before\n"
        "generate - >/dev/full; generate nowhere/x; lumokm upgrade -k k -o nowhere/x\n"
        "cksum <$LUMO_STATE_DIR/default/rollback-registry | cmp before - || exit\n"
        "D='lumokm delete --json -k k'; $D --strongbox | grep null && $D | grep true");
}

TEST(OutputFiles, OfFailedDecryptionKeepWhatTheyHeld) {
    const Shell& shell = shellWithKeys();
    // Long enough for plaintext to come out before the tag is looked at.
    shell.expectOk(
        "head -c 100000 /dev/zero >zeros\n"
        "lumokm encrypt -k aes.key --mode gcm --padding none --mac-length 96 -i zeros -o "
        "zeros.gcm\n"
        "head -c 90000 zeros.gcm >cut.gcm; echo kept >kept; chmod 640 kept");
    const std::string decrypt =
        "lumokm decrypt -k aes.key --mode gcm --padding none --mac-length 96 ";
    const std::string files = shell.files();
    EXPECT_EQ(shell.run(decrypt + "-i cut.gcm -o kept").status, 5);
    EXPECT_EQ(shell.read("kept"), "kept\n");
    const Outcome piped = shell.run(decrypt + "-i cut.gcm");
    EXPECT_EQ(piped.status, 5);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(shell.files(), files);

    shell.expectOk(decrypt + "-i zeros.gcm -o kept && cmp kept zeros");
    EXPECT_EQ(shell.expectOk("stat -c %a kept"), "640\n");
    shell.expectOk("rm zeros zeros.gcm cut.gcm kept");
}

TEST(OutputFiles, OfKeysAreTheOwnersAloneAndOthersFollowTheUmask) {
    const Shell shell;
    shell.expectOk(
        "umask 022; touch old.key; chmod 666 old.key; E='lumokm export -k new.key -o'\n"
        "for key in new.key old.key; do\n"
        "  lumokm generate --algorithm ec --curve p256 -o $key || exit\n"
        "done\n"
        "ln -s new.key link; lumokm upgrade -k link -o link && test -L link &&\n"
        "$E new.pem && mkfifo pipe && $E /dev/stdout | cmp - new.pem &&\n"
        "(timeout 9 cat pipe | cmp - new.pem & $E pipe && wait $! && test -p pipe)");
    EXPECT_EQ(shell.expectOk("stat -c %a new.key old.key new.pem"), "600\n600\n644\n");
}

}  // namespace
}  // namespace lumo::test
