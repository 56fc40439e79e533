#include "platform/headless/HeadlessSeparatorView.h"
