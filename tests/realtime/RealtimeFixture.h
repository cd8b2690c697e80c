#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "realtime/RealtimeDictationV2Client.h"
#include "realtime/wire/RealtimeWire.h"
#include "server/realtime/RealtimeScript.h"
#include "services/ProxyError.h"
#include "services/ServicesFixture.h"

namespace parlendo {

// The realtime client against the scripted stand-in on loopback. Its limits are long enough that
// only a hang outlasts them on a loaded machine; a test whose verdict is a limit's end gives that
// one limit alone the short kGivenUpAfter, well beyond what the steps before it take.
class RealtimeFixture : public ServicesFixture {
  protected:
    static constexpr std::chrono::milliseconds kHang{60'000};
    static constexpr std::chrono::milliseconds kGivenUpAfter{2'000};

    static RealtimeClientOptions patientLimits() {
        RealtimeClientOptions options;
        options.limits = {.rawTranscript = kHang,
                          .polish = kHang,
                          .idle = kHang,
                          .upload = kHang,
                          .sessionEndReply = kHang,
                          .close = kHang};
        return options;
    }
    // A client whose given limits end after kGivenUpAfter, the others patient.
    RealtimeDictationV2Client& clientGivingUp(
        std::initializer_list<std::chrono::milliseconds RealtimeLimits::*> limits) {
        RealtimeClientOptions options = patientLimits();
        for (const auto limit : limits) options.limits.*limit = kGivenUpAfter;
        givingUp = std::make_unique<RealtimeDictationV2Client>(proxy, config, log, webSockets, options);
        return *givingUp;
    }

    RealtimeDictationV2Session startSession(RealtimeDictationV2Client& via) {
        return via.startSession(Structure::text, std::string(kBundleId), std::nullopt, "app");
    }
    RealtimeDictationV2Session startSession() { return startSession(client); }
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

    RealtimeDictationV2Client client{proxy, config, log, webSockets, patientLimits()};
    std::unique_ptr<RealtimeDictationV2Client> givingUp;
    std::vector<RealtimeDictationV2Event> events;
    RealtimeDictationV2EventHandler onEvent = [this](const RealtimeDictationV2Event& event) {
        events.push_back(event);
    };
};

}  // namespace parlendo
