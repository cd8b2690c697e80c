#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <future>
#include <vector>

#include "shell/SingleInstance.h"
#include "support/ManualMainExecutor.h"
#include "views/WidgetApplication.h"

// The hand-off socket between starts of the program, served by the Qt event loop of this test;
// the starts that hand over run on other threads.
namespace parlendo {
namespace {

const uid_t kUs = ::getuid();
const uid_t kOtherUser = kUs + 1;

bool pumpQtUntil(const std::function<bool()>& predicate) {
    QDeadlineTimer deadline(10'000);
    QTimer wake;
    wake.start(50);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

// A start's connection, made by hand so that the test decides what it sends and when.
class RawClient {
  public:
    explicit RawClient(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void send(const std::string& text) {
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Whether the listener has hung up.
    bool closedByListener() const {
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    }

  private:
    int fd_;
    bool connected_ = false;
};

class SingleInstanceUiTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    void listen(SingleInstance& instance) {
        ASSERT_TRUE(
            instance.listen(path_, [this](const InstanceRequest& request) { received_.push_back(request); }));
    }
    // A second start of user handing over request, on a thread of its own; whether it was taken.
    bool handOver(const InstanceRequest& request, uid_t user = kUs) {
        auto result =
            std::async(std::launch::async, [&] { return SingleInstance::handOver(path_, request, user); });
        EXPECT_TRUE(pumpQtUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    QApplication& app_ = widgetApplication("offscreen");
    QTemporaryDir folder_;
    const QString path_ = folder_.path() + "/parlendo.socket";
    ManualMainExecutor main_;
    std::vector<InstanceRequest> received_;
};

TEST_F(SingleInstanceUiTest, OnlyStartsOfTheSameUserHandOver) {
    const InstanceRequest callback{"parlendo://callback?rotating_token_nonce=n"};
    struct Case {
        uid_t listener;
        uid_t start;
        bool delivered;
    };
    for (const Case& c : {Case{kUs, kUs, true}, Case{kUs, kOtherUser, false}, Case{kOtherUser, kUs, false}}) {
        SCOPED_TRACE(testing::Message() << "listener " << c.listener << ", start " << c.start);
        received_.clear();
        SingleInstance instance(main_, c.listener);
        listen(instance);
        // A start checks the listener's user before it sends a thing; the listener drops a client
        // of another user unread (which that client may or may not see before its line is out).
        const bool taken = handOver(callback, c.start);
        EXPECT_TRUE(c.start == kUs || !taken);
        EXPECT_TRUE(!c.delivered || taken);
        EXPECT_EQ(received_, c.delivered ? std::vector{callback} : std::vector<InstanceRequest>{});
    }
}

TEST_F(SingleInstanceUiTest, ASecondListenerOfTheUserIsRefusedAndADeadOneReplaced) {
    {
        SingleInstance first(main_);
        listen(first);
        SingleInstance second(main_);
        EXPECT_FALSE(second.listen(path_, [](const InstanceRequest&) {}));
    }
    // A crashed instance's socket file stays behind.
    RawClient leftover(path_);
    EXPECT_FALSE(leftover.connected());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.toLocal8Bit().constData());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    SingleInstance next(main_);
    listen(next);
    EXPECT_TRUE(handOver(InstanceRequest{}));
    EXPECT_EQ(received_, std::vector{InstanceRequest{}});
}

TEST_F(SingleInstanceUiTest, AClientThatSendsNoLineInTimeIsDropped) {
    SingleInstance instance(main_);
    listen(instance);
    RawClient idle(path_);
    ASSERT_TRUE(idle.connected());
    idle.send("sho");
    // Accepted once its idle deadline is set.
    ASSERT_TRUE(pumpQtUntil([&] { return main_.pendingCount() == 1; }));
    main_.advanceBy(SingleInstance::kIdleLimit - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(idle.closedByListener());
    main_.advanceBy(std::chrono::milliseconds(1));
    EXPECT_TRUE(pumpQtUntil([&] { return idle.closedByListener(); }));
    EXPECT_TRUE(received_.empty());

    EXPECT_TRUE(handOver(InstanceRequest{}));
    EXPECT_EQ(received_, std::vector{InstanceRequest{}});
}

// Takes every free descriptor of the process while it lives, as 1100 idle connections would.
class DescriptorsExhausted {
  public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        // A low limit keeps the number to take small.
        rlimit lowered = previous_;
        lowered.rlim_cur = std::min<rlim_t>(previous_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::dup(0)) >= 0;) taken_.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
    }
    ~DescriptorsExhausted() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &previous_);
    }

  private:
    rlimit previous_{};
    std::vector<int> taken_;
};

TEST_F(SingleInstanceUiTest, AFailedAcceptIsSurvived) {
    SingleInstance instance(main_);
    listen(instance);
    RawClient waiting(path_);
    ASSERT_TRUE(waiting.connected());
    waiting.send("show\n");
    {
        const DescriptorsExhausted exhausted;
        // accept() fails with EMFILE; the listener rests instead of closing or spinning.
        ASSERT_TRUE(pumpQtUntil([&] { return main_.pendingCount() == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(main_.pendingCount(), 1u);
        EXPECT_TRUE(received_.empty());
    }
    main_.advanceBy(SingleInstance::kAcceptRetry);
    ASSERT_TRUE(pumpQtUntil([&] { return received_.size() == 1; }));
    EXPECT_TRUE(handOver(InstanceRequest{"parlendo://callback"}));
    EXPECT_EQ(received_, (std::vector{InstanceRequest{}, InstanceRequest{"parlendo://callback"}}));
}

}  // namespace
}  // namespace parlendo
