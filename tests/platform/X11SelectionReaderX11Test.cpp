#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/X11SelectionReader.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

// Another program that copied bytes, offered as the given target, and serves them until another
// client takes the clipboard.
class Copier {
  public:
    Copier(X11Display& display, const QByteArray& bytes, const QString& target) {
        const Atom clipboard = display.atom("CLIPBOARD");
        const Window before = XGetSelectionOwner(display.get(), clipboard);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("xclip", {"-i", "-selection", "clipboard", "-quiet", "-t", target});
        process_.write(bytes);
        process_.closeWriteChannel();
        while (!process_.peek(4096).contains("Waiting for selection")) {
            if (!process_.waitForReadyRead(10000)) return;
        }
        // xclip says it waits before its claim has reached the server.
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limit) {
            const Window owner = XGetSelectionOwner(display.get(), clipboard);
            if (owner != None && owner != before) {
                serving_ = true;
                return;
            }
        }
    }
    ~Copier() {
        process_.kill();
        process_.waitForFinished();
    }
    bool serving() const { return serving_; }

  private:
    QProcess process_;
    bool serving_ = false;
};

class X11SelectionReaderTest : public testing::Test {
  protected:
    void TearDown() override {
        XSetSelectionOwner(display_->get(), display_->atom("CLIPBOARD"), None, CurrentTime);
        XSync(display_->get(), False);
    }

    std::shared_ptr<X11Display> display_ = X11Display::open();
};

TEST_F(X11SelectionReaderTest, ReadsTheTextAnotherClientOffers) {
    ASSERT_TRUE(display_);
    X11SelectionReader reader(display_);
    // Past a megabyte the owner hands the text over in parts.
    std::string longText;
    for (int i = 0; longText.size() < 3'000'000; ++i) longText += "line " + std::to_string(i) + " of a long text\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString target;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"utf-8", "h\xc3\xa9llo w\xc3\xb6rld\n", "UTF8_STRING", "h\xc3\xa9llo w\xc3\xb6rld\n"},
        {"closing NUL", QByteArray("dictated\0", 9), "UTF8_STRING", "dictated"},
        {"latin-1 only", "caf\xe9", "STRING", "caf\xc3\xa9"},
        {"empty", "", "UTF8_STRING", ""},
        {"in parts", QByteArray::fromStdString(longText), "UTF8_STRING", longText},
        {"no text", "\x89PNG", "image/png", std::nullopt},
    };
    for (const Case& c : cases) {
        Copier copier(*display_, c.bytes, c.target);
        ASSERT_TRUE(copier.serving()) << c.name;
        const auto text = reader.clipboardText();
        EXPECT_EQ(text.has_value(), c.text.has_value()) << c.name;
        if (text && c.text) {
            EXPECT_TRUE(*text == *c.text) << c.name << ": " << text->size() << " bytes";
        }
    }
}

TEST_F(X11SelectionReaderTest, GivesUpOnAnOwnerThatNeverAnswersAndReadsWhenThereIsNone) {
    ASSERT_TRUE(display_);
    // Long enough for the copiers below to answer on a loaded machine.
    X11SelectionReader reader(display_, 2s);
    // A client that takes the clipboard and then reads none of its events.
    const auto silent = X11Display::open();
    const Window window = XCreateSimpleWindow(silent->get(), silent->root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(silent->get(), silent->atom("CLIPBOARD"), window, CurrentTime);
    XSync(silent->get(), False);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.clipboardText());
    // The owner never answers: any bound short of a hang tells giving up apart from waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    XSetSelectionOwner(silent->get(), silent->atom("CLIPBOARD"), None, CurrentTime);
    XSync(silent->get(), False);
    EXPECT_FALSE(reader.clipboardText());
    // Answers that come late do not confuse the next read.
    Copier copier(*display_, "after", "UTF8_STRING");
    ASSERT_TRUE(copier.serving());
    EXPECT_EQ(reader.clipboardText(), "after");
}

TEST_F(X11SelectionReaderTest, ReadsAgainAndAgainWithoutKeepingTheNewsOfEarlierReads) {
    ASSERT_TRUE(display_);
    X11SelectionReader reader(display_);
    Copier copier(*display_, "again", "UTF8_STRING");
    ASSERT_TRUE(copier.serving());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(reader.clipboardText(), "again");
    XSync(display_->get(), False);
    // Nothing else on this connection asks for events: what is queued is what the last read left.
    EXPECT_LE(XEventsQueued(display_->get(), QueuedAfterReading), 4);
}

}  // namespace
}  // namespace parlendo
