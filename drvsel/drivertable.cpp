/*
 * Keeps one copy of each distinct driver record and tells whether an equal one came before. The
 * chains own the records and the set only points at them, so the compared fields must not change
 * while a record is held.
 */
#include "drivertable.h"

#include <functional>

namespace drvsel {

int GetHashIndex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return kHashBuckets - 1;
}

std::size_t DriverTable::SameHash::operator()(const TYP_STR_USE_DRIVER* r) const {
    std::hash<std::string> h;
    std::size_t v = h(r->driverName);
    for (const std::string* s : {&r->insmodOption, &r->driverOption}) v = v * 1000003u ^ h(*s);
    return v;
}

bool DriverTable::Same::operator()(const TYP_STR_USE_DRIVER* a, const TYP_STR_USE_DRIVER* b) const {
    return a->driverName == b->driverName && a->insmodOption == b->insmodOption && a->driverOption == b->driverOption;
}

bool DriverTable::IsFinished(std::unique_ptr<TYP_STR_USE_DRIVER> record, const TYP_STR_USE_DRIVER** stored) {
    // An equal record has the same first character: it would be in the same chain.
    if (held_.count(record.get()) != 0) return true;
    char first = record->driverName.empty() ? '\0' : record->driverName[0];
    auto& chain = buckets_[GetHashIndex(first)];
    chain.push_back(std::move(record));
    // Growth of a chain moves the owning pointers, not the records, so the addresses in the set
    // and in `stored` stay valid.
    held_.insert(chain.back().get());
    if (stored) *stored = chain.back().get();
    return false;
}

std::size_t DriverTable::Count() const {
    std::size_t n = 0;
    for (const auto& chain : buckets_) n += chain.size();
    return n;
}

}  // namespace drvsel
