#include "runner/run_wire.hpp"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace mppt::runner {

namespace {

// Frames larger than this are a corrupt stream, not a result: a result of a
// million windows stays well below it.
constexpr std::uint32_t kMaxFrame = 1u << 30;

class Encoder {
public:
    template <typename T>
    requires std::is_arithmetic_v<T>
    void put(T x) { out_.append(reinterpret_cast<const char*>(&x), sizeof x); }
    void put(const std::string& s) {
        put(static_cast<std::uint64_t>(s.size()));
        out_ += s;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class Decoder {
public:
    explicit Decoder(std::string_view in) : in_(in) {}
    template <typename T>
    requires std::is_arithmetic_v<T>
    void get(T& x) {
        need(sizeof x);
        std::memcpy(&x, in_.data() + at_, sizeof x);
        at_ += sizeof x;
    }
    void get(std::string& s) {
        std::uint64_t n = 0;
        get(n);
        need(n);
        s.assign(in_.data() + at_, n);
        at_ += n;
    }
    bool done() const { return at_ == in_.size(); }

private:
    void need(std::uint64_t n) const {
        if (n > in_.size() - at_) throw std::runtime_error("a run's result arrived cut short");
    }
    std::string_view in_;
    std::size_t at_ = 0;
};

// Every field, in one order for both directions. A field added to these
// structures must be added here too, or the parent would never see it: the
// size checks below stop the build until it is.
static_assert(sizeof(metrics::WindowMetrics) == sizeof(std::string) + (24 + pv::kMaxShadedSubstrings) * sizeof(double),
              "WindowMetrics changed: carry the new field across in run_wire.cpp");
static_assert(sizeof(bench::RunResult) == 8 + sizeof(std::string) + sizeof(metrics::WindowMetrics) +
                                              sizeof(std::vector<metrics::WindowMetrics>) +
                                              sizeof(std::vector<bench::TraceSample>) + 5 * 8,
              "RunResult changed: carry the new field across in run_wire.cpp");

template <typename Io, typename W>
void fields(Io& io, W& m) {
    io(m.label);
    io(m.begin_s);
    io(m.end_s);
    io(m.conditions.irradiance_w_m2);
    io(m.conditions.cell_temperature_c);
    for (auto& f : m.conditions.shading) io(f);
    io(m.energy_j);
    io(m.mpp_energy_j);
    io(m.local_mpp_energy_j);
    io(m.steady_begin_s);
    io(m.steady_energy_j);
    io(m.steady_mpp_energy_j);
    io(m.steady_duration_s);
    io(m.steady_p_min_w);
    io(m.steady_p_max_w);
    io(m.time_to_99_s);
    io(m.duty_min_time_s);
    io(m.duty_max_time_s);
    io(m.max_abs_u);
    io(m.final_point.v);
    io(m.final_point.i);
    io(m.final_point.p);
    io(m.final_mpp.v);
    io(m.final_mpp.i);
    io(m.final_mpp.p);
    io(m.final_local_mpp_w);
}

template <typename Io, typename R>
void result_fields(Io& io, R& r) {
    io(r.diverged);
    io(r.divergence);
    fields(io, r.total);
    io(r.host_steps);
    io(r.plant_substeps);
    io(r.curve_updates);
    io(r.max_substep_s);
    io(r.wall_s);
}

}  // namespace

std::string frame(MessageType type, std::string_view payload) {
    const auto size = static_cast<std::uint32_t>(payload.size() + 1);
    std::string f(reinterpret_cast<const char*>(&size), sizeof size);
    f += static_cast<char>(type);
    f += payload;
    return f;
}

std::string encode_result(const bench::RunResult& result) {
    Encoder e;
    auto put = [&e](const auto& x) { e.put(x); };
    result_fields(put, result);
    e.put(static_cast<std::uint64_t>(result.windows.size()));
    for (const metrics::WindowMetrics& w : result.windows) fields(put, w);
    return e.take();
}

bench::RunResult decode_result(std::string_view payload) {
    Decoder d(payload);
    auto get = [&d](auto& x) { d.get(x); };
    bench::RunResult r;
    result_fields(get, r);
    std::uint64_t windows = 0;
    d.get(windows);
    if (windows > payload.size()) throw std::runtime_error("a run's result arrived garbled");
    r.windows.resize(windows);
    for (metrics::WindowMetrics& w : r.windows) fields(get, w);
    if (!d.done()) throw std::runtime_error("a run's result arrived garbled");
    return r;
}

std::string encode_double(double x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); }

double decode_double(std::string_view payload) {
    double x = 0.0;
    if (payload.size() != sizeof x) throw std::runtime_error("a progress report arrived garbled");
    std::memcpy(&x, payload.data(), sizeof x);
    return x;
}

std::optional<FrameReader::Message> FrameReader::next() {
    std::uint32_t size = 0;
    if (buffer_.size() - consumed_ < sizeof size) return std::nullopt;
    std::memcpy(&size, buffer_.data() + consumed_, sizeof size);
    if (size == 0 || size > kMaxFrame) throw std::runtime_error("the run's messages arrived garbled");
    if (buffer_.size() - consumed_ - sizeof size < size) return std::nullopt;
    const char* at = buffer_.data() + consumed_ + sizeof size;
    const auto type = static_cast<std::uint8_t>(at[0]);
    if (type < 1 || type > static_cast<std::uint8_t>(MessageType::finished)) {
        throw std::runtime_error("the run's messages arrived garbled");
    }
    Message m{static_cast<MessageType>(type), std::string(at + 1, size - 1)};
    consumed_ += sizeof size + size;
    if (consumed_ == buffer_.size() || consumed_ > (1u << 20)) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    return m;
}

}  // namespace mppt::runner
