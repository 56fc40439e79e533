#pragma once
// The HTTP client's process-wide set-up: libcurl with all its features and
// OpenSSL's ciphers and digests. KXHTTPClientInitGlobal runs once at program
// start, before any session exists (later calls do nothing more);
// KXHTTPClientCleanupGlobal at exit, after the last session is gone. Both
// write one line to the system log.

void KXHTTPClientInitGlobal();
void KXHTTPClientCleanupGlobal();
