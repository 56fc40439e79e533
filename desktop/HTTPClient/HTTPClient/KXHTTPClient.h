#pragma once
// The HTTP client's process-wide set-up: libcurl with all its features and
// OpenSSL's ciphers and digests. KXHTTPClientInitGlobal runs once at program
// start, before any session exists (later calls do nothing more). Both calls
// write one line to the system log.
//
// KXHTTPClientEndGlobal is the end of a program that used the client, after
// its own objects (music context, devices) are let go: it waits until every
// worker of the engine's run loops has ended (device workers, heartbeats,
// tear-downs) and the task pool runs no task (no transfer is on the wire),
// then cleans up and answers EXITSTATUS for main() to return. Should
// something still run at LIMIT, nothing is cleaned up and the process ends
// there with EXITSTATUS, its standard streams flushed and without exit
// handlers (they would free OpenSSL's state under the running thread).
// Call it on the main thread, never from a worker or a task.

#include <chrono>

void KXHTTPClientInitGlobal();
int KXHTTPClientEndGlobal(int exitStatus, std::chrono::milliseconds limit = std::chrono::seconds(20));
