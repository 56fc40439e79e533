#pragma once
// Expected<T>: a value of T or a platform::Error. The one way new code
// reports a failure.
//
// The rule:
// - A call that can fail answers Expected<T> (Expected<void> when there is
//   no value), never a bool with a log line, an error out-parameter or an
//   exception.
// - Each library has one error domain (a constant text such as
//   "platform.AtomicFile", declared in its header) and small integer codes
//   within it; the message is for people.
// - A caller tests first (if (result) / hasValue()) and only then reads the
//   value; reading the value of an error, or the error of a value, is a
//   programming error that ends the process with a message, in shipped
//   programs too.
// - The older shapes stay where they are answered today (KX::Result with a
//   module's own codes in the core, delegate calls carrying a platform::Error
//   in the desktop layer); new code does not add to them.
//
// Header-only and free of GLib, so the portable core and the desktop layer
// both use it. Nothing here throws beyond what copying T throws.

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/Error.h"

namespace platform {

namespace detail {
[[noreturn]] inline void expectedMisused(const char* what) {
    std::fprintf(stderr, "***** Internal Program Error - %s\n", what);
    std::abort();
}
}  // namespace detail

template <class T>
class [[nodiscard]] Expected {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "a value that is itself an Error is ambiguous");

public:
    Expected(const T& value) : content_(std::in_place_index<0>, value) {}
    Expected(T&& value) : content_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return content_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(checked(true)); }
    const T& value() const& { return std::get<0>(checked(true)); }
    T&& value() && { return std::move(std::get<0>(checked(true))); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(checked(false)); }

    // The value, or FALLBACK when this holds an error.
    template <class U>
    T valueOr(U&& fallback) const& {
        return hasValue() ? std::get<0>(content_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, Error>& checked(bool wantValue) {
        if (hasValue() != wantValue)
            detail::expectedMisused(wantValue ? "value of an error read" : "error of a value read");
        return content_;
    }
    const std::variant<T, Error>& checked(bool wantValue) const {
        return const_cast<Expected*>(this)->checked(wantValue);
    }

    std::variant<T, Error> content_;
};

// Success without a value, or an error.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), failed_(true) {}

    bool hasValue() const { return !failed_; }
    explicit operator bool() const { return hasValue(); }

    const Error& error() const {
        if (!failed_) detail::expectedMisused("error of a success read");
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace platform
