// What the table refuses, by kind, beside the reason it gives in words.
// The kind alone picks the HTTP status, in one table (refusal.cpp), so a
// reason can be worded anew without changing the answer a client sees,
// and the transport, the store and the routes answer one kind alike.
#pragma once

#include <string>

namespace server {

enum class RefusalKind {
    Unreadable,  // a request, a parameter or a recording the table does not take
    NotFound,  // no such page, run or token
    TokenUsed,  // the token has its run already
    Gone,  // a token expired, a rejected run's recording let go
    BodyTooLarge,  // the body past its cap
    AddressTooLong,  // the request's address past its cap
    NotText,  // a body that is not text/plain
    OverShare,  // a client past its share: requests a minute, live tokens, runs waiting, bytes a day
    HeadTooLarge,  // the request's head past its cap, or too many header lines
    ServerFailed,  // a fault of the server's own
    DatabaseAway,  // the database busy or out of reach
};

struct Refusal {
    RefusalKind kind = RefusalKind::Unreadable;
    std::string reason;
};

// The HTTP status a refusal of that kind is answered with.
int httpStatus(RefusalKind kind);

}  // namespace server
