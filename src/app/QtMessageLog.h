#pragma once
// Qt's own fatal and critical messages into the station's error log.
// Threading: install on the main thread before the application object exists;
// the handler then runs on whichever thread Qt reports from.

namespace ostrel {

// From now on Qt's critical and fatal messages (a missing platform plugin, no
// display) are also written to log/error.log as failure entries; every message
// still reaches Qt's default output. Call after ErrorLog::open.
void routeQtMessagesToErrorLog();

}  // namespace ostrel
