/*
 * Builds a session's name from its local time, the best result of its games and the marks that
 * apply.
 */
#include "hosts/session/kept_name.h"

#include <algorithm>

namespace hosts::session {

std::string keptName(std::time_t when, const std::vector<GameResult>& games, bool online) {
    char stamp[32];
    std::tm local{};
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H.%M.%S", &local);
    std::string name = stamp;
    if (!games.empty()) {
        // The result and the table mark can come from different games: any ranked game adds
        // "_table", not just the best.
        auto best = std::max_element(games.begin(), games.end(),
                                     [](const auto& a, const auto& b) { return a.result < b.result; });
        name += "_" + std::to_string(best->result);
        if (std::any_of(games.begin(), games.end(), [](const auto& g) { return g.rank > 0; })) name += "_table";
    }
    return online ? name + "_online" : name;
}

}  // namespace hosts::session
