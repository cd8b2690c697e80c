#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>
#include <memory>

#include "app/shell/InstanceRequest.h"

namespace parlendo {

// One running program per user and profile: the first start listens on a local socket; a later
// start hands its request over and exits.
class SingleInstance {
  public:
    using RequestHandler = std::function<void(const InstanceRequest&)>;

    // The socket of the profile whose defaults live in configFolder, in the user's runtime folder.
    static QString socketPathFor(const QString& configFolder);

    // True when a running instance took the request.
    static bool handOver(const QString& socketPath, const InstanceRequest& request);

    // Listens for requests from later starts; false when the socket cannot be taken.
    bool listen(const QString& socketPath, RequestHandler handler);
    // Takes no more requests and frees the socket, so that a start from now on runs as the first.
    void stopListening();

  private:
    RequestHandler handler_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace parlendo
