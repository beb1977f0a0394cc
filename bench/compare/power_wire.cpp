#include "compare/power_wire.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace mppt::compare {

namespace {
constexpr std::string_view kTag = "power-buckets\n";
}

std::string encode_power(const std::vector<PowerBucket>& buckets) {
    std::string text(kTag);
    char line[256];
    for (const PowerBucket& b : buckets) {
        const int n = std::snprintf(line, sizeof line, "%a %a %a %a %a %a\n", b.t_s, b.p_lo_w, b.p_hi_w, b.p_mpp_hi_w,
                                    b.energy_j, b.mpp_energy_j);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

std::vector<PowerBucket> decode_power(std::string_view text) {
    if (text.substr(0, kTag.size()) != kTag) throw std::runtime_error("not a run's power buckets");
    const std::string body(text.substr(kTag.size()));
    std::vector<PowerBucket> buckets;
    const char* p = body.c_str();
    while (*p != '\0') {
        PowerBucket b;
        double* fields[] = {&b.t_s, &b.p_lo_w, &b.p_hi_w, &b.p_mpp_hi_w, &b.energy_j, &b.mpp_energy_j};
        for (double* f : fields) {
            char* end = nullptr;
            *f = std::strtod(p, &end);
            if (end == p) throw std::runtime_error("a run's power buckets are garbled");
            p = end;
        }
        if (*p != '\n') throw std::runtime_error("a run's power buckets are garbled");
        ++p;
        buckets.push_back(b);
    }
    return buckets;
}

}  // namespace mppt::compare
