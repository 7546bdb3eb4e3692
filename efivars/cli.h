// The nvkeeper command line and program flow; returns the exit status.
#pragma once

namespace nvk {

constexpr const char* NVKEEPER_VERSION = "1.0.0";

int nvkeeper_main(int argc, char** argv);

}  // namespace nvk
