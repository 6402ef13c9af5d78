// The window program's lines on stderr. Outside text (a file's name, an
// option, a key name from the settings file) is put in quoted, as every
// program here quotes it: 60 bytes at most, a control byte as \xNN. say()
// then escapes whatever control byte is left (SDL's own error text may
// carry one), so nothing a terminal would act on reaches it.
#pragma once

#include <string>
#include <string_view>

namespace hosts::window {

// "plumpedal: " and the text, one line.
void say(std::string_view text);
// Outside text, quoted.
std::string quote(std::string_view text);
// A path of the program's own (a screenshot, its folder, its settings
// file): whole, for it is the answer, escaped as quote() does.
std::string quotePath(std::string_view text);

}  // namespace hosts::window
