// What the stand-in sign-in service keeps in its state file, and reads back at the start.
#include <set>

#include "server/signin/SigninService.h"

namespace parlendo::standin::signin {

namespace {

// An absent value is written as an explicit null, which optionalText turns back into nullopt.
json::Json nullable(const std::optional<std::string>& value) {
    return value ? json::Json(*value) : json::Json(nullptr);
}

// A missing key and a null both give nullopt. A value of another type throws, and restore reports
// that as a StandinError.
std::optional<std::string> optionalText(const json::Json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || value->is_null()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

// Takes no lock itself, so the caller must already hold whatever guards these members. Each call
// stores a complete snapshot under "signin"; restore reads the same keys, so a renamed key has to
// change in both.
void SigninService::saveLocked() const {
    if (!state_) return;
    json::Json users = json::Json::array();
    for (const User& user : users_) {
        users.push_back({{"id", user.id},
                         {"email", user.email},
                         {"emailId", user.emailId},
                         {"firstName", nullable(user.firstName)},
                         {"lastName", nullable(user.lastName)}});
    }
    // Only what a signed-in device needs: its client with the sessions still active, and the
    // session tokens not yet expired. Signed-out devices start afresh.
    json::Json sessions = json::Json::array();
    json::Json clients = json::Json::array();
    // Ids of the sessions written below. The token loop filters by this set, so the clients must
    // be walked first.
    std::set<std::string> kept;
    for (const auto& [id, client] : clients_) {
        json::Json sessionIds = json::Json::array();
        for (const std::string& sessionId : client.sessionIds) {
            // Throws std::out_of_range for an id sessions_ lacks: a session may leave sessions_
            // only once no client lists it.
            const Session& session = sessions_.at(sessionId);
            // The status is not written, as only active sessions get past this line.
            if (session.status != "active") continue;
            sessionIds.push_back(sessionId);
            kept.insert(sessionId);
            sessions.push_back({{"id", session.id}, {"userId", session.userId}, {"clientId", session.clientId}});
        }
        // A client with one active and one ended session is saved with the active one alone; with
        // none left, it is dropped together with its token.
        if (sessionIds.empty()) continue;
        clients.push_back({{"id", client.id},
                           {"token", client.token},
                           {"sessionIds", std::move(sessionIds)},
                           {"lastActiveSessionId", nullable(client.lastActiveSessionId)}});
    }
    json::Json tokens = json::Json::array();
    const auto now = std::chrono::system_clock::now();
    for (const auto& [jwt, issued] : tokens_) {
        // A token whose expiry equals now already counts as expired.
        if (issued.expiresAt <= now || !kept.contains(issued.sessionId)) continue;
        // The expiry is cut to whole seconds: 1000.9 s is saved as 1000, so a restored token ends
        // up to a second early, never late.
        tokens.push_back({{"jwt", jwt},
                          {"sessionId", issued.sessionId},
                          {"userId", issued.userId},
                          {"expiresAt", std::chrono::duration_cast<std::chrono::seconds>(
                                            issued.expiresAt.time_since_epoch())
                                            .count()}});
    }
    state_->store("signin", json::Json{{"users", std::move(users)},
                                       {"sessions", std::move(sessions)},
                                       {"clients", std::move(clients)},
                                       {"tokens", std::move(tokens)}});
}

// Meant for a service that is still empty: users are appended, so a second call would duplicate
// them, while the maps overwrite equal ids. Null means nothing was stored and changes nothing.
void SigninService::restore(const json::Json& stored) {
    if (stored.is_null()) return;
    try {
        for (const json::Json& user : stored.at("users")) {
            users_.push_back(User{user.at("id").get<std::string>(), user.at("email").get<std::string>(),
                                  user.at("emailId").get<std::string>(), optionalText(user, "firstName"),
                                  optionalText(user, "lastName")});
        }
        for (const json::Json& session : stored.at("sessions")) {
            const std::string id = session.at("id").get<std::string>();
            sessions_[id] = Session{id, session.at("userId").get<std::string>(),
                                    session.at("clientId").get<std::string>()};
        }
        for (const json::Json& client : stored.at("clients")) {
            const std::string id = client.at("id").get<std::string>();
            clients_[id] = Client{id,
                                  client.at("token").get<std::string>(),
                                  client.at("sessionIds").get<std::vector<std::string>>(),
                                  optionalText(client, "lastActiveSessionId"),
                                  {},
                                  {}};
        }
        for (const json::Json& token : stored.at("tokens")) {
            // Expiry is not checked here: a token that ran out since the save returns with its
            // past expiresAt, and the next save drops it.
            tokens_[token.at("jwt").get<std::string>()] = IssuedToken{
                token.at("sessionId").get<std::string>(), token.at("userId").get<std::string>(),
                std::chrono::system_clock::time_point(std::chrono::seconds(token.at("expiresAt").get<long long>()))};
        }
    } catch (const json::Json::exception& error) {
        // A missing key or a wrong type ends the reading here; entries read before it stay in the
        // members.
        throw StandinError(std::string("cannot read the sign-in state: ") + error.what());
    }
}

}  // namespace parlendo::standin::signin
