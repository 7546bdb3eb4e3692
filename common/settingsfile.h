// Reading the agent's settings file, <base>/morwick/etc/<name>, at the start
// of a run.
#pragma once

#include <cstdio>
#include <string>

constexpr const char* kSettingsDir = "/morwick/etc/";
constexpr const char* kSettingsOpenError = "morwick.cfg open error";

// Reads an open settings stream; nullptr when the file is usable, else the
// message that ends the run.
using SettingsParser = const char* (*)(std::FILE* stream, const char* baseDir);
// Ends the run with the message (a program's abort path).
using SettingsFault = void (*)(const char* message);

std::string settingsFilePath(const char* baseDir, const char* name);

// Opens and parses the file; a file that cannot be opened or that the parser
// refuses goes to `fault`. True when the settings were read.
bool readSettingsFile(const char* baseDir, const char* name, SettingsParser parse, SettingsFault fault);
