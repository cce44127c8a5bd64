#pragma once
// One instrument's tile on the scene monitor: the tile widget, which paints its
// pictures, captions, values and level bar itself, and the buttons an operator uses.
// Threading: GUI thread only.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "core/Value.h"

class QPushButton;

namespace ostrel {

// How a kind of painted text looks: the font and colour the window's style sheet
// gives a label of that kind, measured once per page and shared by every tile.
struct TileLook {
    QFont font;
    QColor colour;
    int alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QMargins margins;  // the label's contents margins under the style sheet
};

// A part a tile paints itself: a text, a picture or a filled rectangle, where a
// label of the same geometry would have drawn it. A widget per part cost the
// style sheet's rules, palette and font per part (twenty parts a tile).
class TilePart {
public:
    enum Kind { Text, Picture, Fill };
    TilePart() = default;
    TilePart(Kind kind, const TileLook* look, const QString& objectName = QString())
        : kind_(kind),
          look_(look),
          object_name_(objectName),
          colour_(look ? look->colour : QColor(Qt::black)) {}

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    const QString& objectName() const { return object_name_; }
    const QRect& geometry() const { return rect_; }
    QPoint pos() const { return rect_.topLeft(); }
    int height() const { return rect_.height(); }
    // Text colour of a text, fill colour of a rectangle.
    const QColor& colour() const { return colour_; }
    // A fill as the style rule that would draw it ("background:#e1e1e1;").
    QString styleSheet() const {
        return kind_ == Fill ? "background:" + colour_.name() + ";" : QString();
    }
    const QPixmap* picture() const { return picture_; }
    const TileLook* look() const { return look_; }

    // Each returns the area to repaint: none when nothing changed.
    QRect setText(const QString& text);
    QRect setColour(const QColor& colour);
    QRect setGeometry(const QRect& rect);
    QRect setPicture(const QPixmap* picture);

    void paint(class QPainter& painter) const;

private:
    Kind kind_ = Text;
    const TileLook* look_ = nullptr;
    QString object_name_;
    QColor colour_{Qt::black};
    QRect rect_;
    QString text_;
    const QPixmap* picture_ = nullptr;
};

struct MonitorTile;

// The tile widget, object name body_list_block: the style sheet draws its
// background and border; it paints its parts over them.
class TileBlock : public QWidget {
public:
    TileBlock(const MonitorTile* tile, QWidget* parent) : QWidget(parent), tile_(tile) {}
    // The tile goes before its widget (deleted later): nothing of it is painted after.
    void forget() { tile_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MonitorTile* tile_;
};

struct MonitorTile {
    enum Value { Level = 0, Height = 1, Pressure = 2, Temperature = 3, Mass = 4 };
    enum Trend { LevelTrend = 0, PressureTrend = 1, TemperatureTrend = 2 };

    std::string product_id;      // the id the tile was created with
    TileBlock* block = nullptr;  // object name body_list_block; owns the buttons below
    QPushButton* name = nullptr;
    TilePart status_part, media_part, tank_part, track_part, bar_part;
    std::array<TilePart, 5> caption_parts;
    std::array<TilePart, 5> value_parts;
    std::array<TilePart, 3> trend_parts;
    TilePart signal_icon_part, id_part, time_part;
    QPushButton* signal = nullptr;
    QPushButton* history = nullptr;

    // The painted parts by the names the tile's labels had.
    TilePart* const status = &status_part;
    TilePart* const media = &media_part;
    TilePart* const tank = &tank_part;
    TilePart* const track = &track_part;
    TilePart* const bar = &bar_part;
    std::array<TilePart*, 5> captions{{&caption_parts[0], &caption_parts[1], &caption_parts[2],
                                       &caption_parts[3], &caption_parts[4]}};
    std::array<TilePart*, 5> values{
        {&value_parts[0], &value_parts[1], &value_parts[2], &value_parts[3], &value_parts[4]}};
    std::array<TilePart*, 3> trends{{&trend_parts[0], &trend_parts[1], &trend_parts[2]}};
    TilePart* const signal_icon = &signal_icon_part;
    TilePart* const id = &id_part;
    TilePart* const time = &time_part;

    MonitorTile() = default;
    MonitorTile(const MonitorTile&) = delete;
    MonitorTile& operator=(const MonitorTile&) = delete;

    // Paints every part in the order the labels were stacked.
    void paint(class QPainter& painter, const QRect& area) const;

    // Grid place; -1 before the tile is placed.
    int grid_row = -1;
    int grid_column = -1;

    // What the pictures show now, so a refresh only replaces what changed.
    QString status_picture;
    QString tank_picture;
    std::array<QString, 3> trend_pictures;

    // The row the tile shows, by column (Monitor's column order), and the state
    // it was drawn in; a refresh redraws only the parts whose inputs changed.
    enum Tone {
        Unset = -1,
        Plain = 0,
        Red = 1,
        Grey = 2,
        BarNormal = 3,
        BarAlarm = 4,
        BarOffline = 5
    };
    std::array<int, 5> value_tones{{Unset, Unset, Unset, Unset, Unset}};
    int bar_tone = Unset;

    static constexpr int COLUMNS = 16;
    std::array<ostrel::Value, COLUMNS> data;
    bool filled = false;
    uint64_t seen = 0;  // the refresh that last found its row
    int state = -1;     // Monitor::State as int; -1 before the first fill
};

}  // namespace ostrel
