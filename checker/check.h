// The whole check of one rep file: parse with the applier's parser, look at
// the run on the distribution given, report.
#pragma once

#include "checker/options.h"
#include "checker/report.h"

#include <string>

// Reads and checks the file; false when it cannot be read (`error` says why).
bool checkRepFile(const CheckOptions& options, CheckResult& result, std::string& error);

// --encode-password: the rep line of the password read from `input` (one
// line; its line end is not part of it) on `out`, exit status 0; a password
// that Morwick cannot set (a line break, a NUL byte, too long) gives a
// message on `err` and 2.
int encodePassword(const std::string& input, std::string& out, std::string& err);

// The program: arguments without the program name; output to `out` and
// `err`; returns the exit status.
int runCheck(const std::vector<std::string>& args, std::string& out, std::string& err);
