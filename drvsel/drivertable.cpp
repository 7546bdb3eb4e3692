#include "drivertable.h"

namespace drvsel {

int GetHashIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return kHashBuckets - 1;
}

bool DriverTable::IsFinished(std::unique_ptr<TYP_STR_USE_DRIVER> record, const TYP_STR_USE_DRIVER** stored) {
    char first = record->driverName.empty() ? '\0' : record->driverName[0];
    auto& chain = buckets_[GetHashIndex(first)];
    for (const auto& held : chain)
        if (held->driverName == record->driverName && held->insmodOption == record->insmodOption &&
            held->driverOption == record->driverOption)
            return true;
    chain.push_back(std::move(record));
    if (stored) *stored = chain.back().get();
    return false;
}

std::size_t DriverTable::Count() const {
    std::size_t n = 0;
    for (const auto& chain : buckets_) n += chain.size();
    return n;
}

}  // namespace drvsel
