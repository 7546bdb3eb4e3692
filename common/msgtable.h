// The message table of morwick.cfg: the texts of its info<n> and err<n>
// keys, which the applier and the cleaner write to their logs.
#pragma once

#include "common/cfgfile.h"

#include <string>

// Room for the largest table a program reads.
constexpr int kInfoCapacity = 40;               // info0 .. info39
constexpr int kErrCapacity = 50;                // err0 .. err49

// How many info and err slots a program reads (at most the capacities).
struct MessageSlots {
    int info;
    int err;
};

extern char gInfo[kInfoCapacity][kCfgValueSize];
extern char gErr[kErrCapacity][kCfgValueSize];

// Configured message texts; an unconfigured or unknown number gives "".
const char* infoText(int n);
const char* errText(int n);

// Empties the table and limits it to `slots` until the next call.
void clearMessages(MessageSlots slots);

// Keeps the value of an "info<n>" or "err<n>" key within the slots; false
// for any other key.
bool storeMessage(const std::string& key, const std::string& value);
