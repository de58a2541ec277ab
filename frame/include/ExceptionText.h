// The text of the exception being handled, for the log line of a failure path that has to catch
// whatever comes. Starting a thread is such a place: std::thread's constructor reports a refused
// start as std::system_error but an allocation of the thread's state that fails as std::bad_alloc,
// and a plugin reports trouble in its log instead of letting an exception reach the engine.
#pragma once

#include <exception>

namespace vualgo2 {

// Call only inside a catch block. Rethrowing hands back the very exception object being handled,
// which lives until the caller's handler ends, so the text stays valid there.
inline const char* currentExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace vualgo2
