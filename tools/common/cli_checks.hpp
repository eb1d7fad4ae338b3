#pragma once
// Checks for numeric command-line options that CLI11 would otherwise take: a minus sign on an
// unsigned option wraps round to a huge count, and "nan" passes every range check.
#include <CLI/CLI.hpp>

namespace brindlemar::tools {

// The text must not start with a minus sign (after white space): for unsigned options.
CLI::Validator not_negative();
// The text must read as a finite number: not "nan", "inf" or an overflow.
CLI::Validator finite_number();

}  // namespace brindlemar::tools
