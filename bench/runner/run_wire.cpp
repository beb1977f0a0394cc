/*
 * Carries a run's settings and result between parent and child as bytes, and frames the messages
 * on the pipe. Encoder appends each value's raw bytes, strings with a 64-bit length before them
 * and paths as UTF-8 text; Decoder reads the same sequence and checks every read against the bytes
 * left. One field-list template per structure serves both directions, so writing and reading keep
 * one order, and static_asserts on the structures' sizes stop the build when a field is added
 * without being carried. A frame is a 32-bit length, a type byte and a payload, and FrameReader
 * cuts frames out of the bytes received.
 */
#include "runner/run_wire.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "paths/path_text.hpp"

namespace mppt::runner {

namespace {

// Frames larger than this are a corrupt stream, not a result: a result of a
// million windows stays well below it.
constexpr std::uint32_t kMaxFrame = 1u << 30;

class Encoder {
public:
    // Bools and numbers are copied byte for byte in this machine's layout: a double takes 8 bytes,
    // a bool sizeof(bool).
    template <typename T>
    requires std::is_arithmetic_v<T>
    void put(T x) { out_.append(reinterpret_cast<const char*>(&x), sizeof x); }
    // The length goes first, so zero bytes or anything else inside the string survive the trip.
    void put(const std::string& s) {
        put(static_cast<std::uint64_t>(s.size()));
        out_ += s;
    }
    // As UTF-8, the same on every system.
    void put(const std::filesystem::path& p) { put(paths::text_of_path(p)); }
    template <typename E>
    requires std::is_enum_v<E>
    void put(E x) { put(static_cast<std::underlying_type_t<E>>(x)); }
    // Moves the bytes out, so each encoder yields one message.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads from a view it does not own, so the bytes must outlive it; at_ never passes in_.size(),
// since every step forward follows a need() check.
class Decoder {
public:
    // `what` names the bytes in an error: "a run's result".
    explicit Decoder(std::string_view in, std::string what = "a run's result") : in_(in), what_(std::move(what)) {}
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
        // n is compared as 64 bits against what is left, so a garbled length of, say, 2^60 throws
        // "cut short" instead of reading past the end.
        need(n);
        s.assign(in_.data() + at_, n);
        at_ += n;
    }
    void get(std::filesystem::path& p) {
        std::string text;
        get(text);
        p = paths::path_of_text(text);
    }
    template <typename E>
    requires std::is_enum_v<E>
    void get(E& x) {
        std::underlying_type_t<E> v{};
        get(v);
        x = static_cast<E>(v);
    }
    // A count of items, each at least `item_size` bytes: no larger than what is left.
    std::size_t count(std::size_t item_size) {
        std::uint64_t n = 0;
        get(n);
        // Dividing the bytes left instead of multiplying n keeps a huge n from overflowing: with
        // 100 bytes left and items of 24, at most 4 items pass; max with 1 keeps a size of 0 from
        // dividing by zero.
        if (n > (in_.size() - at_) / std::max<std::size_t>(item_size, 1)) {
            throw std::runtime_error(what_ + " arrived garbled");
        }
        return static_cast<std::size_t>(n);
    }
    // The decoders require this at the end, so trailing bytes count as garbled input too.
    bool done() const { return at_ == in_.size(); }

private:
    void need(std::uint64_t n) const {
        if (n > in_.size() - at_) throw std::runtime_error(what_ + " arrived cut short");
    }
    std::string_view in_;
    std::string what_;
    std::size_t at_ = 0;
};

// Every field, in one order for both directions. A field added to these
// structures must be added here too, or the parent would never see it: the
// size checks below stop the build until it is.
static_assert(sizeof(metrics::WindowMetrics) == sizeof(std::string) + (24 + pv::kMaxShadedSubstrings) * sizeof(double),
              "WindowMetrics changed: carry the new field across in run_wire.cpp");
// The 5 * 8 are the five figures after total in result_fields; the trace's vector is counted in
// the size but never sent.
static_assert(sizeof(bench::RunResult) == 8 + sizeof(std::string) + sizeof(metrics::WindowMetrics) +
                                              sizeof(std::vector<metrics::WindowMetrics>) +
                                              sizeof(std::vector<bench::TraceSample>) + 5 * 8,
              "RunResult changed: carry the new field across in run_wire.cpp");

// Window metrics: the label, then 24 doubles (begin and end, irradiance and temperature, thirteen
// energies and times, two points of three and the last local maximum), then shading, which is as
// many doubles as the size check counts, so it goes without a count; Io is the put or get lambda.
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

// The windows go after these, with their count, in encode_result and decode_result.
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

// Each size matches its list: eight datasheet fields, nine boost fields, six channel fields, two
// bypass fields, two 4-byte layout counts.
static_assert(sizeof(pv::Datasheet) == 8 * 8 && sizeof(pv::DiodeParameters) == 5 * 8 &&
                  sizeof(pv::BypassDiode) == 2 * 8 && sizeof(plant::BoostParameters) == 9 * 8 &&
                  sizeof(sensors::ChannelSettings) == 6 * 8 && sizeof(pv::ArrayLayout) == 2 * 4,
              "a part of RunSettings changed: carry the new field across in run_wire.cpp");
// The 8 in Module is substrings; the 2 * 8 in NetlistSettings are max_step_s and engine; the 8 in
// SensorSettings is the seed.
static_assert(sizeof(pv::Module) == sizeof(pv::Datasheet) + sizeof(std::optional<pv::CecParameters>) +
                                        sizeof(std::string) + 8 + sizeof(pv::BypassDiode) &&
                  sizeof(netlist::NetlistSettings) == sizeof(std::filesystem::path) + 3 * sizeof(std::string) + 2 * 8 &&
                  sizeof(sensors::SensorSettings) == 2 * sizeof(sensors::ChannelSettings) + 8,
              "a part of RunSettings changed: carry the new field across in run_wire.cpp");
// The lone 8 is stage_model, and the 8 * 8 are the eight fields from host_step_s to
// start_at_open_circuit at the end of settings_fields.
static_assert(sizeof(bench::RunSettings) == sizeof(std::filesystem::path) + sizeof(pv::Module) +
                                                sizeof(pv::ArrayLayout) + sizeof(plant::BoostParameters) + 8 +
                                                sizeof(netlist::NetlistSettings) + sizeof(sensors::SensorSettings) +
                                                sizeof(scenario::Profile) + sizeof(std::vector<bench::Window>) + 8 * 8,
              "RunSettings changed: carry the new field across in run_wire.cpp");

template <typename Io, typename C>
void channel_fields(Io& io, C& c) {
    io(c.noise_sd);
    io(c.bits);
    io(c.full_scale);
    io(c.cutoff_hz);
    io(c.rate_hz);
    io(c.delay_s);
}

template <typename Io, typename D>
void datasheet_fields(Io& io, D& d) {
    io(d.voc_v);
    io(d.isc_a);
    io(d.vmp_v);
    io(d.imp_a);
    io(d.alpha_isc_a_per_k);
    io(d.beta_voc_v_per_k);
    io(d.cells_in_series);
    io(d.gamma_pmp_percent_per_k);
}

template <typename Io, typename P>
void diode_fields(Io& io, P& p) {
    io(p.reference.photocurrent_a);
    io(p.reference.saturation_current_a);
    io(p.reference.modified_ideality_v);
    io(p.reference.series_resistance_ohm);
    io(p.reference.shunt_conductance_s);
    io(p.adjust_percent);
}

// The settings' fields of fixed size; the module's parameters, the profile's
// breakpoints and the windows go with their counts in encode_settings.
template <typename Io, typename S>
void settings_fields(Io& io, S& s) {
    io(s.plugin);
    datasheet_fields(io, s.module.datasheet);
    io(s.module.name);
    io(s.module.substrings);
    io(s.module.bypass.saturation_current_a);
    io(s.module.bypass.ideality);
    io(s.layout.modules_in_series);
    io(s.layout.strings_in_parallel);
    io(s.boost.inductance_h);
    io(s.boost.inductor_resistance_ohm);
    io(s.boost.capacitance_f);
    io(s.boost.bus_voltage_v);
    io(s.boost.switching_frequency_hz);
    io(s.boost.diode_drop_v);
    io(s.boost.switch_resistance_ohm);
    io(s.boost.duty_min);
    io(s.boost.duty_max);
    io(s.stage_model);
    io(s.netlist.file);
    io(s.netlist.v_node);
    io(s.netlist.i_source);
    io(s.netlist.duty_source);
    io(s.netlist.max_step_s);
    io(s.netlist.engine);
    channel_fields(io, s.sensors.voltage);
    channel_fields(io, s.sensors.current);
    io(s.sensors.seed);
    io(s.host_step_s);
    io(s.step_v);
    io(s.period_ticks);
    io(s.settle_s);
    io(s.conditions_interval_s);
    io(s.sample_interval_s);
    io(s.settling_average_s);
    io(s.start_at_open_circuit);
}

template <typename Io, typename C>
void conditions_fields(Io& io, C& c) {
    io(c.irradiance_w_m2);
    io(c.cell_temperature_c);
    for (auto& f : c.shading) io(f);
}

}  // namespace

std::string encode_settings(const bench::RunSettings& settings) {
    Encoder e;
    auto put = [&e](const auto& x) { e.put(x); };
    settings_fields(put, settings);
    // A bool says whether the module's parameters follow, which decode_settings reads before
    // emplacing them.
    e.put(settings.module.parameters.has_value());
    if (settings.module.parameters) diode_fields(put, *settings.module.parameters);
    e.put(settings.profile.duration_s());
    // The profile goes as its duration, the number of breakpoints and each breakpoint; the windows
    // follow with their own count.
    e.put(static_cast<std::uint64_t>(settings.profile.breakpoints().size()));
    for (const scenario::Profile::Breakpoint& b : settings.profile.breakpoints()) {
        e.put(b.time_s);
        conditions_fields(put, b.conditions);
    }
    e.put(static_cast<std::uint64_t>(settings.windows.size()));
    for (const bench::Window& w : settings.windows) {
        e.put(w.label);
        e.put(w.begin_s);
        e.put(w.end_s);
    }
    return e.take();
}

bench::RunSettings decode_settings(std::string_view payload) {
    Decoder d(payload, "a run's settings");
    auto get = [&d](auto& x) { d.get(x); };
    bench::RunSettings s;
    settings_fields(get, s);
    bool has_parameters = false;
    d.get(has_parameters);
    if (has_parameters) diode_fields(get, s.module.parameters.emplace());
    double duration_s = 0.0;
    d.get(duration_s);
    // The count is checked against the bytes left before the vector is made, so a garbled count
    // throws instead of allocating a huge vector.
    std::vector<scenario::Profile::Breakpoint> breakpoints(d.count(sizeof(scenario::Profile::Breakpoint)));
    for (scenario::Profile::Breakpoint& b : breakpoints) {
        d.get(b.time_s);
        conditions_fields(get, b.conditions);
    }
    // An empty profile is the default one, which the constructor would refuse.
    if (!breakpoints.empty()) s.profile = scenario::Profile(std::move(breakpoints), duration_s);
    // 24 bytes is the least a window takes: the label's 8-byte length and two doubles.
    s.windows.resize(d.count(3 * 8));
    for (bench::Window& w : s.windows) {
        d.get(w.label);
        d.get(w.begin_s);
        d.get(w.end_s);
    }
    if (!d.done()) throw std::runtime_error("a run's settings arrived garbled");
    return s;
}

// The size counts the type byte too: a progress report of one 8-byte double has size 9 and a frame
// of 13 bytes.
std::string frame(MessageType type, std::string_view payload) {
    const auto size = static_cast<std::uint32_t>(payload.size() + 1);
    std::string f(reinterpret_cast<const char*>(&size), sizeof size);
    f += static_cast<char>(type);
    f += payload;
    return f;
}

// Only the figures and windows go; the trace stays in the child.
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
    // Every window takes more than one byte, so a count above the payload's length cannot be real;
    // a smaller count that still overstates fails later, when reading its fields runs out of
    // bytes.
    if (windows > payload.size()) throw std::runtime_error("a run's result arrived garbled");
    r.windows.resize(windows);
    for (metrics::WindowMetrics& w : r.windows) fields(get, w);
    if (!d.done()) throw std::runtime_error("a run's result arrived garbled");
    return r;
}

