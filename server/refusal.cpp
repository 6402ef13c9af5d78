#include "server/refusal.h"

namespace server {

// Without a default, so that the compiler names a new kind left out here.
int httpStatus(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::Unreadable: return 400;
        case RefusalKind::NotFound: return 404;
        case RefusalKind::TokenUsed: return 409;
        case RefusalKind::Gone: return 410;
        case RefusalKind::BodyTooLarge: return 413;
        case RefusalKind::AddressTooLong: return 414;
        case RefusalKind::NotText: return 415;
        case RefusalKind::OverShare: return 429;
        case RefusalKind::HeadTooLarge: return 431;
        case RefusalKind::ServerFailed: return 500;
        case RefusalKind::DatabaseAway: return 503;
    }
    return 500;
}

}  // namespace server
