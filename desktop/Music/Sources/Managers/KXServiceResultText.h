#pragma once
// How the music managers write an engine run's result in their log lines.

#include "common/ClientCommon/Music/Engine/Service.h"

// "SUCCESS", "CANCELLED", or for a failure its kind: "COMMON ERROR",
// "COMMUNICATION ERROR", "OUT OF SPACE ERROR", "UNKOWN ERROR"; "" for none.
const char* KXServiceResultText(const Music::ServiceResult* result);
