#pragma once
// The crash reporting's portable core in one include: dump names, the
// store's interfaces, the store, the log copier and archiver bases, and the
// senders. Each header states its own guarantees.

#include "common/CrashDumpReporting/BaseCrashLogsGenerator.h"
#include "common/CrashDumpReporting/BaseFileArchiver.h"
#include "common/CrashDumpReporting/CrashDump.h"
#include "common/CrashDumpReporting/CrashDumpSender.h"
#include "common/CrashDumpReporting/CrashFileManager.h"
#include "common/CrashDumpReporting/CrashInterfaces.h"
