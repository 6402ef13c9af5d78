/*
 * Screens a submitted recording by a chain of checks that stops at the first failure and returns
 * its reason, or nullopt when it passes. officialFiles() hashes the data folder, and refusal()
 * compares those hashes with the ones the recording's start names. Size and character checks come
 * before the parser, so that it sees only plain text of bounded length; the rest work on the
 * parsed recording. What goes on in `Checked` is written anew from that parsed form, not copied
 * from the body.
 */
#include "server/run_checks.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hiscore/hiscore_table.h"
#include "hosts/session/hash.h"
#include "hosts/session/recording_reader.h"
#include "hosts/session/recording_text.h"
#include "hosts/session/session_files.h"
#include "platform/dos.h"
#include "server/reason_text.h"

namespace server {

std::vector<hosts::session::FileHash> officialFiles(const std::filesystem::path& dataDir) {
    std::vector<hosts::session::FileHash> out;
    for (const char* name : hosts::session::kSessionFiles) {
        // Kept in the list without a hash, so that refusal() still demands the name but turns down
        // a recording that gives a hash for it.
        if (name == hiscore::kFileName) {
            out.push_back({name, std::nullopt});
            continue;
        }
        std::ifstream in(dataDir / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened sets failbit without eofbit, and so stops here.
        if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + (dataDir / name).string());
        if (bytes.empty()) throw std::runtime_error("the data folder has no " + std::string(name));
        out.push_back({name, hosts::session::hashBytes(bytes.data(), bytes.size())});
    }
    return out;
}

std::string clockText(std::uint32_t s) {
    char text[16];
    // Whole days drop out: 90061 seconds is 25:01:01 and prints "01:01:01".
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600 % 24, s / 60 % 60, s % 60);
    return text;
}

std::string tooLargeReason() { return "the recording is larger than " + sizeText(kMaxRecordingBytes); }

std::string tooLongReason() {
    return "the run is longer than the table's " + durationText(static_cast<std::int64_t>(kMaxRunSeconds));
}

// `checked` means something only when nullopt comes back: the last size check can still refuse
// after both fields are set.
std::optional<std::string> refusal(const std::string& body, const std::vector<hosts::session::FileHash>& official,
                                   Checked& checked) {
    if (body.empty()) return "the body is empty: post the recording";
    if (body.size() > kMaxRecordingBytes) return tooLargeReason();
    // A recording is plain ASCII lines; anything else is not one.
    for (unsigned char c : body)
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7E) return "the body is not a recording's text";
    hosts::session::Recording rec;
    try {
        std::istringstream in(body);
        rec = hosts::session::parseRecording(in, "recording");
    } catch (const hosts::session::RecordingError& e) {
        return "not a recording: " + e.message;
    }
    if (!rec.results) return "the recording was cut short: it has no results";
    for (const auto& want : official) {
        const hosts::session::FileHash* got = nullptr;
        for (const auto& f : rec.start.files)
            if (f.name == want.name) got = &f;
        if (!got) return "the recording does not name " + want.name;
        // Two missing hashes compare equal, which is how the hi-score file passes.
        if (got->hash != want.hash)
            return want.hash ? "made with a " + want.name + " other than the server's"
                             : "the run must start from the default hi-score table (" + want.name + " missing)";
    }
    // Each official name was found above, so with distinct official names an equal count rules out
    // extra and repeated ones.
    if (rec.start.files.size() != official.size()) return "the recording names files the game does not read";
    if (rec.start.heapBytes != platform::dos::kDefaultHeapSize) return "the run must start with the default heap";
    if (!rec.start.card) return "the run must be played with the sound card (the recording says card no)";
    // The cap is 20 * 60 * 70 = 84000 retraces, and a run of exactly that many passes.
    if (rec.until && *rec.until > kMaxRetraces) return tooLongReason();
    // The last event stands for them all, which relies on events being in time order; the script's
    // entries are each looked at instead.
    if (!rec.events.empty() && platform::retraceAt(rec.events.back().at) > kMaxRetraces) return tooLongReason();
    for (const auto& e : rec.script)
        if (e.retrace > kMaxRetraces) return tooLongReason();
    checked.clockSeconds = rec.start.clockSeconds;
    checked.text = hosts::session::recordingText(rec);
    // Rewriting can lengthen a recording, so a body under the cap may go over it here.
    if (checked.text.size() > kMaxRecordingBytes)
        return tooLargeReason() + " as the game writes it (a tap is a press and a release)";
    return std::nullopt;
}

}  // namespace server
