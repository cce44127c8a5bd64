#include "console/AlarmBell.h"

#include <QGuiApplication>
#include <QTimer>

#include <mutex>

#include "core/Config.h"
#include "core/ErrorLog.h"

namespace ostrel {

namespace {

constexpr const char* SECTION = "SYSINFO";
constexpr const char* KEY = "sound";

platform::AlarmSoundFactory& factory() {
    static platform::AlarmSoundFactory f;
    return f;
}

}  // namespace

AlarmBell::AlarmBell(Config& config, const std::string& baseDir, QObject* parent)
    : QObject(parent),
      config_(config),
      wav_(baseDir + "/static/sound/alarm.wav"),
      timer_(new QTimer(this)) {
    timer_->setInterval(RING_MS);
    connect(timer_, &QTimer::timeout, this, &AlarmBell::ring);
}

AlarmBell::~AlarmBell() = default;

void AlarmBell::setFactory(platform::AlarmSoundFactory f) { factory() = std::move(f); }

bool AlarmBell::enabled() const {
    std::lock_guard<std::recursive_mutex> lock(Config::lock());
    const std::optional<std::string> v = config_.text(SECTION, KEY);
    return !v || *v != "0";
}

void AlarmBell::setEnabled(bool on) {
    {
        std::lock_guard<std::recursive_mutex> lock(Config::lock());
        std::string error;
        if (!config_.setAndSave(SECTION, KEY, Value(on ? "1" : "0"), &error))
            OSTREL_ERROR(std::string("alarm sound setting could not be written: ") + error);
    }
    setWanted(wanted_);
}

bool AlarmBell::ringing() const { return timer_->isActive(); }

void AlarmBell::setWanted(bool wanted) {
    wanted_ = wanted;
    const bool ring_now = wanted && enabled();
    if (ring_now && !timer_->isActive()) {
        timer_->start();
        ring();
    } else if (!ring_now && timer_->isActive()) {
        timer_->stop();
    }
}

void AlarmBell::ring() {
    if (!opened_) {
        opened_ = true;
        std::string why;
        if (factory()) {
            player_ = factory()(wav_, &why);
        } else if (QGuiApplication::platformName() == "offscreen") {
            why = "no audio output under the offscreen platform";
        } else {
            player_ = platform::openAlarmSound(wav_, &why);
        }
        if (!player_) ErrorLog::infoLog("alarm sound off: " + why);
    }
    if (player_) player_->play();
}

}  // namespace ostrel
