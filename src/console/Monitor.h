#pragma once
// The scene monitor page: one tile per instrument in a scrolling grid,
// refreshed in place by update_data.
// Threading: GUI thread only.

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/MonitorTile.h"
#include "core/Value.h"
#include "store/DataVersion.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QWidget;

namespace ostrel {

class Main;

class Monitor : public QObject {
    Q_OBJECT

public:
    // Layout constants chosen from the desktop width.
    struct Layout {
        int block_width;     // tile width
        int n;               // tiles per row
        int left_width;      // caption x
        int left_width_val;  // value x
    };
    static Layout layout_for(int desktopWidth);

    enum class State { Offline, Alarm, Normal };
    static State state_of(const Record& row, int64_t nowSeconds);

    // Tiles by state, as their own rules judge them now.
    struct Counts {
        int normal = 0, alarm = 0, offline = 0;
    };
    Counts counts(int64_t nowSeconds) const;
    // The shortest report interval (seconds, > 0) among the tiles; 0 when none is known.
    int64_t shortest_interval() const;
    // Product id and offline state of every tile, now.
    std::vector<std::pair<std::string, bool>> offline_states(int64_t nowSeconds) const;

    // Level bar rectangle inside the tile for a shown level (vessel type 0 is
    // the vertical tank, any other the horizontal one).
    struct Bar {
        int x, y, width, height;
    };
    static Bar bar_for(bool vertical, const QString& shownLevel);

    explicit Monitor(Main* main);
    ~Monitor() override;

    // Builds the page on the main window's monitor page widget, one tile per row.
    void initUI();
    // Re-reads the instruments; refills tiles in place, adds tiles for named
    // instruments with a report interval, removes tiles of vanished ones.
    void update_data();
    // Fills one existing tile from one monitor_device_list row; only the parts
    // whose values (or whose state) changed since the last fill are redrawn.
    void body_block_data(MonitorTile& tile, const Record& row);
    // Re-judges every tile's state from the values it shows (no read) and
    // redraws the tiles whose state changed, e.g. gone offline; returns how many.
    int reevaluate(int64_t nowSeconds);
    // Creates the parts and buttons of a new tile (its block made) and fills them.
    std::unique_ptr<MonitorTile> device_block_model(const Record& row,
                                                    std::unique_ptr<MonitorTile> tile);
    // "history" opens the device history dialog of `product_id` modally.
    void open_page(const QString& page, const QString& product_id);

    const Layout& layout() const { return layout_; }
    const MonitorTile* tile(const std::string& productId) const;
    size_t tile_count() const { return tiles_.size(); }
    QWidget* inner_widget() const { return inner_; }
    QGridLayout* grid() const { return grid_; }
    QScrollArea* scroll_area() const { return scroll_; }

    // Shows the tiles the scroll area's view reaches and hides the others.
    void showTilesInView();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pictures {
        QPixmap status_normal, status_alarm, status_out;
        QPixmap chuguan, woguan;
        QPixmap trend_up, trend_down, trend_normal;
        QPixmap signal;
        QPixmap history;
    };

    // Fonts, colours and sizes of the painted parts, as the style sheet gives
    // them to labels of each kind: measured once on labels in a hidden tile.
    struct Looks {
        TileLook media, caption, value, id, time;
        std::array<QSize, 5> caption_sizes;
        QSize time_size, status_size;
    };
    void measureLooks();
    QSize idSize(const QString& text);

    void loadPictures();
    void fill(MonitorTile& tile, const std::array<Value, MonitorTile::COLUMNS>& data,
              int64_t nowSeconds);
    void paintState(MonitorTile& tile, const std::array<Value, MonitorTile::COLUMNS>& data,
                    State state);
    void fillTexts(MonitorTile& tile, const std::array<Value, MonitorTile::COLUMNS>& data,
                   bool fresh);
    // The parts and buttons of a new tile, top to bottom.
    void addHeading(MonitorTile& tile, QWidget* block);
    void addValueFields(MonitorTile& tile);
    void addFooter(MonitorTile& tile, QWidget* block);
    void place(MonitorTile& tile, int k);
    void resizeInner();
    std::unique_ptr<MonitorTile> createTile(const Record& row);

    Main* main_;
    QString base_dir_;
    Layout layout_;
    Pictures pictures_;
    QScrollArea* scroll_ = nullptr;
    QWidget* inner_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::map<std::string, std::unique_ptr<MonitorTile>> tiles_;
    std::unique_ptr<DataVersion> version_;
    std::optional<DataVersion::Token> read_token_;  // the file as the last complete read found it
    int used_places_ = 0;
    bool layout_changed_ = false;  // a tile came, went or moved in this refresh
    uint64_t generation_ = 0;      // refresh count; tiles not seen in the last one are gone
    QColor text_colour_;  // the page's text colour of a value label, as the style sheet gives it
    Looks looks_;
    bool looks_measured_ = false;
    QWidget* probe_block_ = nullptr;  // hidden tile whose label measures the id texts
    QLabel* id_probe_ = nullptr;
};

}  // namespace ostrel
