#pragma once

// Tallyport, the usage-analytics service.

#include "os/block.h"
#include "os/process.h"

#include <map>
#include <variant>

using TallyportPayload = std::map<PKString, std::variant<PKString, uint32_t, int64_t>>;

// The payload is built only if the service wants the event.
void TallyportSendEventLazy(std::string_view identifier, Block<TallyportPayload()> buildPayload);
