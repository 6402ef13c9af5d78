// The game in a browser page. The page (page.js) starts it once the player
// has clicked or pressed a key, with the game's data files in /plumpedal
// and the hi-score file put back there from the browser's storage.
#include <cstdio>
#include <ctime>
#include <optional>

#include "hosts/session/exit_status.h"
#include "hosts/session/recording.h"
#include "hosts/session/session.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_page.h"
#include "platform/machine.h"
#include "shell/program.h"

int main() {
    platform::MachineConfig config;
    config.workingDirectory = "/plumpedal";
    // The time of day the program starts at: the online table's, or as DOS would give it.
    std::time_t wall = std::time(nullptr);
    if (int table = plumpedal_page_start_clock(); table >= 0 && table < 24 * 3600)
        config.clockSeconds = static_cast<std::uint32_t>(table);
    else if (std::tm local{}; localtime_r(&wall, &local))
        config.clockSeconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);

    std::optional<int> exitCode;
    try {
        hosts::web::WebHost host;
        hosts::session::SessionSteps steps;
        steps.started = [&] {
            host.startClock(
                hosts::session::startOfSession(config.clockSeconds, config.heapBytes, config.soundCardBase != 0));
            return true;
        };
        steps.finished = [&](const hosts::session::Outcome& outcome) {
            exitCode = outcome.programExit;
            host.finishSession(exitCode);
        };
        hosts::session::runSession(host, config, shell::programMain, steps);
    } catch (const hosts::session::OutputError& e) {
        std::fprintf(stderr, "plumpedal: %s\n", e.message.c_str());
        exitCode = hosts::session::exit_status::Software;
    }
    plumpedal_page_session_over(exitCode.value_or(-1));
    return hosts::session::exit_status::Ok;  // the page has been told how the session ended
}
