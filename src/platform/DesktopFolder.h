#pragma once
// The user's "Desktop" folder under the home folder, where exports are saved.
// Threading: any thread.

#include <string>

namespace ostrel {

class DesktopFolder {
public:
    // The home folder followed by "/Desktop", "/" as separator; the folder may not exist.
    static std::string path();
    // True when path() names an existing folder.
    static bool exists();
};

}  // namespace ostrel
