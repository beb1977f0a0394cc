#pragma once

// A run's trace carried from the child process that runs it to this one
// through an anonymous memory file (memfd): the child appends its rows as
// the run makes them, this process reads them once the child has ended:
// all of them, or those before a crash. Nothing touches the disk.

#include <vector>

#include "loop/closed_loop.hpp"

namespace mppt::python {

class TraceCapture {
public:
    TraceCapture();  // throws std::system_error when no memory file can be made
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // In the child: takes each row (the columns of report::kTraceColumns, in
    // their order) into a buffer written out as it fills.
    bench::TraceFn writer();
    // In the child, after the run: writes out what the buffer holds.
    void flush();

    // In this process, once the child has ended: the rows, one after the other.
    std::vector<double> rows() const;

private:
    int fd_ = -1;
    std::vector<double> buffer_;
};

}  // namespace mppt::python
