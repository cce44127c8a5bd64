#pragma once
// Readers of the two simulators' log files: what the gateway simulator sent
// and received on the serial line, and what the cloud simulator received.
// Threading: plain functions over file contents.

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::e2e {

struct GatewayEvent {
    enum class Kind {
        Sent,       // a tracked message to the PC: telemetry, parameter report, i0 result
        Reply,      // the PC's reply to one of them
        Command,    // a gateway command from the PC
        Applied,    // a downlink the instrument took over
        Connected,  // the PC opened the line
        Other
    };
    Kind kind = Kind::Other;
    std::string
        what;  // "telemetry", "report", "result"; "Changed", "Content", ...; "alarm light on"
    std::string productId;  // Sent, Applied
    int id = -1;            // message id (Sent, Reply, Command)
    std::string hex;        // the bytes, lower-case hex
    std::string uri;        // Sent report/result: uri; Applied: uri
    std::string value;      // Sent report/result: value text; Applied: value text
    size_t line = 0;        // position in the log
};

std::vector<GatewayEvent> parseGatewayLog(const std::string& text);

struct CloudEvent {
    enum class Kind { Datagram, Answer, Unanswered, HttpsRequest, Silent, Answering, Other };
    Kind kind = Kind::Other;
    int number = 0;    // datagram number
    std::string hex;   // Datagram, Answer
    std::string path;  // HttpsRequest
    std::string body;  // HttpsRequest
    size_t line = 0;
};

std::vector<CloudEvent> parseCloudLog(const std::string& text);
// The port after "<prefix> listening on 127.0.0.1:"; 0 when not logged yet.
int cloudListeningPort(const std::string& text, const std::string& prefix);

std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);
// Big-endian numbers inside a byte string.
uint32_t be32(const std::string& bytes, size_t at);
int16_t be16s(const std::string& bytes, size_t at);

}  // namespace ostrel::e2e
