/*
 * Checks the URL opener against a scripted xdg-open, so no browser starts. The script records its
 * first argument in a file and answers with an exit code; the test compares the file with the URL
 * and expects a failing code to surface as an Error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux/XdgUrlOpener.h"
#include "support/Error.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

// Puts a scripted xdg-open first on PATH for the test's life.
class XdgUrlOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path script = dir / "xdg-open";
        // printf adds no newline, so the recorded text equals the argument. Any argument count but
        // one exits with 4, and a URL containing "fail" exits with 3.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened").string()
                              << "\"\n[ \"$#\" -eq 1 ] || exit 4\ncase \"$1\" in *fail*) exit 3;; esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        previousPath_ = path ? path : "";
        setenv("PATH", (dir.path().string() + ":" + previousPath_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", previousPath_.c_str(), 1); }
    std::string opened() {
        std::ifstream in(dir / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TemporaryDirectory dir;
    std::string previousPath_;
};

TEST_F(XdgUrlOpenerTest, HandsTheUrlOverAsOneArgumentAndReportsFailures) {
    XdgUrlOpener opener;
    // A shell would split this at the space and the ampersand and run touch, so it arrives
    // unchanged only when no shell reads it.
    const std::string url = "https://example.test/a?b=1&c=$(touch x) 'q'";
    opener.open(url);
    EXPECT_EQ(opened(), url);
    try {
        opener.open("https://example.test/fail");
        ADD_FAILURE() << "a failed xdg-open went unnoticed";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The browser could not be opened.");
    }
}

}  // namespace
}  // namespace parlendo
