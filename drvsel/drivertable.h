// The table of drivers already written to the script: 37 buckets chosen by
// the first character of the driver name, each a chain in insertion order.
// A hash set over the same records answers whether an equal one is held, so
// a long list of distinct drivers is not walked chain by chain.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace drvsel {

constexpr int kHashBuckets = 37;

struct TYP_STR_USE_DRIVER {
    std::string driverName;
    std::string downloadPath;
    std::string insmodOption;
    std::string driverOption;
};

// "0"-"9" give 0-9, letters 10-35 (either case), anything else 36.
int GetHashIndex(char c);

class DriverTable {
public:
    // True when an equal record (same driver name, insmod option and driver
    // option; the download path is not compared) is already held. Otherwise
    // the table takes the record, `stored` points at it and the result is false.
    bool IsFinished(std::unique_ptr<TYP_STR_USE_DRIVER> record, const TYP_STR_USE_DRIVER** stored = nullptr);
    std::size_t Count() const;

private:
    // Over driver name, insmod option and driver option: the fields compared.
    struct SameHash {
        std::size_t operator()(const TYP_STR_USE_DRIVER* r) const;
    };
    struct Same {
        bool operator()(const TYP_STR_USE_DRIVER* a, const TYP_STR_USE_DRIVER* b) const;
    };

    std::vector<std::unique_ptr<TYP_STR_USE_DRIVER>> buckets_[kHashBuckets];
    std::unordered_set<const TYP_STR_USE_DRIVER*, SameHash, Same> held_;  // the records of the chains
};

}  // namespace drvsel
