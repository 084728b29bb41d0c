#pragma once
#include <exception>

namespace rek2::toolkit {

// The silent abort: a long loop that the user cancelled (the progress window's Cancel)
// unwinds with it. Callers restore their state and show nothing; it is deliberately not
// an rek2::Error, whose text would be shown in the error box.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace rek2::toolkit
