// The whole stop of a dictation against the stand-in server, for one minute and for the longest
// dictation (1800 s): from the stop call to the finalize request fully received by the server
// (the benchmark's time), and the stop's total. The stand-in runs as a separate process so that
// the memory figures are this program's own: "peakHeapMB" is the most heap in use (by this
// program's operator new) from the start of the recording to the end of the stop, reserved but
// untouched capacity included; "peakRssMB" is the resident peak over the same span and
// "rssGrowthMB" how far it rose above the resident size at the start of the recording. A
// recording should need at most about its samples plus its WAV file in base64 ("samplesMB" +
// "base64MB").

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "HeapCounter.h"
#include "diagnostics/PipelineLog.h"
#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionService.h"
#include "platform/AppInfo.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/ScriptedAudioInput.h"
#include "platform/linux/PlistUserDefaults.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "services/CurlTransport.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/NotificationCenter.h"

extern char** environ;

namespace parlendo {
namespace {

// The resident peak since the last reset, in bytes (VmHWM; writing "5" to clear_refs resets it).
void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
// A "Vm..." line of /proc/self/status in bytes: "VmHWM" the resident peak, "VmRSS" the resident now.
double statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// parlendo-standin in scripted mode, logging every request as it is received; notes the moment
// the newest finalize request arrived.
class StandinProcess {
  public:
    StandinProcess() {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const char* argv[] = {PARLENDO_STANDIN, "--mode", "scripted", "--log-level", "debug", nullptr};
        const int spawned =
            posix_spawn(&pid_, PARLENDO_STANDIN, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " PARLENDO_STANDIN);
        out_ = fdopen(out[0], "r");
        err_ = fdopen(err[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, out_) == nullptr)
            throw std::runtime_error("the stand-in did not start");
        std::string text(line);
        baseUrl_ = text.substr(text.find("http://"));
        while (!baseUrl_.empty() && std::isspace(static_cast<unsigned char>(baseUrl_.back())))
            baseUrl_.pop_back();
        reader_ = std::thread([this] { readLog(); });
    }
    ~StandinProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
        std::fclose(out_);
        std::fclose(err_);
    }

    const std::string& baseUrl() const { return baseUrl_; }
    int finalizeCount() const { return finalizes_.load(); }
    std::chrono::steady_clock::time_point lastFinalize() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastFinalize_.load()));
    }

  private:
    void readLog() {
        char* line = nullptr;
        std::size_t capacity = 0;
        while (getline(&line, &capacity, err_) != -1) {
            const std::string_view text(line);
            // The request as received; its answer is logged later as "POST <target> -> <status>".
            if (!text.starts_with("POST ") || !text.ends_with("/finalize\n")) continue;
            lastFinalize_ = std::chrono::steady_clock::now().time_since_epoch().count();
            ++finalizes_;
        }
        std::free(line);
    }

    pid_t pid_ = 0;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
    std::string baseUrl_;
    std::thread reader_;
    std::atomic<int> finalizes_{0};
    std::atomic<std::chrono::steady_clock::rep> lastFinalize_{0};
};

// The orchestrator over the real clients, with storage and log in a temporary folder.
struct StopPath {
    StandinProcess standin;
    BenchRequestLayer layer{"stop-path", standin.baseUrl()};
    ScriptedAudioInput microphone;
    FakeMicrophonePermission permission;
    HybridTranscriptionService service{
        layer.proxy,
        layer.storage,
        layer.log,
        layer.clock,
        permission,
        layer.appInfo.bundleIdentifier(),
        std::make_unique<AudioCaptureService>(microphone, layer.log, layer.appInfo.bundleIdentifier()),
        std::make_unique<RealtimeDictationV2Client>(layer.proxy, layer.config, layer.log)};
};

void BM_StopPath(benchmark::State& state) {
    const std::size_t seconds = static_cast<std::size_t>(state.range(0));
    StopPath path;
    std::vector<float> second(16'000);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i) * 2 * M_PI * 220.0 / 16'000.0));

    double peakHeap = 0;
    double peakRss = 0;
    double rssGrowth = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const std::size_t before = heapcounter::resetPeak();
        resetResidentPeak();
        const double startRss = statusBytes("VmRSS");
        path.service.startTranscription(Structure::text);
        for (std::size_t s = 0; s < seconds; ++s) path.microphone.deliverMono(second);

        const int finalizesBefore = path.standin.finalizeCount();
        const auto stopped = std::chrono::steady_clock::now();
        const HybridTranscriptionResult result = path.service.stopTranscription(Structure::text);
        const auto finished = std::chrono::steady_clock::now();
        if (result.method != "railway+gemini") {
            state.SkipWithError("the stop did not go through the batch session");
            break;
        }
        // The server's log line may still be in the pipe.
        while (path.standin.finalizeCount() == finalizesBefore) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(path.standin.lastFinalize() - stopped).count());
        totalMs += std::chrono::duration<double, std::milli>(finished - stopped).count();
        peakHeap = std::max(peakHeap, static_cast<double>(heapcounter::peak.load() - before));
        peakRss = std::max(peakRss, statusBytes("VmHWM"));
        rssGrowth = std::max(rssGrowth, statusBytes("VmHWM") - startRss);
    }
    const double samplesBytes = static_cast<double>(seconds * 16'000 * sizeof(float));
    const double wavBytes = 44.0 + static_cast<double>(seconds * 16'000 * 2);
    state.counters["stopTotalMs"] = totalMs / static_cast<double>(state.iterations());
    state.counters["samplesMB"] = samplesBytes / 1e6;
    state.counters["base64MB"] = std::ceil(wavBytes / 3) * 4 / 1e6;
    state.counters["peakHeapMB"] = peakHeap / 1e6;
    state.counters["peakRssMB"] = peakRss / 1e6;
    state.counters["rssGrowthMB"] = rssGrowth / 1e6;
}
BENCHMARK(BM_StopPath)->Arg(60)->Arg(1800)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
