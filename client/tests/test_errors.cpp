/*
 * Checks the status code catalogue against the C header it mirrors, then its texts, the split
 * between failures and mere answers, and the version strings. The header is read as text at run
 * time and compared with the catalogue both ways: each header code must be listed under its own
 * name, and the sizes must agree. The other tests walk the catalogue or small fixed tables and
 * need neither a handle nor a connection.
 */
#include "errors.h"
#include "support.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

struct HeaderCode {
    std::string name;
    vyn_error_t code;
};

// Every status code vyn_api.h defines, read from the header itself so a code
// added there without a text here is caught.
std::vector<HeaderCode> header_codes() {
    // A header that cannot be opened gives an empty text and so no codes;
    // NamesEveryCodeOfTheHeader asserts on that, since its loop would otherwise pass without
    // checking anything.
    std::ifstream header(VYN_API_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    std::string source = text.str();
    // Sees only names of capitals and underscores followed by 0x, exactly eight hex digits and a
    // lower-case u. A code defined in another form, or with a digit in its name, would escape the
    // test.
    std::regex define(R"(#define\s+(VYN_[A-Z_]+)\s+0x([0-9A-Fa-f]{8})u)");
    std::vector<HeaderCode> codes;
    for (std::sregex_iterator it(source.begin(), source.end(), define), end; it != end; ++it) {
        std::string name = (*it)[1];
        // Masks and origins are written like status codes but are only used to take codes apart,
        // so they need no text. rfind from position 0 tests the prefix alone.
        if (name.find("_MASK") != std::string::npos || name.rfind("VYN_ORIGIN_", 0) == 0) {
            continue;
        }
        codes.push_back({name, static_cast<vyn_error_t>(std::stoul((*it)[2], nullptr, 16))});
    }
    return codes;
}

std::vector<vyn::ErrorInfo> catalogue() {
    std::size_t count = 0;
    const vyn::ErrorInfo *first = vyn::error_catalogue(&count);
    return std::vector<vyn::ErrorInfo>(first, first + count);
}

TEST(ErrorCatalogue, NamesEveryCodeOfTheHeader) {
    std::vector<HeaderCode> codes = header_codes();
    ASSERT_FALSE(codes.empty()) << "no code found in " << VYN_API_HEADER;
    for (const HeaderCode &code : codes) {
        SCOPED_TRACE(code.name);
        const char *text = vyn_error(code.code);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, vyn::kUnknownErrorText);
        EXPECT_GT(std::strlen(text), 5u);
        EXPECT_EQ(text[std::strlen(text) - 1], '.');
        bool listed = false;
        for (const vyn::ErrorInfo &info : catalogue()) {
            if (info.code == code.code) {
                EXPECT_EQ(info.name, code.name);
                listed = true;
            }
        }
        EXPECT_TRUE(listed);
    }
    // Every header code was found above, so an equal count leaves no room for an extra one, given
    // that no code repeats, which the next test checks.
    EXPECT_EQ(catalogue().size(), codes.size()) << "the catalogue has codes the header lacks";
}

TEST(ErrorCatalogue, CodesAndTextsAreDistinct) {
    std::set<vyn_error_t> codes;
    std::set<std::string> texts;
    for (const vyn::ErrorInfo &info : catalogue()) {
        EXPECT_TRUE(codes.insert(info.code).second) << info.name;
        EXPECT_TRUE(texts.insert(info.text).second) << info.name << ": " << info.text;
    }
}

TEST(ErrorCatalogue, OriginsAreKnown) {
    const std::set<vyn_error_t> origins = {VYN_ORIGIN_PROTOCOL, VYN_ORIGIN_OPERATION,
                                           VYN_ORIGIN_INPUT, VYN_ORIGIN_CONNECTION,
                                           VYN_ORIGIN_SYSTEM};
    for (const vyn::ErrorInfo &info : catalogue()) {
        // Success need not carry one of the known origins.
        if (info.code == VYN_SUCCESS) {
            continue;
        }
        EXPECT_EQ(origins.count(info.code & VYN_ORIGIN_MASK), 1u) << info.name;
    }
}

// A code other than VYN_SUCCESS is not yet a failure: an entry created or a tag already set is an
// ordinary answer, while a missing alias does count as one.
TEST(ErrorCatalogue, InformationalAnswersAreNotFailures) {
    const struct {
        vyn_error_t code;
        bool failure;
    } cases[] = {
        {VYN_SUCCESS, false},           {VYN_CREATED, false},
        {VYN_UNMATCHED_CONTENT, false}, {VYN_TAG_ALREADY_SET, false},
        {VYN_TAG_NOT_SET, false},       {VYN_ALIAS_NOT_FOUND, true},
        {VYN_INVALID_URI, true},        {VYN_NOT_CONNECTED, true},
        {VYN_NO_MEMORY, true},          {VYN_PROTOCOL_ERROR, true},
        {VYN_OPERATION_DISABLED, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vyn::is_failure(c.code), c.failure) << std::hex << c.code;
    }
}

TEST(ErrorCatalogue, TextsTheExtensionShows) {
    const struct {
        vyn_error_t code;
        const char *text;
    } cases[] = {
        {VYN_SUCCESS, "Success."},
        {0xB1000008u, "An entry matching the provided alias cannot be found."},
        {0xB1000009u, "An entry matching the provided alias already exists."},
        {0xC2000018u, "The provided URI is invalid."},
        {0xB0000032u, "The entry was created."},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(vyn_error(c.code), c.text) << std::hex << c.code;
    }
}

TEST(ErrorCatalogue, UnknownCodesGetTheGenericText) {
    // Some of these lie right beside listed codes, such as 0xB1000007 before 0xB1000008, so a
    // lookup by range or by origin alone would fail here.
    const vyn_error_t unknown[] = {0x00000001u, 0x12345678u, 0xFFFFFFFFu, 0xB1000000u,
                                   0xB1000007u, 0xC2000017u, 0xF2000001u};
    for (vyn_error_t code : unknown) {
        const char *text = vyn_error(code);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, vyn::kUnknownErrorText) << std::hex << code;
    }
}

TEST(ErrorCatalogue, TextsAreStatic) {
    // Never to be released: the same storage every time.
    EXPECT_EQ(vyn_error(VYN_INVALID_URI), vyn_error(VYN_INVALID_URI));
    // Compares addresses: two different unknown codes share one text, so the code cannot be
    // formatted into it.
    EXPECT_EQ(vyn_error(0x12345678u), vyn_error(0x87654321u));
}

TEST(Library, VersionAndBuild) {
    std::string version = vyn_version();
    // regex_match must cover the whole string, so 1.2.3 passes and 1.2.3-x does not; the date
    // below may stand anywhere in the build text.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
    std::string build = vyn_build();
    EXPECT_NE(build.find(version), std::string::npos) << build;
    EXPECT_TRUE(std::regex_search(build, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << build;
    EXPECT_EQ(vyn_build(), vyn_build());
}

} // namespace
