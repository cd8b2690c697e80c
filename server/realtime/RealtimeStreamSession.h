#pragma once

#include <memory>

namespace parlendo::standin {

class RealtimeStreams;
struct StreamUpgrade;

// Runs one realtime stream on the upgraded connection: checks the upgrade, then plays the streams'
// script (or the local transcription) until the connection ends. Returns at once.
void startRealtimeStream(RealtimeStreams& streams, std::shared_ptr<StreamUpgrade> upgrade);

}  // namespace parlendo::standin
