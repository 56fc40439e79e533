/*
 * Copies VELMORA_PRODUCT_VERSION into a new string that each caller owns.
 */
#include "platform/defaults/ProductVersion.h"

namespace platform {

std::string productVersion() { return VELMORA_PRODUCT_VERSION; }

}  // namespace platform
