#include "report/curve_csv.hpp"

#include <fmt/format.h>

#include "report/output_file.hpp"

namespace mppt::report {

void write_curve_csv(const std::filesystem::path& file, const pv::CurveSamples& curve) {
    OutputFile out(file);
    fmt::print(out.stream(), "{}", kCurveCsvHeader);
    const pv::OperatingPoint& global = curve.global_peak();
    for (const pv::OperatingPoint& p : curve.points) {
        const int peak = p.v == global.v ? 2 : curve.is_peak(p) ? 1 : 0;
        fmt::print(out.stream(), "{:.9g},{:.9g},{:.9g},{}\n", p.v, p.i, p.p, peak);
    }
    out.commit();
}

}  // namespace mppt::report