// Each part goes as a length-prefixed string, so a part may hold any bytes, another packed message
// included.
std::string pack(std::initializer_list<std::string_view> parts) {
    Encoder e;
    for (std::string_view part : parts) e.put(std::string(part));
    return e.take();
}

// Exactly `count` parts and nothing after them: three parts asked for as four throw "cut short",
// four asked for as three throw "garbled".
std::vector<std::string> unpack(std::string_view bytes, std::size_t count) {
    Decoder d(bytes, "a run's data");
    std::vector<std::string> parts(count);
    for (std::string& part : parts) d.get(part);
    if (!d.done()) throw std::runtime_error("a run's data arrived garbled");
    return parts;
}

// The 8 raw bytes of the double, the whole payload of a progress report.
std::string encode_double(double x) { return std::string(reinterpret_cast<const char*>(&x), sizeof x); }

double decode_double(std::string_view payload) {
    double x = 0.0;
    if (payload.size() != sizeof x) throw std::runtime_error("a progress report arrived garbled");
    std::memcpy(&x, payload.data(), sizeof x);
    return x;
}

// Returns nothing until the buffer holds a whole frame, leaving the bytes in place for the next
// call; a size of 0, a size above kMaxFrame or a type byte outside 1 through finished throws,
// since the stream cannot be resynchronised after that.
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
    // Erasing after every message would move the remaining bytes each time; the buffer is
    // compacted only when all of it has been read or more than a megabyte of it has been consumed,
    // which bounds both the cost and the buffer's growth.
    if (consumed_ == buffer_.size() || consumed_ > (1u << 20)) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    return m;
}

}  // namespace mppt::runner
