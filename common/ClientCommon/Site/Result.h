#pragma once
// The result of a web API call: a value or a Site::Error, with the engine's
// two filters. The filters copy; nothing throws beyond copying T.

#include "common/ClientCommon/Site/Error.h"

#include <utility>

namespace Site {

template <class T>
class Result;

namespace ResultHelpers {

// RESULT when it holds a value or an interrupting error (CONNECTION_ERROR,
// UNAUTHORIZED, CANCELLED); FALLBACK for every other error.
template <class T>
Result<T> ignoreNonInterruptionErrors(const Result<T>& result, const Result<T>& fallback) {
    if (!result.isError() || result.isError(Error::CONNECTION_ERROR) || result.isError(Error::UNAUTHORIZED) ||
        result.isError(Error::CANCELLED))
        return result;
    return fallback;
}

// RESULT when it holds a value or CANCELLED; FALLBACK for every other error.
template <class T>
Result<T> ignoreNonCancellationErrors(const Result<T>& result, const Result<T>& fallback) {
    if (!result.isError() || result.isError(Error::CANCELLED)) return result;
    return fallback;
}

}  // namespace ResultHelpers

template <class T>
class Result : public KX::Result<T, Error> {
public:
    using Base = KX::Result<T, Error>;
    Result(const T& value) : Base(value) {}
    Result(T&& value) : Base(std::move(value)) {}
    Result(Error error) : Base(Base::failure(error)) {}
    Result(const Base& base) : Base(base) {}

    // The filters with a success holding the empty value of T as fallback.
    Result ignoreNonInterruptionErrors() const {
        return ResultHelpers::ignoreNonInterruptionErrors(*this, Result(T{}));
    }
    Result ignoreNonCancellationErrors() const {
        return ResultHelpers::ignoreNonCancellationErrors(*this, Result(T{}));
    }
};

}  // namespace Site
