// Draws every state of the main window, its sign-in sheet and the recording panel offscreen and writes each to a
// PNG in the folder given, for a person to look at. Run by tools/snapshots.sh.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

#include "app/MacAppState.h"
#include "diagnostics/PipelineLog.h"
#include "pipeline/HybridTranscriptionError.h"
#include "pipeline/PipelineError.h"
#include "platform/AppInfo.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeFrontAppProvider.h"
#include "platform/fake/FakeKeyboardFocus.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/linux/PlistUserDefaults.h"
#include "shell/QtHUDController.h"
#include "shell/QtMainWindowController.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/FakeAuthClient.h"
#include "storage/SharedStorage.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "views/AccountSheetView.h"
#include "views/ClipCard.h"
#include "views/ClipListView.h"
#include "views/ClipTimelineSection.h"
#include "views/ConfettiView.h"
#include "views/MacAppStateBridge.h"
#include "views/MainContentView.h"
#include "views/ManualAnimationDriver.h"
#include "views/RecordButton.h"
#include "views/RecordHeroSection.h"
#include "views/StructureMenuButton.h"
#include "views/SignInSheetView.h"
#include "views/SignedOutPanelView.h"

using namespace parlendo;
using Status = MacAppState::RecordingStatus;

namespace {

// Entry n is dated 90 seconds times n before now, so a higher number is an older clip: clip(3,
// now) is 270 seconds old. A number divisible by three gives a long e-mail, the others one short
// line, which is why clip(1) and clip(3) are often shown together. The id is random on each call,
// so two calls with the same n make two different clips; keep the entry if its id is needed later.
TranscriptionEntry clip(int n, const Date& now) {
    TranscriptionEntry entry;
    entry.id = Uuid::random();
    entry.rawText = "so this is dictation number " + std::to_string(n) + " about the quarterly plan";
    entry.formattedText = n % 3 == 0 ? "Dear team, here is dictation " + std::to_string(n) +
                                           ". The quarterly plan is ready for review; please send comments by "
                                           "Friday so we can close it out before the holidays. Thanks!"
                                     : "Dictation " + std::to_string(n) + " about the quarterly plan.";
    entry.formatId = n % 3 == 0 ? "email" : "text";
    entry.timestamp = Date{now.secondsSinceReference - 90.0 * n};
    return entry;
}

// Texts from outside: a gateway's error page and an unbreakable token.
constexpr const char* kGatewayPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>"
    "<font color=red size=6>upstream</font></body></html>";
// Has no space or hyphen, so a view can wrap it only by breaking inside the word.
constexpr const char* kToken =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a089f86d081884c7d659a2feaa0c5";

// Layouts settle one level per pass of the event loop.
void settle() {
    // The number of passes is fixed because processEvents() does not tell whether the layout is
    // final. Only Qt's events run here; work queued on the ManualMainExecutor stays where it is,
    // which lets a picture catch a step still in progress.
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// Every picture shows where its animations end. The driver is main()'s: Qt needs it gone before
// the application is.
ManualAnimationDriver* installedAnimations = nullptr;
// Dereferences without a check, so main() has to set the pointer before the first save().
ManualAnimationDriver& animations() { return *installedAnimations; }

// Ends the running animations, lets the layout follow, then paints the widget to folder/name.png.
// A picture that cannot be written is reported on stderr and the run goes on with the next. Using
// the same name twice overwrites the earlier picture.
void save(QWidget* widget, const QString& folder, const char* name) {
    // Comes before settle(), so that sizes changed by the last animation step are laid out before
    // the picture is taken.
    animations().advanceBy(1000);
    settle();
    const QString file = folder + "/" + name + ".png";
    // grab() paints the widget and its children, not other windows, so the sign-in sheet is
    // missing from a picture of the main window and needs a call of its own.
    if (!widget->grab().save(file)) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

// Sends key presses instead of calling setText(), because a line edit reports textEdited only for
// input that comes as if from a user. The events go straight to the field, so it needs no focus.
// Text is added at the cursor and replaces nothing already there.
void type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        // Key code 0 is enough for a line edit, which inserts the event's text. One QChar is one
        // UTF-16 unit, which covers the plain ASCII typed here.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// The sign-in sheet asks for an account refresh after a sign-in; nothing is drawn of it.
class NoRefresh final : public AccountBootstrapRefresher {
  public:
    void refreshBootstrapIfSignedIn(std::string) override {}
    // Completes before returning, so a caller that waits for the refresh can go on at once.
    void refreshBootstrapNow(std::string, Completion done) override { done(nullptr); }
};

}  // namespace

// Plays one long scenario in which each picture starts from the state the last one left, so moving
// or removing a block can change the pictures after it. The locals are destroyed in reverse order:
// the window and the sheets go before the state, storage and clients they were built from.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed first. It is installed before any view
    // exists and stored in installedAnimations for save().
    ManualAnimationDriver animationDriver;
    animationDriver.install();
    installedAnimations = &animationDriver;
    const QString folder = argc > 1 ? argv[1] : "snapshots";
    // Creates missing parent folders too and accepts a folder that exists; saving a picture would
    // not create it.
    QDir().mkpath(folder);

    TemporaryDirectory dir;
    FakeClock clock;
    PlistUserDefaults defaults(dir / "config" / "com.tessaro.parlendo.plist", clock);
    NotificationCenter notifications;
    PipelineLog log(defaults, clock, dir / "support", std::string("com.tessaro.parlendo"));
    SharedStorage storage(defaults, dir / "support", notifications, clock, log);
    // Hides the function's own name from here on. Callbacks queued on it run when this code calls
    // runPending(), pumpUntil() or advanceBy(), so the script decides when an answer arrives.
    ManualMainExecutor main;
    // A publishable key, so that the sheet shows its loading row until the fake's environment is set.
    AppInfo appInfo(PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"},
                                       {"ClerkPublishableKey", "pk_test_c25hcHNob3RzLnRlc3Qk"}});
    auto frontApps = std::make_shared<FakeFrontAppProvider>();
    frontApps->setFrontmost(RunningApplication{"org.gnome.TextEditor", "Text Editor"});
    auto hud = std::make_unique<QtHUDController>();
    // Taken before the controller is moved into the state below, since hud is empty afterwards. It
    // does not own the controller and is used only to reach the panel for pictures.
    QtHUDController* panel = hud.get();
    auto state = MacAppState::create({main, storage, log, notifications, clock, appInfo,
                                      std::make_shared<FakeClipboard>(), std::make_shared<FakeKeySynthesizer>(),
                                      std::make_shared<FakeAccessibilityTrust>(), frontApps,
                                      std::make_shared<FakeKeyboardFocus>(), std::move(hud),
                                      nullptr});
    // Runs what creating the state may have queued, so that the window is built on a state at
    // rest.
    main.runPending();

