#include "platform/AlarmSound.h"

#include <QAudioDeviceInfo>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace ostrel::platform {

namespace {

class QtAlarmSound : public AlarmSound {
public:
    explicit QtAlarmSound(const QString& path) {
        effect_.setSource(QUrl::fromLocalFile(path));
        effect_.setVolume(1.0);
    }
    void play() override {
        if (effect_.isPlaying()) effect_.stop();
        effect_.play();
    }

private:
    QSoundEffect effect_;
};

}  // namespace

std::unique_ptr<AlarmSound> openAlarmSound(const std::string& wavPath, std::string* whyNot) {
    const QString path = QString::fromStdString(wavPath);
    if (!QFileInfo(path).isFile()) {
        if (whyNot) *whyNot = "the sound file " + wavPath + " is missing";
        return nullptr;
    }
    if (QAudioDeviceInfo::defaultOutputDevice().isNull()) {
        if (whyNot) *whyNot = "no audio output device";
        return nullptr;
    }
    return std::make_unique<QtAlarmSound>(path);
}

}  // namespace ostrel::platform
