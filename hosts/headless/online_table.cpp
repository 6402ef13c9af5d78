/*
 * Carries out the two requests to the online table, asking for a challenge and submitting a
 * recording. Both functions dereference the table's address, the recording and the token untested,
 * because parseOptions has refused a line that lacks the ones its request needs. Results go to
 * stdout as one line of JSON and words for a person to stderr, so a script can parse stdout alone.
 * Failures the client throws are caught here and become exit statuses.
 */
#include "hosts/headless/online_table.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "hosts/session/exit_status.h"
#include "hosts/session/input_file.h"
#include "hosts/session/script.h"
#include "hosts/table/table_client.h"

namespace hosts::headless {

namespace status = session::exit_status;

namespace {

void say(const std::string& words) { std::fprintf(stderr, "plumpedal-headless: %s\n", words.c_str()); }

}  // namespace

int askChallenge(const Options& options) {
    try {
        table::TableClient client(*options.table);
        table::Challenge c = client.challenge(table::kChallengeTime, options.daily);
        // All are checked: hex digits, a time of day, a day's digits.
        if (c.day.empty())
            std::printf("{\"token\": \"%s\", \"clock\": \"%s\"}\n", c.token.c_str(), c.clock.c_str());
        else
            std::printf("{\"token\": \"%s\", \"clock\": \"%s\", \"daily\": \"%s\"}\n", c.token.c_str(), c.clock.c_str(),
                        c.day.c_str());
        // Stdout may be buffered, so a failed write can first show at this flush; the caller must
        // not take a lost token for success.
        return std::fflush(stdout) == 0 ? status::Ok : status::Failure;
    } catch (const table::Unreachable& e) {
        say("no challenge from the online table: " + e.why);
    } catch (const table::Refused& e) {
        say("no challenge from the online table: " + e.why);
    }
    // A refused challenge ends here like an unreachable table, whereas submitRun returns Failure
    // for a refusal.
    return status::Unavailable;
}

int submitRun(const Options& options) {
    // Read whole, and no further than the table takes.
    std::ifstream in;
    if (std::string why = session::openInput(*options.submit, in); !why.empty()) {
        say("cannot read " + session::quotedText(options.submit->string()) + ": " + why);
        return status::Usage;
    }
    // One byte over the limit is asked for, so an oversized recording stays longer than
    // kMostRecording instead of being cut to a length within it.
    std::string text(table::kMostRecording + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, so testing the stream itself would
    // reject ordinary recordings; badbit marks a real read error.
    if (in.bad()) {
        say("cannot read " + session::quotedText(options.submit->string()));
        return status::Usage;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    bool terminal = isatty(STDERR_FILENO);
    try {
        table::TableClient client(*options.table);
        std::string id = client.submit(text, *options.token, options.name.value_or(""));
        std::string last;
        table::Verdict v = client.follow(id, [&](const std::string& words) {
            // Progress is for someone watching, so a redirected stderr gets none of it, and a
            // repeated state is said once.
            if (terminal && words != last) say(words);
            last = words;
        });
        say(table::TableClient::words(v));
        nlohmann::json out = {{"id", v.id},
                              {"status", v.kind == table::Verdict::Kind::Verified   ? "verified"
                                         : v.kind == table::Verdict::Kind::Rejected ? "rejected"
                                                                                    : "unknown"}};
        if (!v.reason.empty()) out["reason"] = v.reason;
        nlohmann::json games = nlohmann::json::array();
        for (const auto& g : v.games) {
            nlohmann::json game = {{"difficulty", g.difficulty}, {"result", g.result}, {"place", g.place}};
            if (!v.day.empty()) game["dayPlace"] = g.dayPlace;
            games.push_back(game);
        }
        if (!v.day.empty()) out["daily"] = v.day;
        if (v.kind == table::Verdict::Kind::Verified) out["games"] = games;
        // By default dump throws on text that is not valid UTF-8, and neither handler below would
        // catch that; replace substitutes U+FFFD.
        std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fflush(stdout);
        return v.kind == table::Verdict::Kind::Verified   ? status::Ok
               : v.kind == table::Verdict::Kind::Rejected ? status::Failure
                                                          : status::Unavailable;
    } catch (const table::Refused& e) {
        say("the online table refused the run: " + e.why);
        return status::Failure;
    } catch (const table::Unreachable& e) {
        say("the online table could not be reached: " + e.why);
        return status::Unavailable;
    }
}

}  // namespace hosts::headless
