// The main window over a history of 1000 clips, drawn offscreen: the time from a new application
// state reading the history file to the window shown and painted, and the time to scroll the
// window from the top to the end of the list a page at a time, painting every page (also over
// 10,000 clips, as an older history file may hold); one keystroke in the search field; the whole
// window drawn again; and one frame of the recording waveform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "app/MacAppState.h"
#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeFrontAppProvider.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeKeyboardFocus.h"
#include "platform/linux/PlistUserDefaults.h"
#include "shell/QtHUDController.h"
#include "shell/QtMainWindowController.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/ManualMainExecutor.h"
#include "views/ClipTimelineSection.h"
#include "views/MainContentView.h"
#include "views/WaveformWidget.h"

namespace parlendo {
namespace {

constexpr int kClips = 1000;

void settle() {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// A profile whose history file holds kClips clips, newest first, built once for the program.
struct Profile {
    std::filesystem::path folder = makeTemporaryFolder("parlendo-bench-window");
    SystemClock clock;
    PlistUserDefaults defaults{folder / "defaults.plist", clock};
    NotificationCenter notifications;
    PipelineLog log{defaults, clock, folder / "support", std::string("com.tessaro.parlendo")};
    SharedStorage storage{defaults, folder / "support", notifications, clock, log};
    AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}}};

    Profile() {
        for (int n = kClips; n >= 1; --n) storage.addHistoryEntry(clip(n));
        storage.saveAuthState(true, std::string("user_1"));
    }
    TranscriptionEntry clip(int n) const {
        TranscriptionEntry entry;
        entry.id = Uuid::random();
        entry.rawText = "so this is dictation number " + std::to_string(n) + " about the quarterly plan";
        entry.formattedText = n % 3 == 0 ? "Dear team, here is dictation " + std::to_string(n) +
                                               ". The plan is ready for review; please send comments by Friday "
                                               "so we can close it out before the holidays. Thanks!"
                                         : "Dictation " + std::to_string(n) + " about the quarterly plan.";
        entry.formatId = n % 3 == 0 ? "email" : "text";
        entry.timestamp = Date{clock.now().secondsSinceReference - 90.0 * n};
        return entry;
    }
    ~Profile() { std::filesystem::remove_all(folder); }
};

Profile& profile() {
    static Profile* shared = new Profile;
    return *shared;
}

// The application state and the main window over the profile, as the program builds them.
struct Window {
    ManualMainExecutor main;
    std::shared_ptr<MacAppState> state;
    std::unique_ptr<QtMainWindowController> controller;

    // clips: more than the file holds stand for a history read from an older file, before the
    // limit on its length.
    explicit Window(int clips = kClips) {
        Profile& p = profile();
        state = MacAppState::create(
            {main, p.storage, p.log, p.notifications, p.clock, p.appInfo, std::make_shared<FakeClipboard>(),
             std::make_shared<FakeKeySynthesizer>(), std::make_shared<FakeAccessibilityTrust>(),
             std::make_shared<FakeFrontAppProvider>(), std::make_shared<FakeKeyboardFocus>(),
             std::make_unique<QtHUDController>(), nullptr});
        main.runPending();  // reads the history file
        if (clips > kClips) {
            std::vector<TranscriptionEntry> history;
            for (int n = 1; n <= clips; ++n) history.push_back(p.clip(n));
            state->history = history;
        }
        controller = std::make_unique<QtMainWindowController>(
            state, [&p](MacAppState& s) -> QWidget* { return new MainContentView(s, p.clock); });
        controller->show();
        settle();
    }
    MainContentView& content() const { return *controller->window()->findChild<MainContentView*>(); }
};

// Closing the window is not part of what is measured.
void closeUntimed(benchmark::State& state, Window& window) {
    state.PauseTiming();
    window.controller.reset();
    settle();
    state.ResumeTiming();
}

