#pragma once
// The gateway link's state as other threads see it: port open or lost since
// when, and when the last byte came in (for the console's status view).
// Threading: any thread.

#include <cstdint>

namespace ostrel {

struct LinkStatus {
    bool portOpen = false;        // the serial port is open and working
    std::int64_t lostSince = 0;   // epoch seconds when the port was lost; 0 while open
    std::int64_t lastByteAt = 0;  // epoch seconds of the last byte received; 0 when none yet
};

// Process-wide snapshot.
LinkStatus linkStatus();
// Written by the gateway link only (tests may set it).
void setLinkStatus(const LinkStatus& status);

// Helpers for the link: each changes only its own fields.
void noteByteReceived(std::int64_t nowSeconds);  // lastByteAt = nowSeconds
void notePortOpened();                           // portOpen, lostSince = 0
void notePortLost(std::int64_t nowSeconds);      // !portOpen, lostSince = now (first loss kept)

}  // namespace ostrel
