#pragma once
// The silent abort: an action stops without any message. Handlers that show failures to the
// user let this one pass quietly.
#include <exception>

class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw EAbort(); }
