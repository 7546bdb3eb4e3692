// MorwickCheck's output: readable text, or one JSON document.
#pragma once

#include "checker/linecheck.h"
#include "checker/plan.h"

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

// A JSON string literal: quotes, backslashes, control characters and bytes
// above 0x7e escaped (a byte above 0x7e as the code point of that value).
std::string jsonString(const std::string& text);
