/*
 * Exercises the window, recording panel, tray and content widgets on Qt's offscreen platform, on
 * top of the application state from the shared fixture. A test changes a state field or clicks a
 * widget, then lets the result arrive in one of two ways: settle runs what Qt has queued, and
 * advanceBy moves the fixture's executor forward for work that waits for a text frame. Which of
 * the two has run decides what a test may expect, so their order matters in the refresh tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "app/MacAppStateFixture.h"
#include "shell/QtHUDController.h"
#include "shell/QtMainWindowController.h"
#include "shell/QtStatusItemController.h"
#include "views/ClipTimelineSection.h"
#include "views/MacAppStateBridge.h"
#include "views/MainContentView.h"
#include "views/RecordButton.h"
#include "views/RecordHeroSection.h"
#include "views/RecordingHUD.h"
#include "views/Symbols.h"
#include "views/WaveformWidget.h"
#include "views/WidgetApplication.h"

namespace parlendo {
namespace {

void settle() {
    // Handling one event may queue others, so several passes are made. A pass does not wait for
    // new events, so this is no substitute for advancing the executor's time.
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// Counts the events of one type that the widget it watches receives.
class EventCounter final : public QObject {
  public:
    // Filtering does not take ownership, and Qt drops the filter when either object is destroyed.
    EventCounter(QWidget* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    // Open to the tests, which set it back to zero before each step they measure.
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        // False passes the event on, so the widget behaves as if it were not watched. The count
        // goes up before the widget handles the event.
        return false;
    }

  private:
    QEvent::Type type_;
};

class ShellUiTest : public MacAppStateTest {
  protected:
    // Qt needs an application object before the first widget, and a member exists before the test
    // body builds one.
    QApplication& app_ = widgetApplication("offscreen");
};

TEST_F(ShellUiTest, MainWindowOpensAtItsSizeHidesOnCloseAndComesBackTheSame) {
    createState();
    int built = 0;
    QtMainWindowController controller(state, [&](MacAppState& s) -> QWidget* {
        // Counts the builds, so that the second show can be told apart from a rebuild of an equal
        // window.
        ++built;
        return new MainContentView(s, clock);
    });
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(640, 700));
    EXPECT_EQ(window->minimumSize(), QSize(500, 550));
    EXPECT_EQ(window->windowTitle(), "Parlendo");
    // Shown while nobody is signed in, the content asks for the sign-in sheet.
    EXPECT_TRUE(state->showSignIn.get());

    window->close();
    EXPECT_FALSE(controller.isWindowVisible());
    EXPECT_TRUE(controller.hasWindow());
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(controller.isWindowVisible());
    EXPECT_EQ(built, 1);
}

TEST_F(ShellUiTest, WithoutAStateNoWindowIsBuilt) {
    createState();
    // The fixture's state is alive, but the controller gets an empty pointer, as if the state had
    // gone. The content builder takes a reference, so there is nothing to hand it.
    QtMainWindowController controller(std::weak_ptr<MacAppState>(), [&](MacAppState& s) -> QWidget* {
        return new MainContentView(s, clock);
    });
    controller.show();
    EXPECT_FALSE(controller.hasWindow());
}

TEST_F(ShellUiTest, PanelIsBuiltOnceNearTheTopOfTheScreenAndNeverTakesFocus) {
    createState();
    QtHUDController hud;
    // The panel is made by the first show, not by the controller's constructor.
    EXPECT_EQ(hud.panel(), nullptr);
    hud.show(*state);
    QWidget* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    // This flag keeps focus away while the panel is up, for example on a click;
    // WA_ShowWithoutActivating below covers the moment it appears.
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->width(), 400);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->y(), screen.top() + RecordingHUDPanel::kTopOffset);
    // QRect's centre rounds down: on a screen 800 wide starting at 0 it is 399, so the panel of
    // 400 has to start at 199.
    EXPECT_EQ(panel->x() + panel->width() / 2, screen.center().x());
    hud.hidePanel();
    EXPECT_FALSE(panel->isVisible());
    // Showing again after hiding must bring back the same widget.
    hud.show(*state);
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_TRUE(panel->isVisible());
}

// The live text's box is as tall as its text up to 100 px, and the window follows, once per text, and
// is drawn at its new size at once; a longer text scrolls inside it. Without a compositing manager
// the window is cut to the card's rounded shape.
TEST_F(ShellUiTest, ThePanelFollowsItsLiveTextUpToTheBoxsLimitAndTakesTheCardsShape) {
    createState();
    QtHUDController hud;
    hud.show(*state);
    // The cast is not checked at run time; it relies on the controller building this type of
    // panel.
    auto* panel = static_cast<RecordingHUDPanel*>(hud.panel());
    RecordingHUD* content = panel->content();
    settle();  // on screen, as it is from the recording's start
    EXPECT_FALSE(content->showsLiveText());
    // Both counters start after the panel has settled, so the events of its first showing are not
    // counted.
    EventCounter resizes(panel, QEvent::Resize);
    EventCounter paints(content, QEvent::Paint);
    // Starting at zero, this makes the first text prove that the box has a height at all; from
    // then on each text must be taller than the one before.
    int previous = 0;
    for (const char* text : {"Hello.", "So I wanted to follow up on the plan we talked about on Monday morning.",
                             "So I wanted to follow up on the plan we talked about on Monday morning, and "
                             "then the budget, the hiring, the office move and everything else that came "
                             "up in the meeting, one item after the other, until the end."}) {
        resizes.count = 0;
        paints.count = 0;
        // Setting the text only schedules a refresh; the advance by one frame below carries it
        // out. The paint is checked before settle, because settle would also let a late paint
        // through.
        state->streamingText = std::string(text);
        main.advanceBy(MacAppStateBridge::kTextFrame);
        // Drawn at its new size in the same turn, before the event loop takes anything else.
        EXPECT_GE(paints.count, 1) << text;
        settle();
        EXPECT_EQ(resizes.count, 1) << text;
        ASSERT_TRUE(content->showsLiveText());
        EXPECT_GT(content->liveTextHeight(), previous) << text;
        EXPECT_LE(content->liveTextHeight(), RecordingHUD::kLiveTextMaxHeight) << text;
        // The window has to end exactly as tall as its content, with no strip left over and
        // nothing cut off.
        EXPECT_EQ(panel->height(), content->height()) << text;
        previous = content->liveTextHeight();
    }
    // The last text is longer than the box can hold, so growth must have stopped exactly at the
    // limit.
    EXPECT_EQ(previous, RecordingHUD::kLiveTextMaxHeight);
    // Gone and back with a long text: the box comes at its full height at once.
    const std::string longest = state->streamingText.get();
    // The long text was copied above because this clears the field it came from.
    state->streamingText = std::string();
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    EXPECT_FALSE(content->showsLiveText());
    resizes.count = 0;
    state->streamingText = longest;
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    // A single resize means no step through an intermediate height on the way to the full box.
    EXPECT_EQ(resizes.count, 1);
    EXPECT_EQ(content->liveTextHeight(), RecordingHUD::kLiveTextMaxHeight);

    // Offscreen there is no compositing manager.
    EXPECT_FALSE(panel->isComposited());
    const QRect card = panel->rect();
    const QRegion shape = panel->mask();
    EXPECT_FALSE(shape.contains(card.topLeft()));
    EXPECT_FALSE(shape.contains(card.bottomRight()));
    EXPECT_TRUE(shape.contains(card.center()));
    // The middle of the left edge stays inside the shape, so the cut takes the corners and not a
    // whole margin.
    EXPECT_TRUE(shape.contains(QPoint(card.left(), card.center().y())));
    panel->setComposited(true);
    // An empty mask is Qt's way of saying the window is not cut. With compositing, transparent
    // pixels can form the rounded corners.
    EXPECT_TRUE(panel->mask().isEmpty());
}

TEST_F(ShellUiTest, TheClipListBuildsOnlyTheCardsThatComeIntoView) {
    createState();
    std::vector<TranscriptionEntry> history;
    for (int n = 0; n < 1000; ++n) {
        TranscriptionEntry entry;
        entry.id = Uuid::random();
        entry.formattedText = "Clip " + std::to_string(n);
        entry.rawText = entry.formattedText;
        entry.formatId = "text";
        history.push_back(entry);
    }
    // Set before the view is built, so the list starts out with the full thousand entries.
    state->history = history;
    MainContentView content(*state, clock);
    // The height limits how many cards fit into view, and with it the first count.
    content.resize(640, 700);
    content.show();
    settle();
    const int first = content.clips()->builtCards();
    // A loose bound, since the exact number depends on how tall the cards turn out with the fonts
    // at hand.
    EXPECT_LT(first, 100);
    QScrollBar* bar = content.scrollArea()->verticalScrollBar();
    // Jumping straight to the end passes over the cards in between. The total must grow for the
    // newly visible ones and still stay below 1000.
    bar->setValue(bar->maximum());
    settle();
    EXPECT_GT(content.clips()->builtCards(), first);
    EXPECT_LT(content.clips()->builtCards(), 1000);
}

TEST_F(ShellUiTest, TheRecordButtonStopsARecordingAfterTheSignInIsLost) {
    createReadyState();
    MainContentView content(*state, clock);
    RecordButton* button = content.recordArea()->recordButton();
    button->click();
    EXPECT_TRUE(state->isRecording.get());
    signOut();
    // Stopping must not go through the sign-in check, or a running recording could not be ended
    // from here.
    button->click();
    EXPECT_FALSE(state->isRecording.get());
    // The flag alone could be cleared without ending anything; the pipeline's last call shows that
    // it was told to stop.
    EXPECT_EQ(pipeline->calls.back(), "stop");
    // Starting again needs the sign-in.
    button->click();
    EXPECT_FALSE(state->isRecording.get());
    EXPECT_TRUE(state->showSignIn.get());
}

TEST_F(ShellUiTest, TrayIconFollowsTheRecordingFlag) {
    createReadyState();
    int quits = 0;
    QtStatusItemController tray([&] { ++quits; });
    tray.install(state);
    // The symbol is a C string, so STREQ compares the characters and not the pointers. There is no
    // settle in between: the icon has changed by the time the recording call returns.
    EXPECT_STREQ(tray.currentSymbol(), "waveform.circle");
    state->startRecording("hotkey-toggle");
    EXPECT_STREQ(tray.currentSymbol(), "waveform.circle.fill");
    state->stopRecording("hotkey-toggle");
    EXPECT_STREQ(tray.currentSymbol(), "waveform.circle");
    const QList<QAction*> entries = tray.menu().actions();
    // An assertion rather than an expectation, because the lines below index the list.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), "Open Parlendo");
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->text(), "&Quit Parlendo");  // shown as "Quit Parlendo", q picks it
    int toggles = 0;
    // Set after install, so the menu entry has to look up the callback when it is triggered. The
    // quit entry runs the one given to the constructor.
    tray.setOnToggleMainWindow([&] { ++toggles; });
    entries[0]->trigger();
    entries[2]->trigger();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellUiTest, TheHintAndTheTrayNameTheHotkeyInUseOrWhyThereIsNone) {
    createReadyState();
    MainContentView content(*state, clock);
    QtStatusItemController tray([] {});
    tray.install(state);
    const auto hintShows = [&](const QString& text) {
        // The labels are refreshed on a later turn of the event loop, so they are read after it
        // has run.
        settle();
        for (const QLabel* label : content.findChildren<QLabel*>()) {
            // Compares the whole text, so "Alt + Space" is not found within "Ctrl + Alt + Space".
            // The check that the old hint is gone depends on this.
            if (label->text() == text) return true;
        }
        return false;
    };
    EXPECT_TRUE(hintShows("Alt + Space"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Parlendo (Alt + Space)");

    state->hotkey = HotkeyStatus{std::string("Ctrl + Alt + Space"), {}};
    EXPECT_TRUE(hintShows("Ctrl + Alt + Space"));
    EXPECT_FALSE(hintShows("Alt + Space"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Parlendo (Ctrl + Alt + Space)");

    // Without a combination in use, the hint names the ones held by others, while the tooltip just
    // says there is none.
    state->hotkey = HotkeyStatus{std::nullopt, {"Alt + Space", "Ctrl + Alt + Space"}};
    EXPECT_TRUE(hintShows("No hotkey: another program holds Alt + Space and Ctrl + Alt + Space"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Parlendo (no hotkey)");
}

TEST_F(ShellUiTest, TheViewsFollowTheChangesOfOneTurnOnceAfterThemAndTheTextsAloneOnceAFrame) {
    createReadyState();
    MacAppStateBridge bridge(*state);
    std::vector<std::string> seen;
    QObject::connect(&bridge, &MacAppStateBridge::dictationChanged, [&] {
        // Reads the fields when the signal arrives, so an entry shows what a view would have
        // drawn: live text, formatted text and status, in that order.
        seen.push_back(state->streamingText.get() + "|" + state->formattedText.get() + "|" +
                       state->status.get().text);
    });
    const auto frame = MacAppStateBridge::kTextFrame;
    state->formattedText = std::string("Hello there.");
    state->status = MacAppState::RecordingStatus::done("Hello there.");
    // Assigning a field must not notify at once, or a view would see the new text beside the old
    // status.
    EXPECT_TRUE(seen.empty());
    settle();
    // Two changes give one entry. The live text is still empty, hence the leading bar.
    EXPECT_EQ(seen, (std::vector<std::string>{"|Hello there.|Hello there."}));

    // Texts alone: once, a frame after the first of them.
    seen.clear();
    state->streamingText = std::string("so I");
    settle();
    // Stops one millisecond short of the frame. The text set next must not restart the wait: the
    // single millisecond further down completes the frame counted from the first text, and the
    // entry carries the newer text.
    main.advanceBy(frame - std::chrono::milliseconds(1));
    state->streamingText = std::string("so I wanted");
    settle();
    EXPECT_TRUE(seen.empty());
    main.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"so I wanted|Hello there.|Hello there."}));

    // A completion within the frame: one refresh on the next turn, with every text, and none after.
    seen.clear();
    state->streamingText = std::string("so I wanted to");
    settle();
    state->formattedText = std::string("So I wanted to.");
    // A status change does not wait for the frame, so it takes the pending text along on the next
    // turn. Advancing a full frame afterwards shows that the text's own refresh does not follow as
    // a second one.
    state->status = MacAppState::RecordingStatus::done("So I wanted to.");
    settle();
    main.advanceBy(frame);
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"so I wanted to|So I wanted to.|So I wanted to."}));

    // Gone before its frame: nothing is left behind to run.
    seen.clear();
    {
        // Destroyed with its refresh still waiting. Running that refresh later would touch a dead
        // object.
        MacAppStateBridge gone(*state);
        state->streamingText = std::string("more");
    }
    main.advanceBy(frame);
    // The one entry comes from the outer bridge, which saw the same change; nothing is connected
    // to the inner one.
    EXPECT_EQ(seen, (std::vector<std::string>{"more|So I wanted to.|So I wanted to."}));
}

TEST_F(ShellUiTest, TheViewsAreNotRefreshedForATextSetAgainUnchanged) {
    createReadyState();
    state->streamingText = std::string("raw words");
    state->targetAppName = std::string("Editor");
    // Built after the two fields are set, so their values are its starting point and setting them
    // again is no change.
    MacAppStateBridge bridge(*state);
    int refreshes = 0;
    QObject::connect(&bridge, &MacAppStateBridge::dictationChanged, [&] { ++refreshes; });
    // The pipeline's final report repeats the raw text, the start of its polish the status; a
    // delivery names the same target again.
    const std::vector<std::pair<std::function<void()>, int>> steps{
        {[&] { state->streamingText = std::string("raw words"); }, 0},
        {[&] { state->status = MacAppState::RecordingStatus::processing(); }, 1},
        {[&] { state->status = MacAppState::RecordingStatus::processing(); }, 0},
        {[&] { state->targetAppName = std::string("Editor"); }, 0},
        {[&] { state->formattedText = state->formattedText.get(); }, 0},
        {[&] { state->streamingText = std::string("raw words again"); }, 1},
        {[&] { state->streamingText = std::string("raw words"); }, 1},
        {[&] { state->streamingText = std::string("raw words"); }, 0},
        {[&] { state->targetAppName = std::string("Mail"); }, 1},
        {[&] { state->formattedText = std::string("Raw words."); }, 1},
        {[&] { state->formattedText = std::string(); }, 1},
    };
    // The steps build on one another: "raw words" counts as unchanged at first, but as a change
    // once "raw words again" has been set in between.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        refreshes = 0;
        steps[i].first();
        settle();
        // After settle and a whole frame, both kinds of refresh have had their chance, so a
        // missing one gives 0 and a doubled one 2.
        main.advanceBy(MacAppStateBridge::kTextFrame);
        EXPECT_EQ(refreshes, steps[i].second);
    }
}

TEST_F(ShellUiTest, TheWaveformTicksOnlyWhileShownAndActive) {
    WaveformWidget waveform(80);
    waveform.setActive(true);
    // Active but not yet shown, so there is nothing to animate for.
    EXPECT_FALSE(waveform.isAnimating());
    waveform.show();
    EXPECT_TRUE(waveform.isAnimating());
    waveform.setActive(false);
    EXPECT_FALSE(waveform.isAnimating());
    // Made active again so that hiding alone has to stop the ticking.
    waveform.setActive(true);
    waveform.hide();
    EXPECT_FALSE(waveform.isAnimating());
}

TEST_F(ShellUiTest, TheWaveformRedrawsWhatChangedAndKeepsItsFrameForOtherRepaints) {
    WaveformWidget waveform(80);
    waveform.resize(300, 80);
    // grab draws a widget that has not been shown, and a hidden waveform does not tick, so
    // differences between the images come from the calls made here and not from passing time.
    const QImage quiet = waveform.grab().toImage();
    // A repaint asked for by the widgets around it shows the same frame.
    EXPECT_EQ(waveform.grab().toImage(), quiet);
    waveform.setLevel(0.8f);
    const QImage loud = waveform.grab().toImage();
    EXPECT_NE(loud, quiet);
    // Becoming active must alter the picture by itself, without waiting for a tick.
    waveform.setActive(true);
    EXPECT_NE(waveform.grab().toImage(), loud);
}

TEST_F(ShellUiTest, EverySymbolTheViewsNameHasAPicture) {
    for (const char* name : {"waveform", "waveform.circle", "waveform.circle.fill", "gear", "mic.fill", "stop.fill",
                             "chevron.down", "doc.on.doc", "doc.on.clipboard", "trash", "magnifyingglass", "xmark",
                             "bubble.left", "envelope", "note.text", "doc.text", "at", "sparkles"}) {
        EXPECT_TRUE(symbols::isKnown(name)) << name;
        // Drawn across most of its box, so that it reads at the small sizes the buttons use,
        // not as a smudge in the middle.
        const QImage image = symbols::pixmap(name, Qt::black, 12).toImage();
        // Starts as a null rectangle. Uniting it with the first pixel gives just that pixel, and
        // later ones stretch it to the bounds of the ink. The alpha limit leaves out faint
        // antialiased edges.
        QRect inked;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 96) inked |= QRect(x, y, 1, 1);
        }
        // The longer side decides, so a narrow but tall symbol passes. Ink from column 2 to column
        // 9 is 8 wide and just enough; a blank picture measures 0 and fails.
        EXPECT_GE(std::max(inked.width(), inked.height()), 8) << name;  // two thirds of 12
    }
}

}  // namespace
}  // namespace parlendo
