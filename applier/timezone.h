// Time zone writers.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kClockLineMax = 127;    // clock file lines are copied in pieces
constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";
constexpr int kExecFailedStatus = 127;       // status reported when timedatectl cannot start

// true for a zone name of the zone database: relative, without a ".."
// component, made of letters, digits and "/_+-.".
bool zoneNameUsable(const char* zone);
// Whether `dir` holds the zone's file (a regular file).
bool zoneFileExists(const std::string& dir, const char* zone);

// Clock file and /etc/localtime (older Red Hat and SUSE).
void applyTimezone(const char* zone);
// timedatectl set-timezone (newer distributions).
void applyTimezone_timedatectl(const char* zone);
