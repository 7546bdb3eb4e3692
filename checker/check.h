// The whole check of one rep file: parse with the applier's parser, look at
// the run on the distribution given, report.
#pragma once

#include "checker/options.h"
#include "checker/report.h"

#include <string>

// Reads and checks the file; false when it cannot be read (`error` says why).
bool checkRepFile(const CheckOptions& options, CheckResult& result, std::string& error);

// The program: arguments without the program name; output to `out` and
// `err`; returns the exit status.
int runCheck(const std::vector<std::string>& args, std::string& out, std::string& err);
