#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A blocking HTTP/1.1 client over a plain socket, enough to talk to the stand-in in tests: it
// writes requests byte for byte and reads replies with Content-Length bodies.
namespace parlendo::standin::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0;                              // 0: the server closed the connection without a reply
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// The headers every client request carries.
inline Headers clientHeaders() {
    return {{"Content-Type", "application/json"},
            {"X-Device-Token", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
            {"X-App-Platform", "macos"},
            {"X-App-Bundle-ID", "com.tessaro.parlendo"},
            {"X-App-Version", "1.0"}};
}

inline std::string requestText(const std::string& method, const std::string& target, const std::string& body,
                               const Headers& headers) {
    // Headers go out in the given order, duplicates included. The length is counted from the body
    // in bytes and added last, so callers must not pass a Content-Length themselves.
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

class LoopbackConnection {
  public:
    explicit LoopbackConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket failed");
        // A guard against a hung test, not a wait: replies come in milliseconds.
        timeval timeout{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The destructor does not run for an object whose constructor throws, so this path has to
        // close the descriptor itself.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect failed");
        }
    }
    ~LoopbackConnection() { ::close(fd_); }
    // A copy would hold the same descriptor and close it a second time.
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    void send(const std::string& bytes) {
        std::size_t sent = 0;
        // The kernel may take only part of the bytes, so the loop goes on from the first unsent
        // one. MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program.
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }

    void post(const std::string& target, const std::string& body, const Headers& headers = clientHeaders()) {
        send(requestText("POST", target, body, headers));
    }

    // Reads one reply; status 0 when the connection closes first.
    HttpReply read() {
        std::size_t headerEnd;
        // The buffer is searched before anything is received, because the previous call may
        // already have brought in this reply.
        while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!receive()) return {};
        }
        HttpReply reply;
        const std::string head = pending_.substr(0, headerEnd);
        pending_.erase(0, headerEnd + 4);
        // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9
        // give 200.
        reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        std::size_t lineStart = head.find("\r\n");
        while (lineStart != std::string::npos) {
            // On the last header line `lineEnd` is npos. The count passed to `substr` is then huge
            // and is cut to the rest of `head`, and the loop ends after this pass.
            const std::size_t lineEnd = head.find("\r\n", lineStart + 2);
            const std::string line = head.substr(lineStart + 2, lineEnd - lineStart - 2);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
            // Leading spaces are dropped, a blank value becomes an empty string, and a repeated
            // name keeps its last value.
            reply.headers[name] = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
            lineStart = lineEnd;
        }
        // Without a Content-Length the body counts as empty.
        const auto length =
            reply.headers.contains("content-length") ? std::stoul(reply.headers["content-length"]) : 0;
        while (pending_.size() < length) {
            if (!receive()) throw std::runtime_error("connection closed inside a body");
        }
        reply.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return reply;
    }

    // True once the server has closed the connection (nothing more to read).
    bool closedByServer() { return pending_.empty() && !receive(); }

  private:
    // Returns false for a close, an error and the receive timeout alike.
    bool receive() {
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string pending_;
};

inline HttpReply post(std::uint16_t port, const std::string& target, const std::string& body,
                      const Headers& headers = clientHeaders()) {
    LoopbackConnection connection(port);
    connection.post(target, body, headers);
    return connection.read();
}

}  // namespace parlendo::standin::testing
