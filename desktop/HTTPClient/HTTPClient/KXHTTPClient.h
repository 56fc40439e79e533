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
// and what those left for the main thread has run there (the main loop's
// ready passes and the releases handed to it, TaskQueue::finishPoolWork), so
// no main-thread object is let go elsewhere or left behind; then it cleans
// up and answers EXITSTATUS for main() to return. What is still
// in flight gets GRACE, counted from the quit when KXHTTPClientQuitting was
// called (else from this call): then it is abandoned (every connection shut
// down, every transfer aborted, nothing new sent; see platform/net's
// Quitting), and the threads that ran it end and are waited for, whatever the
// peers do. Should something still run kJoinLimit after that, nothing is
// cleaned up and the process ends there with EXITSTATUS, its standard streams
// flushed and without exit handlers (they would free OpenSSL's state under
// the running thread). Call it on the main thread, never from a worker or a
// task.
//
// KXHTTPClientQuitting marks the moment a person (or a signal) asked the
// program to quit: what is on the wire then gets GRACE from that moment, even
// while the main thread is still busy closing windows. Any thread, and a
// signal handler too (it is async-signal-safe); an earlier mark stays.

#include <chrono>

inline constexpr std::chrono::milliseconds kKXHTTPClientQuitGrace{2000};

void KXHTTPClientInitGlobal();
void KXHTTPClientQuitting(std::chrono::milliseconds grace = kKXHTTPClientQuitGrace);
int KXHTTPClientEndGlobal(int exitStatus, std::chrono::milliseconds grace = kKXHTTPClientQuitGrace);
