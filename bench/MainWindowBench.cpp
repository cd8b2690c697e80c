// The main window over a history of 1000 clips of dictated length, drawn offscreen: the time from a new
// application state reading the history file to the window shown and painted, and the time to scroll the
// window from the top to the end of the list a page at a time, painting every page (also over
// 10,000 clips, as an older history file may hold); one keystroke in the search field (over both); the whole
// window drawn again; and one frame of the recording waveform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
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
#include "support/Text.h"
#include "views/ClipTimelineSection.h"
#include "views/EventLoopChoice.h"
#include "views/MainContentView.h"
#include "views/WaveformWidget.h"

namespace parlendo {
namespace {

constexpr int kClips = 1000;

void settle() {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// Dictated clips as they come: lengths log-normal (a median of about 220 characters, a mean of about
// 400, none over 6,000), raw text as spoken and formatted text in sentences, the longer ones in
// paragraphs. One clip in eight mentions kSearchedWord, which the vocabulary lacks.
class ClipWriter {
  public:
    static constexpr const char* kSearchedWord = "quarterly";
    static constexpr std::size_t kLongest = 6000;

    TranscriptionEntry next(int n, const Clock& clock) {
        const std::size_t length = std::min<std::size_t>(
            kLongest, std::max<std::size_t>(12, static_cast<std::size_t>(lengths_(random_))));
        const bool mentions = n % 8 == 0;
        std::string raw;
        std::string formatted;
        int inSentence = 0;
        int sentenceLength = sentenceLength_(random_);
        int sentencesInParagraph = 0;
        while (formatted.size() < length) {
            std::string word = kVocabulary[vocabulary_(random_)];
            if (mentions && raw.empty()) word = kSearchedWord;
            if (!raw.empty()) raw += ' ';
            raw += word;
            if (inSentence == 0) {
                if (!formatted.empty()) formatted += ++sentencesInParagraph % 4 == 0 ? "\n\n" : " ";
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            } else {
                formatted += inSentence % 7 == 0 ? ", " : " ";
            }
            formatted += word;
            if (++inSentence == sentenceLength) {
                formatted += '.';
                inSentence = 0;
                sentenceLength = sentenceLength_(random_);
            }
        }
        if (inSentence != 0) formatted += '.';
        TranscriptionEntry entry;
        entry.id = Uuid::random();
        entry.rawText = std::move(raw);
        entry.formattedText = std::move(formatted);
        entry.formatId = n % 3 == 0 ? "email" : "text";
        entry.timestamp = Date{clock.now().secondsSinceReference - 90.0 * n};
        return entry;
    }

  private:
    // Mostly ASCII, as dictated English is, with the typographic apostrophe and an accent that a
    // formatted text may hold.
    static constexpr std::array<const char*, 50> kVocabulary{
        "the",     "plan",   "team",     "review",     "send",     "notes",  "meeting", "budget", "we",
        "will",    "should", "next",     "week",       "about",    "client", "project", "and",    "a",
        "to",      "of",     "please",   "update",     "draft",    "report", "is",      "it",     "that",
        "for",     "on",     "with",     "call",       "tomorrow", "design", "numbers", "before", "after",
        "morning", "friday", "shared",   "document",   "i",        "think",  "maybe",   "really", "good",
        "thanks",  "time",   "question", "don\u2019t", "caf\u00e9"};
    std::mt19937 random_{20240611};
    // exp(mu) is the median; exp(mu + sigma^2 / 2) the mean.
    std::lognormal_distribution<double> lengths_{std::log(220.0), std::sqrt(2 * std::log(400.0 / 220.0))};
    std::uniform_int_distribution<int> sentenceLength_{6, 20};
    std::uniform_int_distribution<std::size_t> vocabulary_{0, kVocabulary.size() - 1};
};

// A profile whose history file holds kClips clips, newest first, built once for the program, and
// the longer history that an older file may hold, whose first kClips clips are the file's.
struct Profile {
    std::filesystem::path folder = makeTemporaryFolder("parlendo-bench-window");
    SystemClock clock;
    PlistUserDefaults defaults{folder / "defaults.plist", clock};
    NotificationCenter notifications;
    PipelineLog log{defaults, clock, folder / "support", std::string("com.tessaro.parlendo")};
    SharedStorage storage{defaults, folder / "support", notifications, clock, log};
    AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}}};
    std::vector<TranscriptionEntry> clips;

    Profile() {
        ClipWriter writer;
        for (int n = 1; n <= 10 * kClips; ++n) clips.push_back(writer.next(n, clock));
        for (int n = kClips; n >= 1; --n) storage.addHistoryEntry(clips[n - 1]);
        storage.saveAuthState(true, std::string("user_1"));
    }
    // The mean length in characters of the formatted texts of the first count clips.
    double meanClipChars(int count) const {
        double characters = 0;
        for (int n = 0; n < count; ++n)
            characters += static_cast<double>(text::graphemeCount(clips[n].formattedText));
        return characters / count;
    }
    ~Profile() { std::filesystem::remove_all(folder); }
};

// Made at the first use, and removed with its folder by main() once the benchmarks have run.
std::unique_ptr<Profile>& sharedProfile() {
    static std::unique_ptr<Profile> shared;
    return shared;
}

Profile& profile() {
    if (!sharedProfile()) sharedProfile() = std::make_unique<Profile>();
    return *sharedProfile();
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
            state->history = std::vector<TranscriptionEntry>(p.clips.begin(), p.clips.begin() + clips);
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
    state.counters["meanClipChars"] = profile().meanClipChars(kClips);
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
    state.counters["meanClipChars"] = profile().meanClipChars(static_cast<int>(state.range(0)));
}
BENCHMARK(scrollToTheEnd)
    ->Arg(kClips)
    ->Arg(10 * kClips)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One keystroke in the search field, the list filtered and the window painted: a word that some
// clips hold typed letter by letter, then taken back the same way.
void searchKeystroke(benchmark::State& state) {
    profile();
    Window window(static_cast<int>(state.range(0)));
    ClipTimelineSection& clips = *window.content().clips();
    clips.searchToggle()->click();
    settle();
    const QString word = ClipWriter::kSearchedWord;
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
    state.counters["meanClipChars"] = profile().meanClipChars(static_cast<int>(state.range(0)));
}
BENCHMARK(searchKeystroke)
    ->Arg(kClips)
    ->Arg(10 * kClips)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(90);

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

void removeProfile() {
    sharedProfile().reset();
}

}  // namespace parlendo

int main(int argc, char** argv) {
    // Drawn offscreen, so the figures need no display and are the program's own drawing, on the
    // program's own event loop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    parlendo::QtEventLoopChoice eventLoop;
    QApplication application(argc, argv);
    eventLoop.restore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parlendo::removeProfile();
    return 0;
}
