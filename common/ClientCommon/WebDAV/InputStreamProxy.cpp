/*
 * Passes each stream call on to the wrapped stream and adds up what read() delivers, so the count
 * tells how much one opening has yielded.
 */
#include "common/ClientCommon/WebDAV/InputStreamProxy.h"

namespace WebDav {

std::shared_ptr<InputStreamProxy> InputStreamProxy::createPtr(const std::shared_ptr<KX::InputStream>& stream) {
    if (!stream) return nullptr;
    return std::make_shared<InputStreamProxy>(stream);
}

InputStreamProxy::InputStreamProxy(std::shared_ptr<KX::InputStream> stream) : stream_(std::move(stream)) {}

bool InputStreamProxy::open() {
    bytesRead_ = 0;
    return stream_->open();
}

void InputStreamProxy::close() { stream_->close(); }

int64_t InputStreamProxy::read(uint8_t* buffer, size_t length) {
    const int64_t n = stream_->read(buffer, length);
    // The sign is tested before the cast: as an unsigned value, -1 would wrap and take one off the
    // count.
    if (n > 0) bytesRead_ += static_cast<uint64_t>(n);
    return n;
}

uint64_t InputStreamProxy::getOffset() { return stream_->getOffset(); }

}  // namespace WebDav
