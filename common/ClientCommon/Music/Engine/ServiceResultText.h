#pragma once
// How a failed refresh or sync is said to a person, in one place for every
// road to the watch (watch-music, music-library sync, the music window): the
// cause the run's result names, never a guess beyond it.
//
// Guarantees: any thread; plain English text, nothing thrown beyond
// std::bad_alloc. A result that names no cause of its own (a failure of the
// web service, a connection error the transport could not tell apart) keeps
// the general "the watch or the web service cannot be reached".

#include <string>

#include "common/ClientCommon/Music/Engine/Service.h"

namespace Music {

// Why RESULT failed: "the watch refused the key", "the watch answered 500 to
// a listing", "the watch cannot be reached (no connection)", "the connection
// to the watch was lost", "the watch stopped answering", "the watch is full",
// "the watch or the web service cannot be reached"; "" for a result that did
// not fail, or failed without a kind the person can act on.
std::string failureCauseText(const ServiceResult& result);

}  // namespace Music
