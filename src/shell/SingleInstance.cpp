#include "shell/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <utility>

#include "shell/InstanceFolder.h"

namespace parlendo {
namespace {

constexpr timeval kHandOverTimeout{2, 0};
constexpr std::size_t kMaxLine = 9000;

// A socket descriptor, closed when it goes.
class OwnedSocket {
  public:
    explicit OwnedSocket(int fd = -1) : fd_(fd) {}
    OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~OwnedSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

std::optional<sockaddr_un> addressOf(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// A blocking connection whose connect, sends and receives give up after kHandOverTimeout.
OwnedSocket connectTo(const sockaddr_un& address) {
    OwnedSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return socket;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kHandOverTimeout, sizeof kHandOverTimeout);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kHandOverTimeout, sizeof kHandOverTimeout);
    if (::connect(socket.get(), asSockaddr(address), sizeof address) != 0) return OwnedSocket();
    return socket;
}

bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A listening socket bound to address, or none with errno saying why.
OwnedSocket bindTo(const sockaddr_un& address) {
    OwnedSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return socket;
    if (::bind(socket.get(), asSockaddr(address), sizeof address) != 0) return OwnedSocket();
    return socket;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

// The listening socket and its clients, each read through a notifier of the Qt event loop until
// it has sent its line, sent too much, gone quiet for kIdleLimit or hung up.
class SingleInstance::Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(MainExecutor& main, uid_t user, RequestHandler handler, OwnedSocket socket, QByteArray path)
        : main_(main),
          user_(user),
          handler_(std::move(handler)),
          socket_(std::move(socket)),
          path_(std::move(path)) {
        struct stat info {};
        if (::stat(path_.constData(), &info) == 0) inode_ = {info.st_dev, info.st_ino};
    }

    ~Listener() {
        for (auto& [id, client] : clients_) retire(client);
        retire(notifier_);
        // The socket file goes too, unless a later instance has put its own in its place.
        struct stat info {};
        if (::stat(path_.constData(), &info) == 0 && inode_ == std::pair{info.st_dev, info.st_ino})
            ::unlink(path_.constData());
    }

    void start() {
        notifier_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->acceptPending();
        });
    }

  private:
    struct Client {
        OwnedSocket socket;
        std::unique_ptr<QSocketNotifier> notifier;
        std::string received;
    };

    // Notifiers may be the sender of the signal being handled: they go once it returns.
    static void retire(std::unique_ptr<QSocketNotifier>& notifier) {
        if (!notifier) return;
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
    static void retire(Client& client) { retire(client.notifier); }

    void acceptPending() {
        for (;;) {
            OwnedSocket client(::accept4(socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!client) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) pauseAfterFailure(errno);
                return;
            }
            accepting_ = true;
            if (peerUser(client.get()) != user_) {
                std::cerr << "[SingleInstance] Dropped a connection from another user\n";
                continue;
            }
            add(std::move(client));
        }
    }

    void pauseAfterFailure(int error) {
        if (accepting_) {
            std::cerr << "[SingleInstance] accept() failed (" << std::strerror(error) << "); trying again\n";
            accepting_ = false;
        }
        notifier_->setEnabled(false);
        main_.postAfter(kAcceptRetry, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->notifier_->setEnabled(true);
        });
    }

    void add(OwnedSocket socket) {
        const std::uint64_t id = nextId_++;
        Client& client = clients_[id];
        client.notifier = std::make_unique<QSocketNotifier>(socket.get(), QSocketNotifier::Read);
        client.socket = std::move(socket);
        const std::weak_ptr<Listener> weak = weak_from_this();
        QObject::connect(client.notifier.get(), &QSocketNotifier::activated, [weak, id] {
            if (auto self = weak.lock()) self->read(id);
        });
        main_.postAfter(kIdleLimit, [weak, id] {
            if (auto self = weak.lock()) self->drop(id);
        });
    }

    void read(std::uint64_t id) {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        Client& client = it->second;
        char chunk[1024];
        for (;;) {
            const ssize_t n = ::recv(client.socket.get(), chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) break;
            client.received.append(chunk, static_cast<std::size_t>(n));
            const std::size_t end = client.received.find('\n');
            if (end != std::string::npos) {
                std::string line = client.received.substr(0, end);
                while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
                    line.pop_back();
                drop(id);
                if (const auto request = InstanceRequest::decode(line)) handler_(*request);
                return;
            }
            if (client.received.size() > kMaxLine) break;
        }
        drop(id);
    }

    // Closing the connection tells the client its line was taken.
    void drop(std::uint64_t id) {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        retire(it->second);
        clients_.erase(it);
    }

    MainExecutor& main_;
    const uid_t user_;
    const RequestHandler handler_;
    const OwnedSocket socket_;
    const QByteArray path_;
    std::pair<dev_t, ino_t> inode_{};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint64_t, Client> clients_;
    std::uint64_t nextId_ = 0;
    // False from a failed accept() to the next that succeeds, so that a run of them logs once.
    bool accepting_ = true;
};

SingleInstance::Place SingleInstance::socketPathFor(const QString& configFolder) {
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    const InstanceFolder chosen = chooseInstanceFolder(environment("XDG_RUNTIME_DIR"), temporary, ::getuid());
    if (!chosen.folder) return {QString(), chosen.problem};
    const QByteArray profile =
        QCryptographicHash::hash(QDir(configFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(chosen.folder->string()));
    return {folder + QString("/parlendo-%1.socket").arg(QString::fromLatin1(profile)), {}};
}

bool SingleInstance::handOver(const QString& socketPath, const InstanceRequest& request, uid_t user) {
    const auto address = addressOf(socketPath);
    if (!address) return false;
    const OwnedSocket socket = connectTo(*address);
    // Only to this user's own instance: another's would receive the sign-in's return.
    if (!socket || peerUser(socket.get()) != user) return false;
    if (!sendAll(socket.get(), request.encode() + "\n")) return false;
    // The running instance closes once it has read the line.
    char byte;
    while (::recv(socket.get(), &byte, 1, 0) > 0) {
    }
    return true;
}

SingleInstance::SingleInstance(MainExecutor& main, uid_t user) : main_(main), user_(user) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& socketPath, RequestHandler handler) {
    const auto address = addressOf(socketPath);
    if (!address) return false;
    OwnedSocket socket = bindTo(*address);
    if (!socket) {
        if (errno != EADDRINUSE) return false;
        // A socket left by a crashed instance, or one of another user (whom the private folder
        // keeps out, so only the superuser could have put it there): no instance of ours, so it goes.
        if (const OwnedSocket probe = connectTo(*address); probe && peerUser(probe.get()) == user_)
            return false;
        ::unlink(address->sun_path);
        socket = bindTo(*address);
        if (!socket) return false;
    }
    if (::listen(socket.get(), SOMAXCONN) != 0) return false;
    listener_ = std::make_shared<Listener>(main_, user_, std::move(handler), std::move(socket),
                                           QByteArray(address->sun_path));
    listener_->start();
    return true;
}

void SingleInstance::stopListening() {
    // The listener closes its socket and its clients, and removes the socket file if still ours.
    listener_.reset();
}

}  // namespace parlendo
