#include "report/csv_trace.hpp"

#include <fmt/format.h>

#include "report/output_file.hpp"

namespace mppt::report {

void write_csv_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace) {
    OutputFile out(file);
    fmt::print(out.stream(),
               "time_s,irradiance_w_m2,temperature_c,v_v,i_a,p_w,p_mpp_w,v_ref_v,u,err_v,duty,v_mpp_v\n");
    for (const bench::TraceSample& s : trace) {
        fmt::print(out.stream(), "{:.9g},{:.6g},{:.6g},{:.9g},{:.9g},{:.9g},{:.9g},{:.9g},{:.9g},{:.9g},{:.9g},{:.9g}\n",
                   s.t_s, s.irradiance_w_m2, s.temperature_c, s.v, s.i, s.p, s.p_mpp, s.v_ref, s.u, s.err,
                   s.duty, s.v_mpp);
    }
    out.commit();
}

}  // namespace mppt::report
