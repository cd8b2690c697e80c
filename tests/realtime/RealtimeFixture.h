#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "realtime/RealtimeDictationV2Client.h"
#include "realtime/wire/RealtimeWire.h"
#include "server/realtime/RealtimeScript.h"
#include "services/ProxyError.h"
#include "services/ServicesFixture.h"

namespace parlendo {

// The realtime client against the scripted stand-in on loopback, with short limits so that a
// silent server is given up on quickly.
class RealtimeFixture : public ServicesFixture {
  protected:
    static RealtimeClientOptions shortLimits() {
        RealtimeClientOptions options;
        options.limits.rawTranscript = std::chrono::milliseconds(400);
        options.limits.polish = std::chrono::milliseconds(200);
        options.limits.idle = std::chrono::milliseconds(600);
        options.limits.sessionEndReply = std::chrono::milliseconds(200);
        options.limits.close = std::chrono::milliseconds(500);
        options.limits.upload = std::chrono::milliseconds(1500);
        return options;
    }

    RealtimeDictationV2Session startSession() {
        return client.startSession(Structure::text, std::string(kBundleId), std::nullopt, "app");
    }
    static std::vector<float> samples(std::size_t count) { return std::vector<float>(count, 0.25f); }

    // The description of what the call threw, "" when it returned.
    static std::string failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // The streams once that many have ended.
    std::vector<standin::RealtimeStreamRecord> streams(std::size_t ended = 1) {
        return server.awaitRealtimeStreams(ended);
    }
    static std::vector<std::uint64_t> sequences(const standin::RealtimeStreamRecord& stream) {
        std::vector<std::uint64_t> found;
        for (const std::string& frame : stream.frames)
            found.push_back(realtime::readFrameHeader(frame)->sequence);
        return found;
    }
    static std::vector<std::uint64_t> upTo(std::uint64_t last) {
        std::vector<std::uint64_t> all;
        for (std::uint64_t i = 1; i <= last; ++i) all.push_back(i);
        return all;
    }
    std::vector<std::string> realtimeEvents() {
        std::vector<std::string> names;
        for (const PipelineLogEntry& entry : allEntries())
            if (entry.event.starts_with("realtimeV2.")) names.push_back(entry.event);
        return names;
    }

    RealtimeDictationV2Client client{proxy, config, log, webSockets, shortLimits()};
    std::vector<RealtimeDictationV2Event> events;
    RealtimeDictationV2EventHandler onEvent = [this](const RealtimeDictationV2Event& event) {
        events.push_back(event);
    };
};

}  // namespace parlendo