void openMainWindow(benchmark::State& state) {
    profile();
    int cards = 0;
    for (auto _ : state) {
        Window window;
        cards = window.content().clips()->builtCards();
        closeUntimed(state, window);
    }
    state.counters["clips"] = kClips;
    state.counters["cardsBuilt"] = cards;
}
BENCHMARK(openMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void scrollToTheEnd(benchmark::State& state) {
    profile();
    int pages = 0;
    int cards = 0;
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Window window(static_cast<int>(state.range(0)));
        QScrollBar* bar = window.content().scrollArea()->verticalScrollBar();
        state.ResumeTiming();
        pages = 0;
        // The end moves on as more cards are built near it; it is reached when a page adds none.
        while (bar->value() < bar->maximum()) {
            QElapsedTimer page;
            page.start();
            bar->setValue(bar->value() + bar->pageStep());
            settle();
            slowest = std::max(slowest, page.nsecsElapsed() / 1e6);
            ++pages;
        }
        cards = window.content().clips()->builtCards();
        closeUntimed(state, window);
    }
    state.counters["pages"] = pages;
    state.counters["slowestPageMs"] = slowest;
    state.counters["cardsBuilt"] = cards;
}
BENCHMARK(scrollToTheEnd)->Arg(kClips)->Arg(10 * kClips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One keystroke in the search field over 1000 clips, the list filtered and the window painted:
// a word typed letter by letter, then taken back the same way.
void searchKeystroke(benchmark::State& state) {
    profile();
    Window window;
    ClipTimelineSection& clips = *window.content().clips();
    clips.searchToggle()->click();
    settle();
    const QString word = "quarterly";
    std::vector<QString> queries;
    for (qsizetype n = 1; n <= word.size(); ++n) queries.push_back(word.left(n));
    for (qsizetype n = word.size() - 1; n >= 0; --n) queries.push_back(word.left(n));
    std::size_t next = 0;
    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer keystroke;
        keystroke.start();
        clips.searchField()->setText(queries[next]);
        settle();
        slowest = std::max(slowest, keystroke.nsecsElapsed() / 1e6);
        next = (next + 1) % queries.size();
    }
    state.counters["slowestKeystrokeMs"] = slowest;
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(90);

// The whole window drawn again, as a change of the record area's height makes it.
void repaintWindow(benchmark::State& state) {
    profile();
    Window window;
    QWidget* top = window.controller->window();
    for (auto _ : state) top->repaint();
}
BENCHMARK(repaintWindow)->Unit(benchmark::kMicrosecond);

// One frame of the recording waveform at the record area's size: the three lines, the glow and
// the softening, drawn twenty times a second while a dictation records. The argument is the level
// in hundredths: 0 is silence, where the waves swing least and the fewest rows move.
void waveformFrame(benchmark::State& state) {
    WaveformWidget waveform(80);
    waveform.resize(592, 80);
    waveform.setActive(true);
    const float level = static_cast<float>(state.range(0)) / 100;
    waveform.setLevel(level);
    QImage target(waveform.size(), QImage::Format_ARGB32_Premultiplied);
    // The widget keeps its last frame until the waves change, so each iteration moves the level
    // by a hundredth, which at silence draws the same waves.
    bool nudged = false;
    for (auto _ : state) {
        nudged = !nudged;
        waveform.setLevel(nudged ? level + 0.01f : level);
        target.fill(Qt::transparent);
        waveform.render(&target);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(waveformFrame)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// The softening alone, over the same frame.
void waveformSoftening(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(592 * 80, 0x80FF1493);
    GaussianBlur blur(WaveformWidget::kBlurRadius);
    for (auto _ : state) blur.apply(pixels.data(), 592, 80, 592);
    benchmark::DoNotOptimize(pixels.data());
}
BENCHMARK(waveformSoftening)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlendo

int main(int argc, char** argv) {
    // Drawn offscreen, so the figures need no display and are the program's own drawing.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
