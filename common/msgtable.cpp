#include "common/msgtable.h"

#include <algorithm>
#include <cstring>

char gInfo[kInfoCapacity][kCfgValueSize];
char gErr[kErrCapacity][kCfgValueSize];

namespace {

MessageSlots gSlots {kInfoCapacity, kErrCapacity};

}  // namespace

const char* infoText(int n) { return n >= 0 && n < gSlots.info ? gInfo[n] : ""; }
const char* errText(int n) { return n >= 0 && n < gSlots.err ? gErr[n] : ""; }

void clearMessages(MessageSlots slots) {
    gSlots = {std::clamp(slots.info, 0, kInfoCapacity), std::clamp(slots.err, 0, kErrCapacity)};
    std::memset(gInfo, 0, sizeof gInfo);
    std::memset(gErr, 0, sizeof gErr);
}

bool storeMessage(const std::string& key, const std::string& value) {
    if (int n = cfgMessageNumber(key, "info", gSlots.info); n >= 0) {
        cfgStore(gInfo[n], value);
        return true;
    }
    if (int m = cfgMessageNumber(key, "err", gSlots.err); m >= 0) {
        cfgStore(gErr[m], value);
        return true;
    }
    return false;
}
