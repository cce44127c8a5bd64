#pragma once
// The status strip in the head block, on every page: the gateway link, the
// cloud (last relay delivery, messages waiting, the web service's last
// result) and the tanks by state, in one colour for the whole station.
// Threading: GUI thread only; view() is a pure function.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "cloud/CloudStatus.h"
#include "link/LinkState.h"

class QLabel;
class QPushButton;

namespace ostrel {

class StatusStrip : public QWidget {
    Q_OBJECT

public:
    enum class Level { Green, Amber, Red };
    enum class Gateway { Ok, NoData, PortLost };

    // Nothing from the gateway for longer than this many report intervals of
    // the quickest instrument (and at least MIN_SILENCE) counts as no data.
    static constexpr int64_t SILENT_INTERVALS = 3;
    static constexpr int64_t MIN_SILENCE = 300;

    struct Inputs {
        LinkStatus link;
        int64_t now = 0;
        int64_t startedAt =
            0;  // when the console started: the silence counts from it before any byte
        int64_t shortestInterval = 0;  // seconds; 0 when no instrument's interval is known
        CloudStatus::Snapshot cloud;
        std::optional<int64_t> waiting;  // rows in rowdata_send; none when the count failed
        int normal = 0, alarm = 0, offline = 0;
        bool diskFull = false;
    };

    struct View {
        Level level = Level::Green;
        Gateway gateway = Gateway::Ok;
        QString gateway_text, cloud_text, normal_text, alarm_text, offline_text;
    };

    // The gateway's state; `silentSeconds` gets the time since the last byte (or the start).
    static Gateway gateway_state(const Inputs& in, int64_t* silentSeconds = nullptr);
    static View view(const Inputs& in);

    explicit StatusStrip(QWidget* parent = nullptr);

    void show_view(const View& view);
    const View& shown() const { return view_; }
    // The sound switch shows the setting; clicking it emits soundToggled.
    void show_sound(bool on);

    QLabel* gateway_label() const { return gateway_; }
    QLabel* cloud_label() const { return cloud_; }
    QPushButton* normal_button() const { return normal_; }
    QPushButton* alarm_button() const { return alarm_; }
    QPushButton* offline_button() const { return offline_; }
    QPushButton* sound_button() const { return sound_; }

signals:
    void openTankList();
    void soundToggled(bool on);

private:
    View view_;
    bool shownOnce_ = false;
    QLabel* gateway_ = nullptr;
    QLabel* cloud_ = nullptr;
    QLabel* tanks_ = nullptr;
    QPushButton* normal_ = nullptr;
    QPushButton* alarm_ = nullptr;
    QPushButton* offline_ = nullptr;
    QPushButton* sound_ = nullptr;
};

}  // namespace ostrel
