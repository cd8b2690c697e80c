#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <functional>
#include <sstream>

#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "app/MacAppStateFixture.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/linux/XdgAutostart.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/FakeAuthClient.h"
#include "signin/SigninFixture.h"
#include "views/AccountSheetView.h"
#include "views/MacAppStateBridge.h"
#include "views/MainContentView.h"
#include "views/RecordHeroSection.h"
#include "views/RecordingHUD.h"
#include "views/SettingsSheetView.h"
#include "views/SignInSheetView.h"
#include "views/SignedOutPanelView.h"

namespace parlendo {
namespace {

// The narrowest each window gets: the main window's minimum, the panel's fixed width, the sheets'
// minimums.
constexpr int kMainWindowWidth = 500;
constexpr int kPanelWidth = RecordingHUD::kWidth;
constexpr int kSignInWidth = SignInSheetView::kMinimumWidth;
constexpr int kSettingsWidth = 500;

// Texts from outside the program: a server's sentence, a gateway's error page, a token.
const std::string kPlain = "The server could not be reached. Try again in a moment.";
const std::string kHtml = "<h1>Internal Server Error</h1>";
const std::string kLongWord =
    "Invalid token " +
    std::string("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a089f86d081884c7d659a2feaa0c5");

// The least height a text takes at a width when its lines break between words where they can and
// within a word where they must: as many lines as that, each at least the font's height.
int brokenWhereItMust(const std::string& text, const QFont& font, int width) {
    QTextLayout layout(QString::fromStdString(text), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines * QFontMetrics(font).height();
}

// The room a label's frame and padding take above and below its text.
int around(const QLabel* label) {
    return label->height() - label->contentsRect().height();
}

// A label showing outside text in its window, at the window's narrowest.
struct Shown {
    QLabel* label = nullptr;
    QWidget* window = nullptr;
    int windowWidth = 0;
};

class OutsideTextUiTest : public MacAppStateTest {
  public:
    OutsideTextUiTest() { createReadyState(); }
    ~OutsideTextUiTest() override {
        owned_.clear();
        settle();
        runner.shutdown();
        main.runPending();
    }

    template <typename W>
    W* own(std::unique_ptr<W> widget) {
        W* raw = widget.get();
        owned_.push_back(std::move(widget));
        return raw;
    }
    static QLabel* labelShowing(QWidget* within, const std::string& text) {
        for (QLabel* label : within->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QString::fromStdString(text)) return label;
        return nullptr;
    }
    void showAt(QWidget* window, int width) {
        window->resize(width, window->height());
        window->show();
        settle();
    }

    Shown recordAreaStatus(const std::string& message) {
        auto* content = own(std::make_unique<MainContentView>(*state, clock));
        content->resize(kMainWindowWidth, 550);
        state->status = MacAppState::RecordingStatus::error(message);
        showAt(content, kMainWindowWidth);
        return {labelShowing(content->recordArea(), message), content, kMainWindowWidth};
    }
    Shown panelStatus(const std::string& message) {
        auto* bridge = own(std::make_unique<MacAppStateBridge>(*state));
        auto* panel = own(std::make_unique<RecordingHUD>(*bridge));
        state->status = MacAppState::RecordingStatus::error(message);
        panel->show();
        settle();
        return {labelShowing(panel, message), panel, kPanelWidth};
    }
    Shown recordAreaLiveText(const std::string& text) {
        auto* content = own(std::make_unique<MainContentView>(*state, clock));
        content->resize(kMainWindowWidth, 550);
        state->formattedText = text;
        // Texts reach the views a frame later; before the window shows, so the box needs no opening.
        main.advanceBy(MacAppStateBridge::kTextFrame);
        showAt(content, kMainWindowWidth);
        return {labelShowing(content->recordArea(), text), content, kMainWindowWidth};
    }
    Shown panelLiveText(const std::string& text) {
        auto* bridge = own(std::make_unique<MacAppStateBridge>(*state));
        auto* panel = own(std::make_unique<RecordingHUD>(*bridge));
        // The streamed text shows while no formatted text has come.
        state->formattedText = "";
        state->streamingText = text;
        main.advanceBy(MacAppStateBridge::kTextFrame);
        panel->show();
        settle();
        return {labelShowing(panel, text), panel, kPanelWidth};
    }
    SignInSheetView* signInSheet() {
        return own(std::make_unique<SignInSheetView>(std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{
                {client, appInfo, storage, refresher, runner, main, clock}, notifications, *gate},
            [] {})));
    }
    Shown signInError(const std::string& message) {
        SignInSheetView* sheet = signInSheet();
        showAt(sheet, kSignInWidth);
        SignedOutPanelView* panel = sheet->accountSheet()->signedOutPanel();
        client.failNext("createSignUp", message);
        type(panel->emailField(), "ada@parlendo.test");
        panel->primaryButton()->click();
        main.pumpUntil([&] {
            settle();
            return panel->primaryButton()->isEnabled();
        });
        settle();
        return {panel->errorLabel(), sheet, kSignInWidth};
    }
    Shown accountName(const std::string& message) {
        client.setUser(AuthUser{.id = "user_1", .firstName = message});
        SignInSheetView* sheet = signInSheet();
        showAt(sheet, kSignInWidth);
        return {sheet->accountSheet()->nameLabel(), sheet, kSignInWidth};
    }
    Shown accountEmail(const std::string& message) {
        client.setUser(AuthUser{.id = "user_1", .firstName = "Ada", .primaryEmailAddress = message});
        SignInSheetView* sheet = signInSheet();
        showAt(sheet, kSignInWidth);
        return {sheet->accountSheet()->emailLabel(), sheet, kSignInWidth};
    }
    Shown settingsAccount(const std::string& message) {
        // No client user: the row names the stored user.
        client.setUser(std::nullopt);
        storage.saveAuthState(true, message);
        main.runPending();
        auto* sheet = own(
            std::make_unique<SettingsSheetView>(std::make_unique<SettingsSheet>(SettingsSheet::Dependencies{
                                                    storage,
                                                    notifications,
                                                    client,
                                                    autostart,
                                                    appInfo,
                                                    {microphone, *accessibility, soundSettings, runner, main},
                                                    main,
                                                    console}),
                                                nullptr));
        showAt(sheet, kSettingsWidth);
        main.pumpUntil([&] {
            settle();
            return sheet->model().state().get().userIsSignedIn;
        });
        settle();
        return {sheet->accountLabel(), sheet, kSettingsWidth};
    }

  protected:
    QApplication& app_ = widgetApplication("offscreen");
    FakeAuthClient client{main};
    FakeRefresher refresher{main};
    TaskRunner runner;
    std::shared_ptr<AppAuthenticationGate> gate =
        std::make_shared<AppAuthenticationGate>(client, appInfo, storage, refresher, runner, main);
    FakeMicrophonePermission microphone;
    FakeSystemSettingsOpener soundSettings;
    XdgAutostart autostart{dir / "config" / "autostart", "/usr/bin/parlendo"};
    std::ostringstream console;
    std::vector<std::unique_ptr<QObject>> owned_;
};

// Every surface shows the text as written, whole, within its window at the window's narrowest:
// markup stays characters, a long word breaks instead of widening the window.
TEST_F(OutsideTextUiTest, EverySurfaceShowsOutsideTextPlainAndWholeWithinItsWindow) {
    using Surface = Shown (OutsideTextUiTest::*)(const std::string&);
    const std::pair<const char*, Surface> surfaces[] = {
        {"record area status", &OutsideTextUiTest::recordAreaStatus},
        {"recording panel status", &OutsideTextUiTest::panelStatus},
        {"record area live text", &OutsideTextUiTest::recordAreaLiveText},
        {"recording panel live text", &OutsideTextUiTest::panelLiveText},
        {"sign-in error", &OutsideTextUiTest::signInError},
        {"account name", &OutsideTextUiTest::accountName},
        {"account e-mail", &OutsideTextUiTest::accountEmail},
        {"settings account", &OutsideTextUiTest::settingsAccount},
    };
    for (const auto& [name, surface] : surfaces) {
        for (const std::string& message : {kPlain, kHtml, kLongWord}) {
            SCOPED_TRACE(std::string(name) + ": " + message);
            const Shown shown = (this->*surface)(message);
            QLabel* label = shown.label;
            ASSERT_NE(label, nullptr);
            ASSERT_TRUE(label->isVisible());
            // As written, never read as markup.
            EXPECT_EQ(label->text().toStdString(), message);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // Markup takes the room of its characters: as tall as Qt's own plain text of it.
            if (message == kHtml) {
                QLabel plain;
                plain.setTextFormat(Qt::PlainText);
                plain.setWordWrap(true);
                plain.setFont(label->font());
                plain.setText(label->text());
                EXPECT_LE(label->heightForWidth(label->width()) - around(label),
                          plain.heightForWidth(label->contentsRect().width()));
            }
            // The window keeps its narrowest width, and nothing in it asks for more.
            EXPECT_EQ(shown.window->width(), shown.windowWidth);
            EXPECT_LE(shown.window->minimumWidth(), shown.windowWidth);
            EXPECT_LE(shown.window->minimumSizeHint().width(), shown.windowWidth);
            const QRect inWindow(label->mapTo(shown.window, QPoint(0, 0)), label->size());
            EXPECT_GE(inWindow.left(), 0);
            EXPECT_LE(inWindow.right(), shown.window->width() - 1);
            // Whole: every line fits the label's width, and the label is as tall as its lines.
            EXPECT_TRUE(label->hasHeightForWidth());
            EXPECT_LE(label->minimumSizeHint().width(), label->width());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_GE(label->heightForWidth(label->width()) - around(label),
                      brokenWhereItMust(message, label->font(), label->contentsRect().width()));
            // A scrolling column around it shows its whole width: no sideways scrolling.
            for (QWidget* up = label->parentWidget(); up != shown.window; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
                    EXPECT_LE(area->widget()->width(), area->viewport()->width());
                }
            }
            owned_.clear();
            settle();
        }
    }
}

}  // namespace
}  // namespace parlendo
