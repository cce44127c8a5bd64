#pragma once
// The PC's alarm sound: plays one short WAV file on the default audio output.
// The console talks to it through this interface so that tests need no audio
// device; openAlarmSound is the real one (Qt Multimedia).
// Threading: GUI thread only.

#include <functional>
#include <memory>
#include <string>

namespace ostrel::platform {

class AlarmSound {
public:
    virtual ~AlarmSound() = default;
    // Starts the sound once; a call while it still plays starts it over.
    virtual void play() = 0;
};

// Null (and `whyNot` says why) when there is no audio output or the file
// cannot be used.
std::unique_ptr<AlarmSound> openAlarmSound(const std::string& wavPath, std::string* whyNot);

using AlarmSoundFactory =
    std::function<std::unique_ptr<AlarmSound>(const std::string& wavPath, std::string* whyNot)>;

}  // namespace ostrel::platform
