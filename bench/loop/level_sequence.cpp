#include "loop/level_sequence.hpp"

#include <stdexcept>
#include <string>

#include "loop/run_ranges.hpp"

namespace mppt::bench {

LevelSequence make_level_sequence(const std::vector<double>& irradiances_w_m2,
                                  const std::vector<double>& temperatures_c, double level_duration_s) {
    if (irradiances_w_m2.empty()) throw std::invalid_argument("give at least one irradiance level");
    if (temperatures_c.size() != 1 && temperatures_c.size() != irradiances_w_m2.size()) {
        throw std::invalid_argument("give one cell temperature, or one per irradiance level (" +
                                    std::to_string(irradiances_w_m2.size()) + " levels, " +
                                    std::to_string(temperatures_c.size()) + " temperatures)");
    }
    if (std::string why = checks::at("level_duration_s", kLevelDurationRange.problem(level_duration_s)); !why.empty()) {
        throw std::invalid_argument(why);
    }
    LevelSequence seq;
    std::vector<scenario::Profile::Breakpoint> bps;
    for (std::size_t k = 0; k < irradiances_w_m2.size(); ++k) {
        const pv::Conditions c{irradiances_w_m2[k], temperatures_c.size() == 1 ? temperatures_c[0] : temperatures_c[k]};
        const double begin = static_cast<double>(k) * level_duration_s;
        const double end = static_cast<double>(k + 1) * level_duration_s;
        bps.push_back({begin, c});
        bps.push_back({end, c});
        seq.windows.push_back({std::to_string(k + 1), begin, end});
    }
    seq.profile = scenario::Profile(std::move(bps), static_cast<double>(irradiances_w_m2.size()) * level_duration_s);
    return seq;
}

}  // namespace mppt::bench
