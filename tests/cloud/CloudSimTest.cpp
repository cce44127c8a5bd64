// The relay sender and the web services against the cloud simulator program.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <chrono>

#include "cloud/CloudTestSupport.h"
#include "cloud/SendCoapDataThread.h"
#include "cloud/WebService.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

const char* const kPid = "201234567890";

class CloudSim : public CloudTest {
protected:
    // Starts the simulator and reads its ports from the first log lines.
    void startSim(const QStringList& extra) {
        sim.setProgram(OSTREL_CLOUD_SIM);
        sim.setArguments(QStringList{"--udp-port", "0", "--https-port", "0", "--cert-dir",
                                     QString::fromStdString(certDir.path())} +
                         extra);
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(5000));
        QRegularExpression udpLine("udp listening on 127\\.0\\.0\\.1:(\\d+)");
        QRegularExpression httpsLine("https listening on 127\\.0\\.0\\.1:(\\d+)");
        QRegularExpression caLine("ca file: (\\S+)");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((udpPort == 0 || httpsPort == 0 || caFile.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            if (!sim.canReadLine() && !sim.waitForReadyRead(1000)) continue;
            while (sim.canReadLine()) {
                const QString line = QString::fromUtf8(sim.readLine());
                output += line;
                if (auto m = udpLine.match(line); m.hasMatch()) udpPort = m.captured(1).toInt();
                if (auto m = httpsLine.match(line); m.hasMatch()) httpsPort = m.captured(1).toInt();
                if (auto m = caLine.match(line); m.hasMatch()) caFile = m.captured(1).toStdString();
            }
        }
        ASSERT_GT(udpPort, 0) << output.toStdString();
        ASSERT_GT(httpsPort, 0) << output.toStdString();
        setConfig("SERVER", "coap_port", Value(udpPort));
        setConfig("SERVER", "web_base_url",
                  Value("https://127.0.0.1:" + std::to_string(httpsPort)));
        setConfig("SERVER", "ca_file", Value(caFile));
    }
    void command(const char* line) {
        sim.write(line);
        sim.waitForBytesWritten(1000);
    }
    // Waits until the simulator logged a line holding `text`.
    bool waitForLog(const QString& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            while (sim.canReadLine()) {
                const QString line = QString::fromUtf8(sim.readLine());
                output += line;
                if (line.contains(text)) return true;
            }
            sim.waitForReadyRead(100);
        }
        return false;
    }
    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            command("quit\n");
            if (!sim.waitForFinished(3000)) {
                sim.kill();
                sim.waitForFinished(3000);
            }
        }
        CloudTest::TearDown();
    }
    void send() {
        SendCoapDataThread sender(relayMessage(), true, &install.config());
        sender.run();
    }

    TempDir certDir;
    QProcess sim;
    QString output;
    int udpPort = 0;
    int httpsPort = 0;
    std::string caFile;
};

}  // namespace

TEST_F(CloudSim, RelayAcknowledgesHandsDownRecordsAndClosesThem) {
    startSim({"--config-every", "2", "--close-every", "3", "--config-product", kPid, "--config-id",
              "4711"});
    send();  // plain acknowledgement
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(configLog().empty());
    send();  // the record list
    send();  // the product id: closes the cloud entry
    Records log = configLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].get("cloud_id").asInt(), 4711);
    EXPECT_EQ(log[0].get("product_id").toText(), kPid);
    EXPECT_EQ(log[0].get("col_name").toText(), "pressure_alarm");
    EXPECT_EQ(log[0].get("status").toText(), "server");
    EXPECT_EQ(log[0].get("end_time").asInt(), kNow);
    EXPECT_TRUE(stored().empty());
}

TEST_F(CloudSim, SilentRelayLeavesTheMessageForResend) {
    startSim({"--silent"});
    send();
    ASSERT_EQ(stored().size(), 1u);
    const long long id = stored()[0].get("id").asInt();
    command("answer\n");
    ASSERT_TRUE(waitForLog("relay answering"));
    SendCoapDataThread resend(relayMessage(), true, &install.config(), id);
    resend.run();
    EXPECT_TRUE(stored().empty());
}

TEST_F(CloudSim, WebServiceSuppliesBaseDataAndUpgradeAddress) {
    startSim({"--instrument", QString(kPid) + "|2号罐|V-22|LT-PT 3.1|nominal_volume=20000"});
    ASSERT_TRUE(
        exec("INSERT INTO realtime_data (product_id, vessel_type, create_time, update_time) "
             "VALUES (?, 0, 1, 1)",
             {Value(kPid)}));
    WebService::getBasicDataFromCloud(kPid);
    Records r = rows(
        "SELECT device_name, vessol_no, product_version, nominal_volume FROM realtime_data "
        "WHERE product_id = ?",
        {Value(kPid)});
    ASSERT_EQ(r.size(), 1u) << install.errorLogText();
    EXPECT_EQ(r[0].get("device_name").toText(), "2号罐");
    EXPECT_EQ(r[0].get("vessol_no").toText(), "V-22");
    EXPECT_EQ(r[0].get("product_version").toText(), "LT-PT 3.1");
    EXPECT_EQ(r[0].get("nominal_volume").asInt(), 20000);

    std::optional<std::string> url = WebService::getVersionFileUrl("00e04c6812ab", "2.2.0.0");
    EXPECT_EQ(url, "https://127.0.0.1:" + std::to_string(httpsPort) + "/files/ostrel-2.2.0.0.zip");

    // An instrument the service does not know: one entry, nothing stored.
    const size_t before = install.errorLogLines();
    WebService::getBasicDataFromCloud("209999999999");
    EXPECT_EQ(install.errorLogLines(), before + 1);
    EXPECT_NE(install.errorLogText().find("the getDeviceInfo_url return is"), std::string::npos);
}
