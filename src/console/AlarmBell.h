#pragma once
// The PC's alarm sound: rings every few seconds while any alarm pop-up is
// open or the gateway delivers nothing, when the setting SYSINFO/sound allows
// ("1" on, "0" off, missing on). Without an audio output (or under the
// offscreen platform) it writes one log entry and stays silent.
// Threading: GUI thread only.

#include <QObject>

#include <memory>
#include <string>

#include "platform/AlarmSound.h"

class QTimer;

namespace ostrel {

class Config;

class AlarmBell : public QObject {
    Q_OBJECT

public:
    static constexpr int RING_MS = 4000;

    AlarmBell(Config& config, const std::string& baseDir, QObject* parent = nullptr);
    ~AlarmBell() override;

    // Tests: the player the bell opens (none: the real one).
    static void setFactory(platform::AlarmSoundFactory factory);

    // The setting; writing it saves the configuration file.
    bool enabled() const;
    void setEnabled(bool on);

    // Whether something calls for the sound now; rings at once when it starts.
    void setWanted(bool wanted);
    bool ringing() const;

private:
    void ring();

    Config& config_;
    std::string wav_;
    QTimer* timer_ = nullptr;
    bool wanted_ = false;
    bool opened_ = false;  // the player was asked for once (a missing one is logged once)
    std::unique_ptr<platform::AlarmSound> player_;
};

}  // namespace ostrel
