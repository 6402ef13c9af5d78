// libFuzzer target: any text as a recording, parsed, written back as a
// recording is written and parsed again. What the parser takes, the writer
// must write so that it reads the same: the second text is the first.
#include <sstream>

#include "hosts/session/recording_reader.h"
#include "hosts/session/recording_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    hosts::session::Recording first;
    try {
        first = hosts::session::parseRecording(in, "fuzz");
    } catch (const hosts::session::RecordingError&) {
        return 0;
    }
    for (std::size_t i = 1; i < first.script.size(); ++i)
        if (first.script[i].retrace < first.script[i - 1].retrace) __builtin_trap();  // delivered in order
    for (std::size_t i = 1; i < first.events.size(); ++i)
        if (first.events[i].at < first.events[i - 1].at) __builtin_trap();
    std::string text = hosts::session::recordingText(first);
    std::istringstream again(text);
    try {
        if (hosts::session::recordingText(hosts::session::parseRecording(again, "again")) != text) __builtin_trap();
    } catch (const hosts::session::RecordingError& e) {
        std::fprintf(stderr, "written back, it no longer reads: %s\n", e.message.c_str());
        __builtin_trap();
    }
    return 0;
}
