#include "platform/headless/HeadlessGradientView.h"
