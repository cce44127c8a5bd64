#pragma once
// One instrument's tile on the scene monitor: the tile widget and the child
// widgets that a refresh fills in place.
// Threading: GUI thread only.

#include <QColor>
#include <QLabel>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "core/Value.h"

class QPushButton;
class QWidget;

namespace ostrel {

// A label drawn in a colour of its own: the tile's values (text colour) and
// its level bar (filled). Changing the colour repaints the label and nothing
// else: no style sheet to re-polish, no palette to resolve.
class ToneLabel : public QLabel {
public:
    enum Kind { Text, Fill };
    ToneLabel(Kind kind, QWidget* parent) : QLabel(parent), kind_(kind) {}
    const QColor& colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QColor colour_{Qt::black};
};

struct MonitorTile {
    enum Value { Level = 0, Height = 1, Pressure = 2, Temperature = 3, Mass = 4 };
    enum Trend { LevelTrend = 0, PressureTrend = 1, TemperatureTrend = 2 };

    std::string product_id;    // the id the tile was created with
    QWidget* block = nullptr;  // object name body_list_block; owns every child below
    QPushButton* name = nullptr;
    QLabel* status = nullptr;
    QLabel* media = nullptr;
    QLabel* tank = nullptr;
    QLabel* track = nullptr;
    ToneLabel* bar = nullptr;
    std::array<QLabel*, 5> captions{};
    std::array<ToneLabel*, 5> values{};
    std::array<QLabel*, 3> trends{};
    QLabel* signal_icon = nullptr;
    QPushButton* signal = nullptr;
    QLabel* id = nullptr;
    QLabel* time = nullptr;
    QPushButton* history = nullptr;

    // Grid place; -1 before the tile is placed.
    int grid_row = -1;
    int grid_column = -1;

    // What the pictures show now, so a refresh only replaces what changed.
    QString status_picture;
    QString tank_picture;
    std::array<QString, 3> trend_pictures;

    // The row the tile shows, by column (Monitor's column order), and the state
    // it was drawn in; a refresh redraws only the parts whose inputs changed.
    // Colours of the values and the level bar: a style sheet per label would
    // cost a re-polish at every change, and memory per tile.
    enum Tone { Unset = -1, Plain = 0, Red = 1, Grey = 2, BarNormal = 3, BarAlarm = 4, BarOffline = 5 };
    std::array<int, 5> value_tones{{Unset, Unset, Unset, Unset, Unset}};
    int bar_tone = Unset;

    static constexpr int COLUMNS = 16;
    std::array<ostrel::Value, COLUMNS> data;
    bool filled = false;
    uint64_t seen = 0;  // the refresh that last found its row
    int state = -1;  // Monitor::State as int; -1 before the first fill
};

}  // namespace ostrel
