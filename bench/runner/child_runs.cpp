#include "runner/child_runs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "runner/run_wire.hpp"
#include "loop/guarded_arrays.hpp"
#include "loop/private_plugin.hpp"
#include "platform/child_process.hpp"
#include "platform/stop_signals.hpp"

namespace mppt::runner {

namespace {

using Clock = std::chrono::steady_clock;

// How far the plug-in got, in memory shared by parent and child. Only the
// child writes; the parent reads it once the child is gone.
struct CallCounters {
    std::atomic<long long> calls{0};
    std::atomic<double> t_s{std::numeric_limits<double>::quiet_NaN()};
};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

// A stopped child gets this long to end on SIGTERM before SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);

// In the child: the counters and the plug-in's own entry point.
CallCounters* child_counters = nullptr;
simuser_fn child_entry = nullptr;

// Stands in for the plug-in's entry point in the child: notes the call, then
// makes it. Two stores per call, no atomic read-modify-write.
extern "C" void watched_simuser(double t, double delt, double* in, double* out) {
    child_counters->t_s.store(t, std::memory_order_relaxed);
    child_counters->calls.store(child_counters->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    child_entry(t, delt, in, out);
}

simuser_fn watch(simuser_fn entry) {
    child_entry = entry;
    return watched_simuser;
}

[[noreturn]] void child_main(const ChildBody& body, std::string_view data, const platform::ChildPipe& pipe,
                             CallCounters* counters) {
    child_counters = counters;
    bench::PrivatePlugin::load_plugins_in_place(watch);
    ChildChannel channel(pipe);
    std::string refusal;
    std::string fault;
    try {
        body(data, channel);
    } catch (const bench::PluginFault& e) {
        fault = e.what();
    } catch (const std::exception& e) {
        refusal = e.what();
        if (refusal.empty()) refusal = "unknown error";
    } catch (...) {
        refusal = "unknown error";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const bool sent = pipe.write_all(!fault.empty()    ? frame(MessageType::plugin_fault, fault)
                                     : refusal.empty() ? frame(MessageType::finished, {})
                                                       : frame(MessageType::refused, refusal));
    // The parent's atexit handlers and stdio buffers are not the child's to run.
    platform::end_child(sent ? 0 : 1);
}

struct Child {
    explicit Child(platform::ChildProcess&& p) : process(std::move(p)) {}
    platform::ChildProcess process;
    std::size_t run = 0;
    CallCounters* counters = nullptr;
    FrameReader reader;
    Clock::time_point deadline{};
    Clock::time_point kill_at = Clock::time_point::max();
    bool timed_out = false;
    bool has_result = false;
    bool finished = false;
    std::string refusal;
    std::string fault;    // a fault of the plug-in found after its run (bench::PluginFault)
    std::string garbled;  // the stream could not be read
};

std::string where(const Child& c) {
    const long long calls = c.counters->calls.load();
    if (calls == 0) return "before the plug-in's first call (while loading it or setting up)";
    // The figures are sent once the loop is over: what ended the process
    // after them happened outside the plug-in's calls.
    if (c.has_result) {
        return fmt::format("after the run's figures were in (its last plug-in call was {} at t = {:.9g} s)", calls,
                           c.counters->t_s.load());
    }
    return fmt::format("in plug-in call {} at t = {:.9g} s", calls, c.counters->t_s.load());
}

RunEnd describe_end(const Child& c, const platform::ExitStatus& status, int stop) {
    RunEnd end;
    end.has_result = c.has_result;
    end.calls = c.counters->calls.load();
    end.t_s = c.counters->t_s.load();
    const bool clean_exit = status.exited && status.code == 0;
    if (c.finished && clean_exit && c.garbled.empty()) {
        end.kind = RunEnd::Kind::finished;
        return end;
    }
    if (!c.refusal.empty() && clean_exit) {
        end.kind = RunEnd::Kind::refused;
        end.reason = c.refusal;
        return end;
    }
    end.kind = RunEnd::Kind::failed;
    if (!c.fault.empty() && clean_exit) {
        end.reason = "ended with a fault of its plug-in: " + c.fault;
        return end;
    }
    if (c.timed_out) {
        end.reason = fmt::format("did not finish within the time limit (--timeout) and was stopped {}", where(c));
    } else if (stop != 0 && (c.kill_at != Clock::time_point::max() ||
                             (status.signaled && platform::is_stop_signal(status.signal)))) {
        end.kind = RunEnd::Kind::interrupted;
        end.reason = "interrupted";
    } else if (status.signaled) {
        end.reason = fmt::format("crashed with {} {}", platform::signal_description(status.signal), where(c));
    } else if (status.exited) {
        end.reason = fmt::format("exited with status {} {}{}", status.code, where(c),
                                 c.has_result ? "" : ", before the run was complete (exit() called in the plug-in?)");
    } else {
        end.reason = fmt::format("ended with wait status {} {}", status.raw, where(c));
    }
    if (!c.garbled.empty()) end.reason += "; " + c.garbled;
    return end;
}

void dispatch(Child& c, const ChildEvents& events) {
    try {
        while (auto m = c.reader.next()) {
            switch (m->type) {
                case MessageType::progress:
                    if (events.progress) events.progress(c.run, decode_double(m->payload));
                    break;
                case MessageType::result:
                    c.has_result = true;
                    if (events.result) events.result(c.run, decode_result(m->payload));
                    break;
                case MessageType::note:
                    if (events.note) events.note(c.run, m->payload);
                    break;
                case MessageType::refused:
                    c.refusal = m->payload;
                    break;
                case MessageType::plugin_fault:
                    c.fault = m->payload;
                    break;
                case MessageType::finished:
                    c.finished = true;
                    break;
            }
        }
    } catch (const std::runtime_error& e) {
        // A plug-in that wrote over the pipe: the run cannot be trusted.
        c.garbled = e.what();
        c.finished = false;
        c.reader = FrameReader{};
        c.process.kill_all();
    }
}

// Reads and passes on what the child has sent so far.
void drain(Child& c, const ChildEvents& events) {
    std::string bytes;
    c.process.read_available(bytes);
    if (c.garbled.empty()) c.reader.append(bytes.data(), bytes.size());
    dispatch(c, events);
}

Child start(std::size_t run, const ChildJobs& jobs, const ChildLimits& limits) {
    CallCounters* counters = nullptr;
    const auto construct_counters = [&counters](void* shared) { counters = new (shared) CallCounters; };
    Child child(
        platform::ChildProcess::start(platform::ChildTask{jobs.kind, jobs.data ? jobs.data(run) : std::string()},
                                      sizeof(CallCounters), construct_counters));
    child.counters = counters;
    const auto limit = limits.timeout_s > 0 ? std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(std::min(limits.timeout_s, 1e9)))
                                            : Clock::duration::max() / 2;
    child.run = run;
    child.deadline = Clock::now() + limit;
    return child;
}

void stop_child(Child& c, Clock::time_point now) {
    if (c.kill_at != Clock::time_point::max()) return;
    c.process.ask_to_end();
    c.kill_at = now + kGrace;
}

}  // namespace

void register_child_body(const std::string& kind, ChildBody body) {
    platform::register_child_task(
        kind, [body = std::move(body)](std::string_view data, const platform::ChildPipe& pipe, void* shared) {
            child_main(body, data, pipe, static_cast<CallCounters*>(shared));
        });
}

void ChildChannel::send(int type, std::string_view payload) {
    if (!pipe_.write_all(frame(static_cast<MessageType>(type), payload))) platform::end_child(1);  // the parent is gone
}

void ChildChannel::send_result(const bench::RunResult& result) {
    send(static_cast<int>(MessageType::result), encode_result(result));
}

void ChildChannel::send_note(std::string_view text) { send(static_cast<int>(MessageType::note), text); }

bench::ProgressFn ChildChannel::progress() {
    return [this](double fraction) { send(static_cast<int>(MessageType::progress), encode_double(fraction)); };
}

int run_in_children(std::size_t count, const ChildJobs& work, const ChildLimits& limits, const ChildEvents& events) {
    std::list<Child> running;
    std::size_t next = 0;
    const unsigned jobs = std::max(1u, limits.jobs);
    auto finish = [&](std::list<Child>::iterator it, const platform::ExitStatus& status) {
        if (it->process.pipe_open()) drain(*it, events);
        const RunEnd end = describe_end(*it, status, platform::StopSignals::received());
        const std::size_t run = it->run;
        running.erase(it);
        if (events.end) events.end(run, end);
    };
    for (;;) {
        const int stop = platform::StopSignals::received();
        while (stop == 0 && running.size() < jobs && next < count) {
            running.push_back(start(next++, work, limits));
        }
        if (running.empty()) return stop;

        auto now = Clock::now();
        auto wake = Clock::time_point::max();
        for (const Child& c : running) wake = std::min({wake, c.deadline, c.kill_at});
        int wait_ms = -1;
        if (wake != Clock::time_point::max()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
            wait_ms = static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
        }
        std::vector<platform::ChildProcess*> processes;
        for (Child& c : running) processes.push_back(&c.process);
        platform::wait_for_children(processes, wait_ms);

        now = Clock::now();
        if (platform::StopSignals::received() != 0) {
            for (Child& c : running) stop_child(c, now);
        }
        for (auto it = running.begin(); it != running.end();) {
            Child& c = *it;
            if (c.process.pipe_open() && c.process.pipe_ready) drain(c, events);
            if (c.process.maybe_ended && c.process.has_ended()) {
                const platform::ExitStatus status = c.process.reap();
                auto gone = it++;
                finish(gone, status);
                continue;
            }
            if (now >= c.deadline && !c.timed_out) {
                c.timed_out = true;
                stop_child(c, now);
            }
            if (now >= c.kill_at) c.process.kill_all();
            ++it;
        }
    }
}

}  // namespace mppt::runner
