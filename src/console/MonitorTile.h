#pragma once
// One instrument's tile on the scene monitor: the tile widget and the child
// widgets that a refresh fills in place.
// Threading: GUI thread only.

#include <QString>

#include <array>
#include <string>

#include "core/Value.h"

class QLabel;
class QPushButton;
class QWidget;

namespace ostrel {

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
    QLabel* bar = nullptr;
    std::array<QLabel*, 5> captions{};
    std::array<QLabel*, 5> values{};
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
    static constexpr int COLUMNS = 16;
    std::array<ostrel::Value, COLUMNS> data;
    bool filled = false;
    int state = -1;  // Monitor::State as int; -1 before the first fill
};

}  // namespace ostrel
