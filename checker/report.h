// MorwickCheck's output: readable text, or one JSON document.
#pragma once

#include "checker/linecheck.h"
#include "checker/plan.h"
#include "sysutil/textescape.h"

#include <string>
#include <vector>

struct CheckResult {
    std::string file;
    std::vector<LineVerdict> lines;
    CheckPlan plan;
    int status = 0;
};

// The exit status the verdicts give.
int checkStatus(const std::vector<LineVerdict>& lines);

std::string textReport(const CheckResult& r);
std::string jsonReport(const CheckResult& r);

using sysutil::jsonString;
