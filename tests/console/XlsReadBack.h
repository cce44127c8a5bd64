#pragma once
// Reads a written workbook back with libfreexl, an independent reader, into
// plain texts per worksheet, row and column.
// Threading: any thread.

#include <map>
#include <string>
#include <vector>

namespace ostrel::test {

struct SheetCells {
    std::string name;
    // Cell texts by row and column; a blank or missing cell reads as "".
    std::vector<std::vector<std::string>> rows;
    // Cells that were not text cells ("row,col:type"), to catch wrong records.
    std::vector<std::string> nonText;
    // The values of the number cells by "row,col".
    std::map<std::string, double> numbers;
};

struct Workbook {
    bool ok = false;
    std::string error;
    unsigned biffVersion = 0;
    std::vector<SheetCells> sheets;
};

Workbook readWorkbook(const std::string& path);

}  // namespace ostrel::test
