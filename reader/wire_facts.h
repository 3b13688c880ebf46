#pragma once

// The header's facts in the reply's fixed places, and back.

#include "image/image.h"
#include "reader/protocol.h"

namespace reader {

WireFacts ToWire(const image::HeaderFacts& facts);
image::HeaderFacts FromWire(const WireFacts& wire);

}  // namespace reader
