#pragma once
// The portable core's value-or-error records: what long work (WebDAV and
// web-API calls, audio analysis) answers instead of throwing.
//
// Guarantees:
// - A Result holds exactly one of a value and an error; a SimpleResult holds
//   an error or nothing (success). Test for the error first; the value is
//   present exactly when there is none.
// - Value and error of the same type stay distinguishable (failure()).
// - Nothing here throws beyond what copying T or E throws.
//
// Which shape to use: these records carry a module's own small error codes
// (WebDav::Error, Site::Error, ...) and are the shape of the modules that
// already answer them. New code, in the core as in the desktop layer, answers
// platform::Expected<T> (platform/base/Expected.h): a value or a
// platform::Error, with one error domain per library.

#include <optional>
#include <type_traits>
#include <utility>

namespace KX {

// A value or an error.
template <class T, class E>
class Result {
public:
    Result(const T& value) : value_(value) {}
    Result(T&& value) : value_(std::move(value)) {}
    template <class U = E, std::enable_if_t<!std::is_same_v<std::decay_t<U>, std::decay_t<T>>, int> = 0>
    Result(const E& error) : error_(error) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(E error) {
        Result r{ErrorTag{}};
        r.error_ = std::move(error);
        return r;
    }

    bool isError() const { return error_.has_value(); }
    // True only when an error is present and equals CODE.
    bool isError(const E& code) const { return error_.has_value() && *error_ == code; }
    const std::optional<E>& error() const { return error_; }
    const std::optional<T>& value() const { return value_; }

private:
    struct ErrorTag {};
    explicit Result(ErrorTag) {}

    std::optional<E> error_;
    std::optional<T> value_;
};

// An error or nothing: success is the empty optional.
template <class E>
class SimpleResult {
public:
    SimpleResult() = default;
    SimpleResult(const E& error) : error_(error) {}

    static SimpleResult success() { return SimpleResult(); }

    bool isSuccess() const { return !error_.has_value(); }
    bool isError() const { return error_.has_value(); }
    // True only when an error is present and equals CODE.
    bool isError(const E& code) const { return error_.has_value() && *error_ == code; }
    const std::optional<E>& error() const { return error_; }

private:
    std::optional<E> error_;
};

}  // namespace KX
