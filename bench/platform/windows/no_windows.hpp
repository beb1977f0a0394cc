#pragma once

namespace mppt::platform {

// In a run's child, before the plug-in is loaded: a dialog (a message box)
// or a visible top-level window that code on this thread tries to open is
// refused, so the call that opens it returns at once instead of waiting for
// someone to answer it on a desktop nobody watches; the first attempt is said
// on standard error. Windows of other threads are not covered (the run's
// --timeout ends those runs).
void refuse_windows_in_this_thread() noexcept;

}  // namespace mppt::platform
