// The program's messages on standard error: one line each, "tavlin: " first.
//
// A message often quotes outside text (a setting, a path, a server's reply).
// Control characters in it are written as escapes (ESC as \x1b, NUL as \0, a
// line feed as \n) and ill-formed UTF-8 as U+FFFD, so a quoted value can never
// move the cursor, recolour the terminal, end the line early or forge a second
// "tavlin: " line.
#pragma once

#include <string>
#include <string_view>

namespace tavlin_base {

// Writes "tavlin: <message>" and a line feed to standard error in one write, so
// lines from several threads never interleave.
void print_diagnostic(std::string_view message);

// Prints the message as above and stops the program (abort, so a core dump or
// the sanitizers show where). For states the program cannot continue from.
[[noreturn]] void fatal(std::string_view message);

// The whole line print_diagnostic writes, line feed included.
std::string diagnostic_line(std::string_view message);

}  // namespace tavlin_base
