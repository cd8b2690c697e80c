#pragma once

#include <cstdint>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/StandinServer.h"

namespace parlendo::standin {

// How the realtime stream behaves, stage by stage. Messages are sent as text, exactly as given;
// an absent one is never sent (a silent server). The defaults are a well-behaved server.
struct RealtimeScript {
    enum class Stage { open, hello, frame, flush, end };

    // Sent when the connection opens.
    std::optional<std::string> ready = R"({"type":"session.ready"})";
    // The answer to "session.hello".
    std::optional<std::string> accepted = R"({"type":"session.accepted","ackedSequence":0})";
    // Every n-th frame is acknowledged with its sequence ("audio.ack"); 0 never acknowledges.
    int ackEvery = 1;
    // Sent after the frame of that sequence arrived, before its acknowledgement.
    std::map<std::uint64_t, std::vector<std::string>> afterFrame{};
    // The answer to "segment.flush"; absent: the raw transcript, "segment.polishing" and the
    // polished one (of the received audio in local mode, fixed texts in scripted mode).
    std::optional<std::vector<std::string>> afterFlush{};
    // Once the stream is accepted, this message again and again at this interval until the stream
    // ends: a server that talks but never gets on.
    std::optional<std::pair<std::string, std::chrono::milliseconds>> chatter{};
    // The answer to "session.end".
    std::optional<std::string> afterEnd = R"({"type":"session.ended"})";

    // The server closes the stream with this code and reason after the stage's messages (after the
    // frame numbered `frame` for Stage::frame).
    struct Close {
        Stage after = Stage::open;
        std::uint64_t frame = 0;
        std::uint16_t code = 1000;
        std::string reason{};
    };
    std::optional<Close> close{};
};

// One stream as the stand-in saw it.
struct RealtimeStreamRecord {
    RecordedRequest upgrade;          // the upgrade request
    std::vector<std::string> texts;   // the client's text messages, in order
    std::vector<std::string> frames;  // the client's binary messages, in order, as received
    // Everything in order: "text <message>", "frame <sequence>", "sent <message>", "close <code>".
    std::vector<std::string> events;
    std::optional<int> clientCloseCode;  // the code of the client's close frame
    bool ended = false;                  // the connection is gone
};

}  // namespace parlendo::standin
