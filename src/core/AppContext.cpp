#include "core/AppContext.h"

#include "core/settings.h"

namespace ostrel {

std::string AppContext::dbPath() const { return baseDir + settings::db_file_path; }

AppContext& AppContext::instance() {
    static AppContext ctx;
    return ctx;
}

}  // namespace ostrel
