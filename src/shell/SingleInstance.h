#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/InstanceRequest.h"
#include "support/Executor.h"

namespace parlendo {

// One running program per user and profile: the first start listens on a local socket in a folder
// only the user can enter; a later start hands its request over and exits. Each end checks that
// the other runs as the same user (SO_PEERCRED): a start never hands a sign-in's return to another
// user's listener, and the listener serves no other user's client.
class SingleInstance {
  public:
    using RequestHandler = std::function<void(const InstanceRequest&)>;
    // How long a client may take to send its line before it is dropped, so that idle connections
    // cannot use up the program's descriptors.
    static constexpr std::chrono::milliseconds kIdleLimit{2000};
    // How long the listener rests after accept() failed (out of descriptors or memory) before it
    // tries again: the connection stays queued, and trying at once would spin.
    static constexpr std::chrono::milliseconds kAcceptRetry{250};

    struct Place {
        QString path;         // empty when the user has no private folder for it
        std::string problem;  // then why
    };
    // The socket of the profile whose defaults live in configFolder, in the user's runtime folder
    // (see chooseInstanceFolder).
    static Place socketPathFor(const QString& configFolder);

    // True when a running instance of user took the request.
    static bool handOver(const QString& socketPath, const InstanceRequest& request, uid_t user = ::getuid());

    // Serves clients of user (this process's own); idle clients are dropped through main's timers.
    explicit SingleInstance(MainExecutor& main, uid_t user = ::getuid());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Listens for requests from later starts, replacing a socket nobody of this user answers on;
    // false when another instance of this user holds it, or it cannot be made.
    bool listen(const QString& socketPath, RequestHandler handler);
    // Takes no more requests and frees the socket, so that a start from now on runs as the first.
    void stopListening();

  private:
    class Listener;

    MainExecutor& main_;
    const uid_t user_;
    // Shared with the timers of its idle clients, which find it gone after it went.
    std::shared_ptr<Listener> listener_;
};

}  // namespace parlendo
