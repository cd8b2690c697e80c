/*
 * Plays the server side of one realtime dictation stream over a WebSocket. start() checks the
 * upgrade and accepts it, then a read loop hands each message to onText() or onFrame(), which
 * answer from the script or from local recognition. Replies go through send() into one outbox
 * written in order, and a scripted close waits until that outbox is empty. Pending asynchronous
 * operations keep the session alive through shared pointers. Its state has no lock, so a result
 * from a recognition worker is posted to the socket's executor before it touches the session.
 */
#include "server/realtime/RealtimeStreamSession.h"

#include <deque>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "realtime/wire/RealtimeWire.h"
#include "server/Endpoint.h"
#include "server/realtime/RealtimeStreams.h"
#include "server/realtime/StreamUpgrade.h"
#include "support/Text.h"

namespace parlendo::standin {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Stage = RealtimeScript::Stage;
using Texts = std::optional<std::pair<std::string, std::string>>;

constexpr std::string_view kStreamPath = "/v2/dictation/stream/";
constexpr std::size_t kMessageLimit = 4 * 1024 * 1024;

std::string message(const json::Json& value) {
    return value.dump();
}

// Three flags order the shutdown: pendingClose_ says a scripted close waits for the outbox,
// closing_ that the close has started, ended_ that the record is finished.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
  public:
    // Moves the socket and request out of the upgrade and copies the script, so a later
    // setScript() changes new streams but not this one.
    StreamSession(RealtimeStreams& streams, StreamUpgrade& upgrade)
        : streams_(streams),
          ws_(std::move(upgrade.socket)),
          executor_(ws_.get_executor()),
          request_(std::move(upgrade.request)),
          recorded_(std::move(upgrade.recorded)),
          script_(streams.script()) {}

