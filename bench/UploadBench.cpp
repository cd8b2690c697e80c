// The upload of a finalize request, and of the legacy path's transcription request, for one minute
// and for the longest dictation (1800 s), the body encoded while it is sent, side by side with
// sending the same bytes from memory in the same run.
// A listener on loopback in this process notes when each request's first and last bytes arrive
// and discards the bytes. Each iteration plays the transport's part of the stop: the session
// start, then the upload (no microphone, keyring or orchestrator: the program's whole stop is
// measured by tools/measure.sh). "startToUploadFirstByteMs": from the session start request to
// the upload request's first byte on the wire (at most 5 ms for any length), the most of the
// iterations after the first, which "...First" reports apart since it opens the transport's
// connection; "uploadMs": from the upload call to its last byte;
// "plainUploadMs": the same for the bytes sent from memory; "uploadRatio" the quotient (at most 1.5).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/ProxyRequestBodies.h"
#include "services/WavFile.h"
#include "services/curl/CurlTransport.h"

namespace parlendo {
namespace {

using Clock = std::chrono::steady_clock;

// Answers every request with a small JSON reply once its body is in, noting when the latest
// request's first and last bytes arrived. One connection at a time, which is all the transport
// opens here.
class TimingListener {
  public:
    TimingListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        baseUrl_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        thread_ = std::thread([this] { serve(); });
    }
    ~TimingListener() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

    const std::string& baseUrl() const { return baseUrl_; }
    Clock::time_point firstByte() const { return firstByte_.load(); }
    Clock::time_point lastByte() const { return lastByte_.load(); }

  private:
    void serve() {
        for (int connection; (connection = accept(listener_, nullptr, nullptr)) >= 0;) {
            while (answerOne(connection)) {
            }
            close(connection);
        }
    }

    // Reads one request and answers it; false when the connection ends.
    bool answerOne(int connection) {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(connection, buffer_.data(), buffer_.size(), 0);
            if (n <= 0) return false;
            if (head.empty()) firstByte_ = Clock::now();
            head.append(buffer_.data(), static_cast<std::size_t>(n));
        }
        const std::size_t headEnd = head.find("\r\n\r\n") + 4;
        const std::size_t lengthAt = head.find("Content-Length: ");
        std::size_t left = lengthAt == std::string::npos ? 0 : std::stoull(head.substr(lengthAt + 16));
        left -= std::min(left, head.size() - headEnd);
        while (left > 0) {
            const ssize_t n = recv(connection, buffer_.data(), std::min(left, buffer_.size()), 0);
            if (n <= 0) return false;
            left -= static_cast<std::size_t>(n);
        }
        lastByte_ = Clock::now();
        const std::string body = R"({"sessionId":"s","status":"started","text":"t"})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        return send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(reply.size());
    }

    int listener_ = -1;
    std::string baseUrl_;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
    std::atomic<Clock::time_point> firstByte_{};
    std::atomic<Clock::time_point> lastByte_{};
    std::thread thread_;
};

HttpRequest postTo(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.headers.set("Content-Type", "application/json");
    return request;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::shared_ptr<const HttpBodySource> finalizeBody(const WavFile& wav) {
    return requestbody::dictationFinalize(wav, "audio/wav", std::nullopt, "text", {});
}

std::shared_ptr<const HttpBodySource> transcriptionBody(const WavFile& wav) {
    return requestbody::transcribe(wav, "audio/wav", std::nullopt);
}

void BM_Upload(benchmark::State& state, std::shared_ptr<const HttpBodySource> (*bodyOf)(const WavFile&),
               const char* path) {
    std::vector<float> samples(static_cast<std::size_t>(state.range(0)) * 16'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i) * 2 * M_PI * 220.0 / 16'000.0));
    const WavFile wav = *encodeWAV(samples, 16'000.0);
    TimingListener listener;
    CurlLibrary curl;
    CurlTransport transport(curl);
    const std::string uploadUrl = listener.baseUrl() + path;
    HttpRequest plain = postTo(uploadUrl);
    {
        const auto body = bodyOf(wav);
        plain.body.resize(body->size());
        body->read(0, plain.body);
    }

    int iteration = 0;
    double firstByteMsFirst = 0;  // the transport's first requests: its connection is new
    double firstByteMs = 0;       // the most of the later ones
    double uploadMs = 0;
    double plainMs = 0;
    for (auto _ : state) {
        const auto startCalled = Clock::now();
        HttpRequest start = postTo(listener.baseUrl() + "/v1/dictation/start");
        start.body = R"({"structure":"text"})";
        transport.send(start, {});
        HttpRequest request = postTo(uploadUrl);
        const auto called = Clock::now();
        request.bodySource = bodyOf(wav);
        transport.send(request, {});
        const double firstByte = millisecondsBetween(startCalled, listener.firstByte());
        if (iteration++ == 0) {
            firstByteMsFirst = firstByte;
        } else {
            firstByteMs = std::max(firstByteMs, firstByte);
        }
        const double upload = millisecondsBetween(called, listener.lastByte());
        uploadMs += upload;
        state.SetIterationTime(upload / 1000);

        const auto plainCalled = Clock::now();
        transport.send(plain, {});
        plainMs += millisecondsBetween(plainCalled, listener.lastByte());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["startToUploadFirstByteMsFirst"] = firstByteMsFirst;
    state.counters["startToUploadFirstByteMs"] = firstByteMs;
    state.counters["uploadMs"] = uploadMs / iterations;
    state.counters["plainUploadMs"] = plainMs / iterations;
    state.counters["uploadRatio"] = uploadMs / plainMs;
    state.counters["bodyMB"] = static_cast<double>(plain.body.size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_Upload, Finalize, &finalizeBody, "/v1/dictation/s/finalize")
    ->Arg(60)
    ->Arg(1800)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Upload, Transcription, &transcriptionBody, "/v1/transcribe")
    ->Arg(60)
    ->Arg(1800)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
