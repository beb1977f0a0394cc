#pragma once

// What differs between two records of a sweep's settings (the `settings`
// column of a results file, report/run_identity), in words, for a refusal:
// --resume holds a file against this sweep, merge one shard's file against
// another's. A record is a long line, so only what differs is named.

#include <string>

namespace mppt::sweep {

// Each clause (split by "; ") that differs, as "stage bus=48 V against
// bus=36 V": each differing name=value with its unit, after the words that
// name its clause; a clause of plain words ("stage model averaged") whole,
// and "settle=0.2 s against settle=0.01 s" for a clause of one setting.
// `first`'s value comes first. The whole records when their shapes differ;
// "nothing" when they are equal.
std::string settings_difference(const std::string& first, const std::string& second);

}  // namespace mppt::sweep