    void start() {
        // The record comes first because reject() and end() write to it through index_; a refused
        // upgrade therefore leaves a record too.
        index_ = streams_.beginRecord(std::move(recorded_));
        const std::string_view path = targetPath(request_.target());
        // The id is what follows the prefix: "/v2/dictation/stream/standin-realtime-1" gives
        // "standin-realtime-1". A path without the prefix gives an empty id, which is refused
        // below.
        const std::size_t at = path.rfind(kStreamPath);
        const std::string id(at == std::string_view::npos ? std::string_view()
                                                          : path.substr(at + kStreamPath.size()));
        if (id.empty() || id.find('/') != std::string::npos)
            return reject(http::status::not_found, fmt::format("no stream at {}", path));
        if (request_[http::field::upgrade].empty() || request_["X-Parlendo-Preview"] != "realtime-v2")
            return reject(http::status::bad_request, "\"X-Parlendo-Preview\" must be \"realtime-v2\"");
        if (text::trimWhitespaceAndNewlines(std::string(request_["X-Device-Token"])).empty())
            return reject(http::status::bad_request, "\"X-Device-Token\" is missing");
        // In scripted mode an unknown id is let through without a session; its hello then needs no
        // resume token and the format stays "text".
        session_ = streams_.session(percentDecode(id).value_or(id));
        if (streams_.local() && !session_)
            return reject(http::status::not_found, fmt::format("unknown realtime session {}", id));
        if (session_) format_ = session_->format;
        // A larger message makes the read fail, and onRead() then ends the stream.
        ws_.read_message_max(kMessageLimit);
        ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->end();
            self->onOpen();
        });
    }

  private:
    void reject(http::status status, std::string reason) {
        streams_.log(LogLevel::info, fmt::format("realtime stream refused: {}", reason));
        auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
        response->set(http::field::content_type, "application/json");
        response->body() = message(json::Json{{"error", reason}});
        response->keep_alive(false);
        response->prepare_payload();
        // The handler holds the response because the write still reads from it after reject() has
        // returned. It goes to the plain socket, as no WebSocket handshake has taken place.
        http::async_write(ws_.next_layer(), *response,
                          [self = shared_from_this(), response](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              self->ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
                              self->ws_.next_layer().close(ignored);
                              self->end();
                          });
    }

    void onOpen() {
        if (script_.ready) send(*script_.ready);
        closeAfter(Stage::open);
        // Reading starts even when a close was just requested, since a failing read is what leads
        // to end().
        read();
    }

    void read() {
        ws_.async_read(buffer_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            // The client's close frame has arrived, so reason() holds its code. A connection that
            // just breaks leaves clientCloseCode empty.
            if (ec == websocket::error::closed) {
                const int code = ws_.reason().code;
                note([&](RealtimeStreamRecord& r) {
                    r.clientCloseCode = code;
                    r.events.push_back(fmt::format("close {}", code));
                });
            }
            return end();
        }
        std::string data = beast::buffers_to_string(buffer_.data());
        // async_read() appends to the buffer, so a message left in it would become the start of
        // the next one.
        buffer_.consume(buffer_.size());
        if (ws_.got_binary()) {
            onFrame(std::move(data));
        } else {
            onText(std::move(data));
        }
        // Also reached after a message was answered with an error: such an answer does not end the
        // stream.
        read();
    }

    void onText(std::string data) {
        note([&](RealtimeStreamRecord& r) {
            r.texts.push_back(data);
            r.events.push_back("text " + data);
        });
        json::Json parsed;
        try {
            parsed = json::parse(data);
        } catch (const std::exception&) {
            return send(message({{"type", "error"}, {"code", "bad_message"}, {"message", "not JSON"}}));
        }
        // A type not handled below gets no answer, but its text is already in the record.
        const std::optional<std::string> type = realtime::messageType(parsed);
        if (type == "session.hello") {
            const auto token = parsed.find("resumeToken");
            // A missing token, one that is not text and one of another session are all refused
            // here. The stream stays open, so the client may send another hello.
            if (session_ && (token == parsed.end() || *token != session_->resumeToken)) {
                return send(message({{"type", "session.error"},
                                     {"code", "invalid_resume_token"},
                                     {"message", "The resume token does not belong to this session."}}));
            }
            if (script_.accepted) send(*script_.accepted);
            if (script_.chatter) chatter();
            closeAfter(Stage::hello);
        } else if (type == "segment.flush") {
            flush();
        } else if (type == "session.end") {
            if (script_.afterEnd) send(*script_.afterEnd);
            closeAfter(Stage::end);
        }
    }

    void onFrame(std::string data) {
        const std::optional<realtime::FrameHeader> header = realtime::readFrameHeader(data);
        const std::uint64_t sequence = header ? header->sequence : 0;
        note([&](RealtimeStreamRecord& r) {
            r.frames.push_back(data);
            r.events.push_back(fmt::format("frame {}", sequence));
        });
        // min() keeps the unsigned subtraction from wrapping when the message is shorter than a
        // header; it then counts as 0 bytes of audio and is refused as malformed.
        const std::size_t pcmBytes = data.size() - std::min(data.size(), realtime::kFrameHeaderBytes);
        if (!header || header->kind != realtime::kAudioFrameKind || header->fixed != 1 || pcmBytes == 0 ||
            pcmBytes % 2 != 0 || header->durationMs == 0) {
            return send(
                message({{"type", "error"}, {"code", "bad_frame"}, {"message", "malformed audio frame"}}));
        }
        // Frames count only in unbroken order. After 1 and 2, a frame 4 is answered with
        // expectedSequence 3 and receivedSequence 4 and its audio is dropped, so the client has to
        // send 3 and then 4 again. A repeated frame is refused the same way.
        if (sequence != expected_) {
            return send(message(
                {{"type", "audio.nack"}, {"expectedSequence", expected_}, {"receivedSequence", sequence}}));
        }
        ++expected_;
        if (streams_.local()) {
            // Decoded as the frames arrive, so the flush only has to recognise.
            const char* pcm = data.data() + realtime::kFrameHeaderBytes;
            // Samples are 16-bit little-endian: the bytes 0x34 0x12 give 0x1234 (4660), and 0xFF
            // 0xFF gives -1.
            for (std::size_t i = 0; i + 1 < pcmBytes; i += 2) {
                const auto low = static_cast<std::uint8_t>(pcm[i]);
                const auto high = static_cast<std::uint8_t>(pcm[i + 1]);
                samples_.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))));
            }
        }
        if (const auto extra = script_.afterFrame.find(sequence); extra != script_.afterFrame.end())
            for (const std::string& text : extra->second) send(text);
        // With ackEvery 3 the frames 3, 6 and 9 are acknowledged, and 4 and 5 are not.
        if (script_.ackEvery > 0 && sequence % static_cast<std::uint64_t>(script_.ackEvery) == 0)
            send(message({{"type", "audio.ack"}, {"ackedSequence", sequence}}));
        closeAfter(Stage::frame, sequence);
    }

    void flush() {
        if (script_.afterFlush) {
            for (const std::string& text : *script_.afterFlush) send(text);
            return closeAfter(Stage::flush);
        }
        if (!streams_.local())
            return sendTranscripts(std::pair<std::string, std::string>("stand-in realtime transcript",
                                                                       "Stand-in realtime transcript."));
        // exchange() leaves samples_ empty, so frames that arrive during recognition belong to the
        // next flush.
        streams_.transcribe(std::exchange(samples_, {}), format_, [self = shared_from_this()](Texts texts) {
            // The callback runs on a worker thread, while the outbox and the flags belong to the
            // executor; calling sendTranscripts() directly would race with the read and write
            // handlers.
            net::post(self->executor_, [self, texts = std::move(texts)] { self->sendTranscripts(texts); });
        });
    }

    void sendTranscripts(const Texts& texts) {
        if (!texts) {
            send(message(
                {{"type", "error"}, {"code", "no_speech"}, {"message", "No speech was recognised."}}));
        } else {
            send(message({{"type", "segment.raw_final"}, {"segmentIndex", 1}, {"text", texts->first}}));
            send(message({{"type", "segment.polishing"}, {"segmentIndex", 1}}));
            send(message({{"type", "segment.polished"}, {"segmentIndex", 1}, {"text", texts->second}}));
        }
        closeAfter(Stage::flush);
    }

    // The first message comes one interval after the hello, not at once. Setting the expiry
    // cancels a wait still pending, so a second hello replaces that wait instead of adding
    // another.
    void chatter() {
        chatterTimer_.expires_after(script_.chatter->second);
        chatterTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->ended_ || self->closing_) return;
            self->send(self->script_.chatter->first);
            self->chatter();
        });
    }

    // Events are noted when a text is queued, so "sent" gives the order of the replies and not
    // proof of delivery. Once the close has started, texts are dropped without a note.
    void send(std::string text) {
        if (closing_) return;
        note([&](RealtimeStreamRecord& r) { r.events.push_back("sent " + text); });
        outbox_.push_back(std::move(text));
        if (!writing_) writeNext();
    }

    // Keeps a single write in flight, as a WebSocket stream allows no second one before the first
    // completes. The front text stays in the outbox until its handler runs because the write
    // refers to its memory.
    void writeNext() {
        if (outbox_.empty()) {
            writing_ = false;
            if (pendingClose_) closeNow();
            return;
        }
        writing_ = true;
        ws_.text(true);
        ws_.async_write(net::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->outbox_.pop_front();
                            // The remaining texts are given up, but the record is not finished
                            // here; that is left to the read loop.
                            if (ec) {
                                self->outbox_.clear();
                                self->writing_ = false;
                                return;
                            }
                            self->writeNext();
                        });
    }

    // Does nothing unless the script closes at this stage. For Stage::frame the number must match
    // too, and since refused frames never get here, a close set for frame 3 waits until 3 is
    // accepted.
    void closeAfter(Stage stage, std::uint64_t frame = 0) {
        if (!script_.close || script_.close->after != stage) return;
        if (stage == Stage::frame && script_.close->frame != frame) return;
        pendingClose_ = true;
        if (!writing_) closeNow();
    }

    // Reached through closeAfter(), directly or by way of pendingClose_, so script_.close holds a
    // value here.
    void closeNow() {
        if (closing_) return;
        closing_ = true;
        pendingClose_ = false;
        note([&](RealtimeStreamRecord& r) {
            r.events.push_back(fmt::format("server close {}", script_.close->code));
        });
        ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(script_.close->code),
                                                script_.close->reason),
                        [self = shared_from_this()](beast::error_code) {});
    }

    // The change runs while the streams' mutex is held, so it must not call back into streams_.
    void note(const std::function<void(RealtimeStreamRecord&)>& change) {
        streams_.updateRecord(index_, change);
    }

    // Cancelling the timer releases the reference its handler holds on the session; setting ended
    // in the record lets awaitEnded() count this stream.
    void end() {
        if (ended_) return;
        ended_ = true;
        chatterTimer_.cancel();
        note([](RealtimeStreamRecord& r) { r.ended = true; });
    }

    RealtimeStreams& streams_;
    websocket::stream<tcp::socket> ws_;
    // Initialised from ws_ and used by chatterTimer_, so it has to stay declared between them.
    net::any_io_executor executor_;
    http::request<http::string_body> request_;
    RecordedRequest recorded_;  // handed to the record when the stream starts
    const RealtimeScript script_;
    beast::flat_buffer buffer_;
    std::size_t index_ = 0;
    std::optional<RealtimeStreams::Session> session_;
    std::string format_ = "text";
    std::uint64_t expected_ = 1;
    std::vector<std::int16_t> samples_;
    std::deque<std::string> outbox_;
    bool writing_ = false;
    bool pendingClose_ = false;
    bool closing_ = false;
    bool ended_ = false;
    net::steady_timer chatterTimer_{executor_};
};

}  // namespace

// shared_from_this() works only once a shared_ptr owns the session, so start() is a separate step
// after construction. The handlers it registers then keep the session alive.
void startRealtimeStream(RealtimeStreams& streams, std::shared_ptr<StreamUpgrade> upgrade) {
    std::make_shared<StreamSession>(streams, *upgrade)->start();
}

}  // namespace parlendo::standin
