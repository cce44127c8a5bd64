#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "StoreFixture.h"
#include "core/settings.h"
#include "store/SQLConn.h"

namespace ostrel::test {
namespace {

class SchemaTest : public StoreTest {
protected:
    std::map<std::string, std::string> columnsOf(const std::string& table) {
        std::map<std::string, std::string> out;
        // Lower case: SQLite reports the standard name "real" in capitals.
        for (const Record& r :
             rows("SELECT name, lower(type) AS type FROM pragma_table_info(?)", {Value(table)}))
            out[r.get("name").toText()] = r.get("type").toText();
        return out;
    }
};

TEST_F(SchemaTest, FileHoldsTheEightTablesAndTheJournalInWalMode) {
    std::set<std::string> tables;
    for (const Record& r : rows("SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite_%'"))
        tables.insert(r.get("name").toText());
    EXPECT_EQ(tables, (std::set<std::string>{"realtime_data", "his_data", "device_config_log",
                                             "device_auto_log", "rowdata_send", "sysinfo_coap",
                                             "test2_data", "device_position", "alarm_event"}));
    // WAL lives in the file header (bytes 18 and 19 are 2), so every later
    // connection gets it without asking.
    std::string header = readFile(builtDatabasePath()).substr(0, 20);
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(header[18], 2);
    EXPECT_EQ(header[19], 2);
}

TEST_F(SchemaTest, EveryColumnCarriesOneOfTheBindingTypeNames) {
    const std::set<std::string> allowed = {"int2", "int4", "int8", "real", "float", "varchar"};
    for (const char* table : {"realtime_data", "his_data", "device_config_log", "device_auto_log",
                              "rowdata_send", "sysinfo_coap", "test2_data", "device_position"}) {
        for (const auto& [column, type] : columnsOf(table)) {
            if (column == "id") {
                EXPECT_EQ(type, "integer") << table;
                continue;
            }
            EXPECT_TRUE(allowed.count(type)) << table << "." << column << " is " << type;
        }
    }
}

TEST_F(SchemaTest, DeclaredTypesOfTheListedColumns) {
    struct Case {
        const char* table;
        const char* column;
        const char* type;
    };
    const Case cases[] = {
        {"realtime_data", "product_id", "varchar"},
        {"realtime_data", "device_name", "varchar"},
        {"realtime_data", "vessol_no", "varchar"},
        {"realtime_data", "product_version", "varchar"},
        {"realtime_data", "percent", "real"},
        {"realtime_data", "pressure", "real"},
        {"realtime_data", "temperature", "real"},
        {"realtime_data", "signal", "int4"},
        {"realtime_data", "liquid_height", "int4"},
        {"realtime_data", "percent_status", "int4"},
        {"realtime_data", "quality", "real"},
        {"realtime_data", "maxneedkg", "real"},
        {"realtime_data", "pressure_confirm", "int4"},
        {"realtime_data", "up_numbers", "int4"},
        {"realtime_data", "create_time", "int8"},
        {"realtime_data", "update_time", "int8"},
        {"realtime_data", "diffpressure_stand", "real"},
        {"his_data", "product_id", "varchar"},
        {"his_data", "time", "int8"},
        {"his_data", "create_time", "int8"},
        {"his_data", "percent", "real"},
        {"his_data", "percent_status", "int4"},
        {"his_data", "quality", "real"},
        {"his_data", "liquid_height", "int4"},
        {"his_data", "acceleration_xyz", "varchar"},
        {"his_data", "cnt", "int4"},
        {"his_data", "lng", "varchar"},
        {"his_data", "lat", "varchar"},
        {"his_data", "speed", "real"},
        {"his_data", "signal", "int4"},
        {"device_config_log", "cloud_id", "int8"},
        {"device_config_log", "val", "varchar"},
        {"device_config_log", "status", "varchar"},
        {"device_config_log", "end_time", "int8"},
        {"device_config_log", "creator_id", "int4"},
        {"device_auto_log", "val", "varchar"},
        {"device_auto_log", "create_time", "int8"},
        {"rowdata_send", "content", "varchar"},
        {"rowdata_send", "is_send", "varchar"},
        {"rowdata_send", "send_time", "int8"},
        {"rowdata_send", "res", "varchar"},
        {"sysinfo_coap", "is_show", "int4"},
        {"sysinfo_coap", "sort", "int4"},
        {"sysinfo_coap", "class_name", "varchar"},
        {"test2_data", "time", "int8"},
        {"device_position", "boat_positio_no", "varchar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(columnsOf(c.table)[c.column], c.type) << c.table << "." << c.column;
}

TEST_F(SchemaTest, RealtimeDataHasAColumnPerParameterTypedByTheTable) {
    auto columns = columnsOf("realtime_data");
    size_t n = 0;
    const settings::ParamInfo* table = settings::paramTable(&n);
    for (size_t i = 0; i < n; ++i) {
        std::string type = table[i].type;
        std::string expected = type == "int" ? "int4" : type == "float" ? "real" : "varchar";
        if (std::string(table[i].column) == "diffpressure_stand") expected = "real";
        EXPECT_EQ(columns[table[i].column], expected) << table[i].column;
    }
    // The telemetry record's relay key is not a column: the generic insert logs it.
    EXPECT_FALSE(columns.count("uri"));
    EXPECT_FALSE(columns.count("deviceDict"));
}

TEST_F(SchemaTest, IndexesServeEveryReader) {
    struct Case {
        const char* table;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"his_data", {"product_id", "time"}},
        {"his_data", {"time"}},
        {"device_config_log", {"product_id", "status", "end_time"}},
    };
    for (const Case& c : cases) {
        bool found = false;
        for (const Record& idx : rows("SELECT name FROM pragma_index_list(?)", {Value(c.table)})) {
            std::vector<std::string> cols;
            for (const Record& col :
                 rows("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {idx.get("name")}))
                cols.push_back(col.get("name").toText());
            found = found || cols == c.columns;
        }
        EXPECT_TRUE(found) << c.table << " has no index on " << c.columns.front();
    }
}

TEST_F(SchemaTest, CloudIdRejectsRepeatsAboveZeroOnly) {
    const std::string insert =
        "INSERT OR IGNORE INTO device_config_log (cloud_id, product_id, uri, col_name, val, "
        "status, create_time, creator_id) VALUES (?, '2001', 'p4', 'pressure_alarm', '0.1,1.6', "
        "'1', 0, ?)";
    exec(insert, {Value(77), Value(1)});
    exec(insert, {Value(77), Value(1)});
    exec(insert, {Value(0), Value(0)});
    exec(insert, {Value(0), Value(0)});
    EXPECT_EQ(scalar("SELECT count(*) FROM device_config_log WHERE cloud_id = 77").asInt(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM device_config_log WHERE cloud_id = 0").asInt(), 2);
}

// Options text {0: 'a', 1: 'b'} -> keys and labels in order.
std::vector<std::pair<std::string, std::string>> options(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::regex pair(R"(\s*('([^']*)'|-?\d+)\s*:\s*('([^']*)'|-?\d+)\s*(,|\}))");
    EXPECT_TRUE(!text.empty() && text.front() == '{' && text.back() == '}') << text;
    std::string body = text.substr(1);
    std::smatch m;
    while (std::regex_search(body, m, pair, std::regex_constants::match_continuous)) {
        out.emplace_back(m[2].matched ? m[2].str() : m[1].str(),
                         m[4].matched ? m[4].str() : m[3].str());
        body = m.suffix();
    }
    EXPECT_TRUE(body.empty()) << "unread options text: " << body;
    return out;
}

class DefinitionsTest : public SchemaTest {
protected:
    std::map<std::string, Record> byUri() {
        std::map<std::string, Record> out;
        for (const Record& r : rows("SELECT * FROM sysinfo_coap")) out[r.get("uri").toText()] = r;
        return out;
    }
};

TEST_F(DefinitionsTest, OneRowPerParameterAndTheRestartRow) {
    auto defs = byUri();
    size_t n = 0;
    const settings::ParamInfo* table = settings::paramTable(&n);
    EXPECT_EQ(defs.size(), n + 1);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(defs.count(table[i].uri)) << table[i].uri;
        const Record& d = defs[table[i].uri];
        EXPECT_EQ(d.get("col_name").toText(), table[i].column) << table[i].uri;
        EXPECT_EQ(d.get("col_type").toText(), table[i].type) << table[i].uri;
        EXPECT_FALSE(d.get("info").toText().empty()) << table[i].uri;
        EXPECT_FALSE(d.get("content").toText().empty()) << table[i].uri;
    }
    ASSERT_TRUE(defs.count("01"));
    EXPECT_EQ(defs["01"].get("col_name").toText(), "restart");
    EXPECT_EQ(defs["01"].get("is_show").asInt(), 1);
}

// The installed definitions carry the downlink codes of the parameter table;
// a parameter that is never sent (no code there) carries no single-value code.
TEST_F(DefinitionsTest, PackCodesAreTheParameterTablesDownlinkCodes) {
    auto defs = byUri();
    size_t n = 0;
    const settings::ParamInfo* table = settings::paramTable(&n);
    for (size_t i = 0; i < n; ++i) {
        const std::string code = defs[table[i].uri].get("pack_code").toText();
        if (*table[i].downlink)
            EXPECT_EQ(code, table[i].downlink) << table[i].uri;
        else
            EXPECT_TRUE(code != "B" && code != "H" && code != "I" && code != "f") << table[i].uri;
    }
}

TEST_F(DefinitionsTest, PackCodesMatchTheReportedWidths) {
    // Widths in which instruments report the single-value parameters.
    const std::pair<const char*, const char*> cases[] = {
        {"a0", "B"}, {"a1", "B"},  {"d2", "f"},  {"k0", "H"}, {"l2", "B"}, {"l5", "B"}, {"l7", "B"},
        {"l8", "B"}, {"m0", "B"},  {"m1", "f"},  {"m2", "f"}, {"p3", "f"}, {"p5", "B"}, {"p6", "f"},
        {"p8", "B"}, {"p11", "f"}, {"p12", "f"}, {"s0", "H"}, {"s1", "B"}, {"s5", "H"}, {"s6", "H"},
        {"s8", "I"}, {"s9", "B"},  {"t1", "B"},  {"v0", "B"}, {"v1", "I"}, {"v2", "I"}, {"w4", "B"},
        {"w7", "B"}, {"w8", "B"},  {"g1", "B"},  {"g4", "B"},
    };
    auto defs = byUri();
    for (const auto& [uri, code] : cases)
        EXPECT_EQ(defs[uri].get("pack_code").toText(), code) << uri;
    // Texts and multi-value layouts must not carry a single-value code, or the
    // downlink would pack them as one number.
    const std::set<std::string> single = {"B", "H", "I", "f"};
    for (const char* uri :
         {"c1", "d3", "i0", "i1", "k1", "l6", "p2", "p4", "p10", "p13", "t2", "t4", "s4", "01"})
        EXPECT_FALSE(single.count(defs[uri].get("pack_code").toText())) << uri;
}

TEST_F(DefinitionsTest, ChoiceOptionsAreKeyedZeroUpwards) {
    size_t choices = 0;
    for (const auto& [uri, d] : byUri()) {
        const std::string text = d.get("default_val").toText();
        if (text.empty() || d.get("col_name").toText() == "sys_switch") continue;
        ++choices;
        auto opts = options(text);
        ASSERT_FALSE(opts.empty()) << uri;
        for (size_t i = 0; i < opts.size(); ++i) {
            EXPECT_EQ(opts[i].first, std::to_string(i)) << uri;
            EXPECT_FALSE(opts[i].second.empty()) << uri;
        }
        EXPECT_EQ(d.get("col_type").toText(), "int")
            << uri << " has options but no whole-number value";
    }
    EXPECT_GE(choices, 5u);
}

TEST_F(DefinitionsTest, MediumOptionsNameTheTenMediumCodes) {
    auto opts = options(byUri()["m0"].get("default_val").toText());
    const char* names[] = {"LNG", "N2", "Ar", "O2", "CO2", "N2O", "User", "H2", "CNG", "LPG"};
    ASSERT_EQ(opts.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(opts[i].second.rfind(names[i], 0), 0u) << opts[i].second;
}

TEST_F(DefinitionsTest, SystemSwitchLabelsCarryDistinctBits) {
    auto opts = options(byUri()["s8"].get("default_val").toText());
    ASSERT_GE(opts.size(), 2u);
    long long seen = 0;
    for (const auto& [label, bit] : opts) {
        EXPECT_FALSE(label.empty());
        long long b = std::stoll(bit);
        EXPECT_GT(b, 0);
        EXPECT_EQ(b & (b - 1), 0) << label << " is not one bit";
        EXPECT_EQ(seen & b, 0) << label << " repeats a bit";
        seen |= b;
    }
    EXPECT_LE(seen, 0xFFFFFFFFLL);
}

TEST_F(DefinitionsTest, ShownRowsNameRealtimeColumnsInDisplayOrder) {
    auto columns = columnsOf("realtime_data");
    std::optional<Records> shown = SQLConn::param_catalogue();
    ASSERT_TRUE(shown);
    ASSERT_GE(shown->size(), 2u);
    std::set<std::string> names;
    for (const Record& r : *shown) {
        const std::string col = r.get("col_name").toText();
        if (col != "restart") {
            EXPECT_TRUE(columns.count(col)) << col;
        }
        names.insert(col);
    }
    // The page makes its last row tall for the switch group and the one
    // before it for the five-point calibration.
    EXPECT_EQ(shown->back().get("col_name").toText(), "sys_switch");
    EXPECT_EQ((*shown)[shown->size() - 2].get("col_name").toText(), "diffpressure_d3");
    EXPECT_TRUE(names.count("restart"));
    // Menu passwords are not put on screen.
    EXPECT_FALSE(names.count("usermenu_pwd"));
    EXPECT_FALSE(names.count("makermenu_pwd"));
    for (const Record& r : rows("SELECT DISTINCT param_type FROM sysinfo_coap"))
        EXPECT_TRUE(
            std::set<std::string>({"配置", "固定", "信息"}).count(r.get("param_type").toText()));
}

}  // namespace
}  // namespace ostrel::test
