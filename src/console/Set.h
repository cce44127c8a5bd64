#pragma once
// The instrument configuration page: instrument list, one table row per shown
// parameter definition with current value, pending-value editor and the
// buttons "确定"/"取消".
// Threading: GUI thread only.

#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTableWidget>

#include <string>

#include "console/sysSwitchCheckbox.h"
#include "core/Value.h"

class QHBoxLayout;
class QWidget;

namespace ostrel {

class Main;

class Set : public QObject {
    Q_OBJECT

public:
    explicit Set(Main* main);
    // A page outside the main window (tests, tools): `page` gets the layout.
    Set(QWidget* page, int desktopWidth, const QString& baseDir, QObject* parent = nullptr);
    ~Set() override;

    // Reloads the instrument list and shows the first instrument's table.
    void initUI();
    // The list's current entry changed (a click or the arrow keys): its table.
    void deviceNameclicked(QListWidgetItem* item);
    // Builds the table of one instrument.
    void initTableWidgetData(const std::string& product_id);
    // A row's "确定": `editor` is the row's editor (line editor, combo box or
    // system-switch group).
    void on_okClicked(QWidget* editor, const QString& col_name, const QString& uri);
    // A row's "取消".
    void on_cancelClicked(const QString& col_name);

    QListWidget* deviceNameList() const { return list_; }
    QTableWidget* table() const { return table_; }
    // The product id of the table shown; empty before the first table.
    std::string shownProductId() const;
    sysSwitchCheckbox* editableSwitches() const { return switch_edit_.data(); }

private:
    QWidget* pageWidget() const;
    void buildWidgets();
    void installLayout();
    void clearTable();
    void buildRow(int row, const Record& definition, const Record& device, const Value& pending);
    // A row's cells: the current value (column 1), its editor (2), "确定" and "取消" (3, 4).
    void showCurrent(int row, const std::string& col, const Value* current, const QString& options);
    QWidget* makeEditor(const std::string& col, const QString& options, const Value& pending,
                        const Value* current);
    void addRowButtons(int row, QWidget* editor, const QString& colName, const QString& uri);
    QString currentText(const std::string& col, const Value& current, const QString& options) const;

    Main* main_ = nullptr;
    QPointer<QWidget> page_;
    int desktop_width_ = 0;
    QString base_dir_;
    Records devices_;
    QPointer<QListWidget> list_;
    QPointer<QTableWidget> table_;
    QHBoxLayout* layout_ = nullptr;
    QPointer<sysSwitchCheckbox> switch_edit_;
};

}  // namespace ostrel
