#pragma once

// What a run's child process sends its parent over a pipe: framed messages
// (a 4-byte length, a type byte, the payload), the run's figures among them.
// Both ends are the same program on the same machine, so numbers travel in
// their native layout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"

namespace mppt::runner {

enum class MessageType : std::uint8_t {
    progress = 1,  // the fraction of the run done (a double)
    result,        // the run's figures (encode_result), everything but the trace
    note,          // a line of text for the parent to print on standard output
    refused,       // the run could not be done: the error's message
    plugin_fault,  // the run ended, but its plug-in misbehaved (bench::PluginFault): what it did
    finished,      // the child did all it was asked; nothing follows
};

// One whole frame, ready to write.
std::string frame(MessageType type, std::string_view payload);

// The run's figures, without the trace (the child writes the trace itself).
std::string encode_result(const bench::RunResult& result);
// Throws std::runtime_error for a payload that is not one encode_result made.
bench::RunResult decode_result(std::string_view payload);

// A run's settings, for a child that is not a fork of the parent (Windows):
// every field, the profile and the windows; paths as UTF-8.
std::string encode_settings(const bench::RunSettings& settings);
// Throws std::runtime_error for a payload that is not one encode_settings made.
bench::RunSettings decode_settings(std::string_view payload);

// Strings in one, each with its length; unpack throws std::runtime_error
// unless `bytes` holds exactly `count` of them.
std::string pack(std::initializer_list<std::string_view> parts);
std::vector<std::string> unpack(std::string_view bytes, std::size_t count);

std::string encode_double(double x);
double decode_double(std::string_view payload);

// Collects bytes as they arrive and hands out whole frames.
class FrameReader {
public:
    struct Message {
        MessageType type;
        std::string payload;
    };
    void append(const char* data, std::size_t size) { buffer_.append(data, size); }
    // The next whole message, if one has arrived. Throws std::runtime_error
    // for a frame that cannot be one (a corrupt stream).
    std::optional<Message> next();
    bool empty() const noexcept { return buffer_.size() == consumed_; }

private:
    std::string buffer_;
    std::size_t consumed_ = 0;
};

}  // namespace mppt::runner
