/*
 * Lets each dump go ahead, since the answer ignores the context.
 */
#include "desktop/ExceptionHandling/ExceptionHandling.h"

bool FilterCallback(void*) { return true; }
