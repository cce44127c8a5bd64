#pragma once
// The desktop folder that the system reports, where exports are saved: the
// user's desktop setting where the desktop has one (on Linux the XDG folder,
// which follows the desktop's language, such as ~/桌面), else ~/Desktop.
// Threading: any thread.

#include <string>

namespace ostrel {

class DesktopFolder {
public:
    // The folder, "/" as separator; it may not exist.
    static std::string path();
    // True when path() names an existing folder.
    static bool exists();
    // Creates the folder (and its parents) when it is missing. False, with the
    // reason in `error`, when it cannot be made or the name is not a folder.
    static bool ensure(std::string* error);
};

}  // namespace ostrel
