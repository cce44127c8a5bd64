#include "XlsReadBack.h"

#include <freexl.h>

namespace ostrel::test {

Workbook readWorkbook(const std::string& path) {
    Workbook book;
    const void* handle = nullptr;
    int rc = freexl_open(path.c_str(), &handle);
    if (rc != FREEXL_OK) {
        book.error = "freexl_open failed: " + std::to_string(rc);
        if (handle) freexl_close(handle);
        return book;
    }
    unsigned info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_VERSION, &info) == FREEXL_OK) book.biffVersion = info;
    unsigned sheetCount = 0;
    rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    if (rc != FREEXL_OK) {
        book.error = "sheet count unreadable: " + std::to_string(rc);
        freexl_close(handle);
        return book;
    }
    for (unsigned s = 0; s < sheetCount; ++s) {
        SheetCells sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name) == FREEXL_OK &&
            name)
            sheet.name = name;
        rc = freexl_select_active_worksheet(handle, static_cast<unsigned short>(s));
        unsigned rows = 0;
        unsigned short cols = 0;
        if (rc == FREEXL_OK) rc = freexl_worksheet_dimensions(handle, &rows, &cols);
        if (rc != FREEXL_OK) {
            book.error = "worksheet " + std::to_string(s) + " unreadable: " + std::to_string(rc);
            freexl_close(handle);
            return book;
        }
        sheet.rows.assign(rows, std::vector<std::string>(cols));
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue value;
                rc = freexl_get_cell_value(handle, r, c, &value);
                if (rc != FREEXL_OK) {
                    book.error = "cell unreadable: " + std::to_string(rc);
                    freexl_close(handle);
                    return book;
                }
                if (value.type == FREEXL_CELL_SST_TEXT || value.type == FREEXL_CELL_TEXT) {
                    sheet.rows[r][c] = value.value.text_value ? value.value.text_value : "";
                } else if (value.type != FREEXL_CELL_NULL) {
                    const std::string at = std::to_string(r) + "," + std::to_string(c);
                    if (value.type == FREEXL_CELL_DOUBLE)
                        sheet.numbers[at] = value.value.double_value;
                    if (value.type == FREEXL_CELL_INT) sheet.numbers[at] = value.value.int_value;
                    sheet.nonText.push_back(std::to_string(r) + "," + std::to_string(c) + ":" +
                                            std::to_string(value.type));
                }
            }
        }
        book.sheets.push_back(std::move(sheet));
    }
    freexl_close(handle);
    book.ok = true;
    return book;
}

}  // namespace ostrel::test
