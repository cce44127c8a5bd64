#pragma once
// A dozen instruments in normal, alarm and offline states, written into the
// realtime_data table of the configured database.
// Threading: any thread.

#include <cstdint>

namespace ostrel::demo {

// Replaces the rows of the demo instruments; false when a write failed.
bool writeDemoFleet(int64_t nowSeconds);

}  // namespace ostrel::demo