    FakeAuthClient client(main);
    NoRefresh refresher;
    TaskRunner runner;
    auto gate = std::make_shared<AppAuthenticationGate>(client, appInfo, storage, refresher, runner, main);
    // Captures the services by reference, so they must outlive every sheet made here; they are
    // declared before the window for that reason. The sheet is returned without a parent, and
    // whoever calls this takes it over.
    auto makeSignInSheet = [&](std::function<void()> close) -> QWidget* {
        return new SignInSheetView(std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{{client, appInfo, storage, refresher, runner, main, clock}, notifications, *gate},
            std::move(close)));
    };
    QtMainWindowController window(state, [&](MacAppState& s) -> QWidget* {
        return new MainContentView(s, clock, makeSignInSheet);
    });
    window.show();
    QWidget* root = window.window();
    // Finds the view that the factory lambda above created somewhere below the root. The pointer
    // is used up to the end, so the window must keep the same content view.
    auto* content = root->findChild<MainContentView*>();
    // Nobody signed in: the sign-in sheet, a dialog of its own, through its e-mail code steps.
    auto sheet = [&] { return dynamic_cast<SignInSheetView*>(content->signInSheet()); };
    save(root, folder, "main-with-sheet-behind");
    // sheet() asks the content view anew each time, because the sheet closes itself after the
    // sign-in and a later one is another object. It may be used only while a sheet is open.
    save(sheet(), folder, "signin-loading");
    // Both flags of each provider are set, and the e-mail address is enabled as a first factor;
    // with one of them off, that way of signing in would not be offered.
    client.setEnvironment(AuthEnvironment{
        .socialProviders = {{.strategy = "oauth_apple", .enabled = true, .authenticatable = true, .name = "Apple"},
                            {.strategy = "oauth_google", .enabled = true, .authenticatable = true, .name = "Google"}},
        .attributes = {{"email_address", {.enabled = true, .usedForFirstFactor = true}}}});
    // The environment arrived: what the client's change signal would tell the sheet.
    client.setUser(std::nullopt);
    main.runPending();
    save(sheet(), folder, "signin-loaded");
    // Belongs to the sheet open now and is used through the code steps; it must not be used once
    // the sheet has closed.
    auto* signedOut = sheet()->accountSheet()->signedOutPanel();
    type(signedOut->emailField(), "ada@parlendo.test");
    save(sheet(), folder, "signin-address-typed");
    // The executor is not pumped between this click and the next two pictures, so the answer
    // cannot arrive and the step is seen at work.
    signedOut->primaryButton()->click();
    save(sheet(), folder, "signin-working");
    save(sheet()->accountSheet(), folder, "signin-working-whole");
    // The button is enabled again when the step is over. settle() runs inside the condition so
    // that Qt's events are handled between the executor's turns as well.
    main.pumpUntil([&] { settle(); return signedOut->primaryButton()->isEnabled(); });
    save(sheet(), folder, "signin-code-pending");
    save(sheet()->accountSheet(), folder, "signin-code-pending-whole");
    // Has to be set before the click that makes the call. It covers one call, so the second
    // failure below is set up again.
    client.failNext("attemptEmailVerification", "Incorrect code");
    type(signedOut->codeField(), "123456");
    signedOut->primaryButton()->click();
    main.pumpUntil([&] { settle(); return signedOut->primaryButton()->isEnabled(); });
    save(sheet(), folder, "signin-error");
    save(sheet()->accountSheet(), folder, "signin-error-whole");
    // A message from outside holding a long token and markup.
    client.failNext("attemptEmailVerification", std::string(kGatewayPage) + " " + kToken);
    // The code typed for the first attempt is not typed again; only the error text differs this
    // time.
    signedOut->primaryButton()->click();
    main.pumpUntil([&] { settle(); return signedOut->primaryButton()->isEnabled(); });
    save(sheet(), folder, "signin-error-outside-text");

    // Signed in: the sheet closes itself; opened again it shows the account card.
    client.setUser(AuthUser{.id = "user_1", .firstName = "Ada", .lastName = "Lovelace",
                            .primaryEmailAddress = "ada@parlendo.test"});
    storage.saveAuthState(true, std::string("user_1"));  // as the gate stores the client's user
    main.runPending();
    settle();
    // Printed for the person at the terminal to read; a "no" does not stop the run.
    std::printf("sheet closed itself after the sign-in: %s\n", content->signInSheet() ? "no" : "yes");
    // Opens a new sheet through the state's flag. As the client has a user by now, it shows the
    // account and not the sign-in steps.
    state->showSignIn = true;
    save(sheet(), folder, "signin-account-card");
    // Set before the click, so that the sign-out hangs while its picture is taken. releaseHeld()
    // then lets it finish, and the loop below waits for the sheet to go.
    client.holdNext("signOut");
    sheet()->accountSheet()->signOutButton()->click();
    save(sheet(), folder, "signin-account-signing-out");
    client.releaseHeld();
    main.pumpUntil([&] { settle(); return content->signInSheet() == nullptr; });
    // The flag was raised by hand above and is lowered by hand, so the main window is drawn with
    // no sheet asked for.
    state->showSignIn = false;
    save(root, folder, "main-idle-signed-out");

    // Signs in again through the stored state alone; the client's user is not set. runPending()
    // lets the change reach the window before the picture.
    storage.saveAuthState(true, std::string("user_1"));
    main.runPending();
    save(root, folder, "main-idle");

    state->startRecording("main-window");
    // Level and text are set by hand in place of a microphone and a transcription service.
    state->audioLevel = 0.6f;
    state->streamingText = std::string("so I wanted to follow up on the plan");
    // Live text reaches the views a text frame later, so without this step the picture would miss
    // the text just set.
    main.advanceBy(MacAppStateBridge::kTextFrame);
    save(root, folder, "main-recording");
    save(panel->panel(), folder, "panel-recording");
    // A live text with one long word, at the window's narrowest: the word breaks within the box.
    state->streamingText = "so the token is " + std::string(kToken) + " and then";
    main.advanceBy(MacAppStateBridge::kTextFrame);
    // Kept so that the window returns to the same size after the narrow pictures.
    const QSize recordingSize = root->size();
    root->resize(root->minimumSize());
    save(root, folder, "main-recording-long-word");
    save(panel->panel(), folder, "panel-recording-long-word");
    root->resize(recordingSize);

    // Nothing pumps the executor before the pictures, so work queued by this call waits and the
    // processing state stays on view.
    state->stopRecording("main-window");
    save(root, folder, "main-processing");
    save(panel->panel(), folder, "panel-processing");

    // From here on the outcome of a workflow is written into the state field by field. The
    // executor is not pumped again until the unreachable sign-in near the end; settle() inside
    // save() is enough for the views to follow these fields.
    state->formattedText = std::string("I wanted to follow up on the plan.");
    state->status = Status::done("I wanted to follow up on the plan.");
    state->lastDeliveryAction = WorkflowDeliveryAction::paste;
    state->history = std::vector<TranscriptionEntry>{clip(1, clock.now()), clip(3, clock.now())};
    save(root, folder, "main-done");
    // The id is random, so it is read back from the stored entry; calling clip(1, ...) again would
    // give an id that no card has.
    state->expandedClipId = state->history.get()[0].id;
    save(root, folder, "main-done-expanded");
    // Clips that look like markup or hold one long word show as typed, within the window's width.
    TranscriptionEntry markup = clip(4, clock.now());
    markup.formattedText = "<b>bold</b><font color=red size=6>big</font> and the rest";
    TranscriptionEntry token = clip(5, clock.now());
    // Ninety letters without a break, wider than a line at the window's least width.
    token.formattedText = "The token is " + std::string(90, 'f') + " for now.";
    state->history = std::vector<TranscriptionEntry>{markup, token, clip(1, clock.now()), clip(3, clock.now())};
    state->expandedClipId = markup.id;
    save(root, folder, "main-markup-expanded");
    // Takes the place of the markup clip's id: the field holds one id, so one card at a time is
    // expanded.
    state->expandedClipId = token.id;
    root->resize(root->minimumSize());
    save(root, folder, "main-long-word-narrow");
    root->resize(640, 700);
    state->history = std::vector<TranscriptionEntry>{clip(1, clock.now()), clip(3, clock.now())};
    state->expandedClipId = std::nullopt;
    // Shows the paste set before the clip pictures; the history and window size changed since then
    // do not alter the delivery.
    save(panel->panel(), folder, "panel-done-pasted");
    state->lastDeliveryAction = WorkflowDeliveryAction::copyOnly;
    // Not set back, so the later pictures of the main window and the panel keep the e-mail
    // structure.
    state->currentStructure = Structure::email;
    save(panel->panel(), folder, "panel-done-copied");
    // The main window tells of the copy too; a letter keeps its paragraphs on its card.
    TranscriptionEntry letter = clip(6, clock.now());
    // Number 6 is divisible by three, so the entry is already an e-mail and only its text is
    // replaced.
    letter.formattedText = "Hello,\n\nRecently the report.\n\nBest regards,";
    state->history = std::vector<TranscriptionEntry>{letter, clip(1, clock.now())};
    save(root, folder, "main-done-copied");
    state->expandedClipId = letter.id;
    save(root, folder, "main-done-copied-expanded");
    state->expandedClipId = std::nullopt;

    // Clips of dictated length among short ones, at a roomy size and the window's least: each
    // collapsed card shows three lines, the third cut short with one ellipsis.
    std::string dictation;
    // The size is checked before each sentence, so the text ends with a whole one, a little past
    // the limit: after 59 sentences it has 4946 characters, so a 60th is added and it stops at
    // 5030.
    for (int sentence = 0; dictation.size() < 5000; ++sentence)
        dictation += "Sentence " + std::to_string(sentence) +
                     " of a long dictation goes on about the plan, the numbers and the client. ";
    TranscriptionEntry longClip = clip(7, clock.now());
    longClip.formattedText = dictation;
    TranscriptionEntry stops = clip(8, clock.now());
    // Four short lines, so here the line breaks and not the width bring the cut; the third line
    // ends in a full stop, where the ellipsis has to go.
    stops.formattedText = "Hello team,\nHere is the update.\nRead the report.\nThen tell me what you think.";
    TranscriptionEntry longWord = clip(9, clock.now());
    // The long word comes near the start so that it falls within the lines a collapsed card shows.
    longWord.formattedText = "The key is " + std::string(90, 'k') + " and " + dictation;
    TranscriptionEntry page = clip(10, clock.now());
    page.formattedText = std::string(kGatewayPage) + " " + kGatewayPage;
    state->history = std::vector<TranscriptionEntry>{longClip, stops, clip(1, clock.now()), longWord, page};
    QScrollBar* longBar = content->scrollArea()->verticalScrollBar();
    // The roomy size comes first, since the narrow pass shrinks the window and nothing in the loop
    // widens it.
    for (const bool narrow : {false, true}) {
        if (narrow) root->resize(root->minimumSize());
        longBar->setValue(longBar->maximum());
        // Cards that came into view by scrolling are built and laid out here, before the picture.
        settle();
        save(root, folder, narrow ? "main-long-clips-narrow" : "main-long-clips");
        longBar->setValue(0);
        settle();
    }
    // The narrow pass left the window at its minimum. This is also the size that roomy records
    // below and that the later narrow pictures return to.
    root->resize(640, 700);

    // The finished text and the live text are emptied so that nothing of the last dictation stands
    // beside the error.
    state->formattedText = std::string();
    state->streamingText = std::string();
    // Takes the text from the real error type, so the picture shows the wording a user would get.
    state->status = Status::error(HybridTranscriptionError::notAuthorized(std::string("Volume Control > Input Devices")).what());
    save(root, folder, "main-error");
    save(panel->panel(), folder, "panel-error");
    // Errors from outside at the window's narrowest: a gateway's page, a long token.
    const QSize roomy = root->size();
    root->resize(root->minimumSize());
    state->status = Status::error(kGatewayPage);
    save(root, folder, "main-error-html");
    save(panel->panel(), folder, "panel-error-html");
    state->status = Status::error(std::string("Invalid token ") + kToken);
    save(root, folder, "main-error-long-word");
    save(panel->panel(), folder, "panel-error-long-word");
    root->resize(roomy);

    // A failure whose recording was kept offers "Retry" in the panel and the main window, also at
    // the window's narrowest; at the next start the kept ones are offered with no failure above.
    const auto keptRecording = [&](double minutesAgo) {
        return KeptRecording{.id = Uuid::random(),
                             .createdAt = Date{clock.now().secondsSinceReference - 60.0 * minutesAgo},
                             .formatId = "text",
                             .sampleCount = 16000 * 42,
                             .error = "Could not connect to the server.",
                             .entryId = std::nullopt,
                             .readable = true};
    };
    const KeptRecording kept = keptRecording(0);
    state->keptRecordings = std::vector<KeptRecording>{kept};
    // Has to be the id of an entry in keptRecordings, which is why the list is set first and kept
    // is used for both.
    state->failedRecordingId = kept.id;
    state->status = Status::error(kept.error);
    save(root, folder, "main-error-kept");
    save(panel->panel(), folder, "panel-error-kept");
    state->status = Status::error(std::string("Invalid token ") + kToken);
    save(panel->panel(), folder, "panel-error-kept-long-word");
    state->status = Status::error(kept.error);
    root->resize(root->minimumSize());
    save(root, folder, "main-error-kept-narrow");
    root->resize(roomy);
    // Cleared before the list is replaced, so the kept recordings are offered without a failure
    // they belong to.
    state->failedRecordingId = std::nullopt;
    state->keptRecordings = std::vector<KeptRecording>{kept, keptRecording(5), keptRecording(30)};
    state->status = Status::idle();
    save(root, folder, "main-idle-kept");
    root->resize(root->minimumSize());
    save(root, folder, "main-idle-kept-narrow");
    root->resize(roomy);
    // One whose audio cannot be read is said and offered for discarding beside the others' Retry,
    // and alone offers only that.
    KeptRecording damaged = keptRecording(1);
    damaged.readable = false;
    state->keptRecordings = std::vector<KeptRecording>{damaged, keptRecording(5)};
    save(root, folder, "main-idle-kept-unreadable");
    root->resize(root->minimumSize());
    save(root, folder, "main-idle-kept-unreadable-narrow");
    root->resize(roomy);
    state->keptRecordings = std::vector<KeptRecording>{damaged};
    save(root, folder, "main-idle-unreadable-only");
    // Silence is said as such and offers nothing to send again.
    state->keptRecordings = std::vector<KeptRecording>{};
    // The list was emptied first, so that a Retry in these pictures could come only from the error
    // itself.
    state->status = Status::error(PipelineError::noSpeech().what());
    save(root, folder, "main-no-speech");
    save(panel->panel(), folder, "panel-no-speech");

    state->status = Status::idle();
    std::vector<TranscriptionEntry> many;
    // The oldest clip, number 1000, is 90000 seconds or 25 hours old, so the list reaches past one
    // day. 333 of the clips are long e-mails, which gives cards of different heights.
    for (int n = 1; n <= 1000; ++n) many.push_back(clip(n, clock.now()));
    QElapsedTimer opening;
    opening.start();
    state->history = many;
    // Part of the measured time: assigning the history alone would leave out the layout done in
    // the event loop.
    settle();
    std::printf("1000 clips: list rebuilt and laid out in %lld ms\n", static_cast<long long>(opening.elapsed()));
    // Index 2 is clip number 3, one of the long e-mails, so expanding it makes a visible
    // difference.
    state->expandedClipId = many[2].id;
    save(root, folder, "main-long-history");
    QScrollBar* bar = content->scrollArea()->verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    bar->setValue(bar->maximum());
    settle();
    // The range is read again because cards built during the first settle() can change the height
    // of the list and so move its end.
    bar->setValue(bar->maximum());
    settle();
    std::printf("1000 clips: two scrolls to the end in %lld ms\n", static_cast<long long>(scrolling.elapsed()));
    save(root, folder, "main-long-history-scrolled");
    // Compares the cards that exist with the clips in the history, to show how much of the list
    // was built.
    std::printf("cards built after one scroll to the end: %d of %zu\n", content->clips()->builtCards(), many.size());

    bar->setValue(0);
    content->clips()->searchToggle()->click();
    // No clip text contains this word, so the list is left empty. The toggle was clicked first to
    // open the field.
    content->clips()->searchField()->setText("zebra");
    save(root, folder, "main-search-no-match");

    // The keyboard's focus on each control, and a card expanded with Enter and its buttons.
    content->clips()->searchToggle()->click();
    state->history = std::vector<TranscriptionEntry>{clip(1, clock.now()), clip(3, clock.now())};
    settle();
    // Offscreen no window manager activates the window, and a widget gets the keyboard's focus
    // only in an active one.
    QApplication::setActiveWindow(root);
    const auto focusAndSave = [&](QWidget* control, const QString& name) {
        // Gives the reason a Tab key press would, since a control may draw its focus differently
        // after a mouse click.
        control->setFocus(Qt::TabFocusReason);
        save(root, folder, qPrintable("focus-" + name));
    };
    focusAndSave(content->recordArea()->recordButton(), "record");
    focusAndSave(content->recordArea()->structureMenu(), "structure");
    focusAndSave(content->clips()->searchToggle(), "search-toggle");
    // The card belongs to the history set just above; changing the history before the last focus
    // picture could leave this pointer dangling.
    ClipCard* focusedCard = content->clips()->list()->cards()[0];
    focusAndSave(focusedCard, "card");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Expands the card through its own key handling instead of setting expandedClipId, so the
    // picture also shows that Enter works.
    QApplication::sendEvent(focusedCard, &enter);
    save(root, folder, "focus-card-expanded");
    // Hidden buttons are found as well and are skipped. The accessible name goes into the file
    // name, so two visible buttons with the same name would write to the same picture.
    for (QAbstractButton* button : focusedCard->findChildren<QAbstractButton*>())
        if (button->isVisible()) focusAndSave(button, "card-" + button->accessibleName().toLower());

    // The sign-in service unreachable as the sheet opened.
    FakeAuthClient offline(main);
    // Set before the sheet exists, so that its first request for the environment is the one that
    // fails.
    offline.failNext("refreshEnvironment", "Could not connect to the server.");
    // A gate is tied to one client, so the unreachable client needs its own.
    auto offlineGate = std::make_shared<AppAuthenticationGate>(offline, appInfo, storage, refresher, runner, main);
    SignInSheetView unreachable(std::make_unique<SignInSheet>(
        SignInSheet::Dependencies{{offline, appInfo, storage, refresher, runner, main, clock}, notifications,
                                  *offlineGate},
        [] {}));
    unreachable.show();
    // Once "try again" can be clicked the failed load has ended; a picture taken earlier could
    // still show the loading state.
    main.pumpUntil([&] { return unreachable.accountSheet()->signedOutPanel()->tryAgainButton()->isEnabled(); });
    save(&unreachable, folder, "signin-unreachable");
    unreachable.hide();

    // The confetti over the window's background, part of the way down.
    QWidget stage;
    stage.setStyleSheet("background: #FFF5F3;");
    stage.resize(400, 300);
    // The fixed seed gives the same pieces on every run, so pictures from two runs can be
    // compared. The stage is the parent and deletes the view.
    auto* confetti = new ConfettiView(main, clock, std::mt19937_64(5), &stage);
    // The stage has no layout, so the view has to be given its size by hand.
    confetti->resize(stage.size());
    stage.show();
    save(&stage, folder, "confetti-burst");
    // The view was given this clock, which stands still by itself; without the step both pictures
    // would show the same moment.
    clock.advance(0.4);
    save(&stage, folder, "confetti-falling");
    return 0;
}
