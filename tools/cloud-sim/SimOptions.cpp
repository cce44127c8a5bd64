#include "SimOptions.h"

#include <QCommandLineParser>

namespace {

QVariant typedValue(const QString& text) {
    bool ok = false;
    qlonglong i = text.toLongLong(&ok);
    if (ok) return i;
    double d = text.toDouble(&ok);
    if (ok) return d;
    if (text == "null") return QVariant();
    return text;
}

bool portOption(const QCommandLineParser& p, const QString& name, quint16* out, QString* error) {
    if (!p.isSet(name)) return true;
    bool ok = false;
    uint v = p.value(name).toUInt(&ok);
    if (!ok || v > 65535) {
        *error = "--" + name + ": not a port: " + p.value(name);
        return false;
    }
    *out = static_cast<quint16>(v);
    return true;
}

bool countOption(const QCommandLineParser& p, const QString& name, int* out, QString* error) {
    if (!p.isSet(name)) return true;
    bool ok = false;
    int v = p.value(name).toInt(&ok);
    if (!ok || v < 0) {
        *error = "--" + name + ": not a count: " + p.value(name);
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

bool SimOptions::parseInstrument(const QString& description, SimInstrument* out, QString* error) {
    const QStringList parts = description.split('|');
    if (parts.size() < 4 || parts[0].isEmpty()) {
        *error = "--instrument wants PID|name|vessel_no|model[|column=value...]: " + description;
        return false;
    }
    out->productId = parts[0];
    out->body.clear();
    out->body["product_id"] = parts[0];
    out->body["device_name"] = parts[1];
    out->body["vessel_no"] = parts[2];
    out->body["product_version"] = parts[3];
    for (int i = 4; i < parts.size(); ++i) {
        const int eq = parts[i].indexOf('=');
        if (eq <= 0) {
            *error = "--instrument: member without '=': " + parts[i];
            return false;
        }
        out->body[parts[i].left(eq)] = typedValue(parts[i].mid(eq + 1));
    }
    return true;
}

bool SimOptions::parse(const QStringList& args, SimOptions* out, QString* error) {
    QCommandLineParser p;
    p.setApplicationDescription(
        "Cloud peer on 127.0.0.1: a UDP relay that acknowledges every datagram and an HTTPS web "
        "service for /repeaterapp/getinfobyid and /repeaterapp/getupfileurl. Commands on stdin: "
        "silent, answer, quit.");
    p.addHelpOption();
    p.addOptions({
        {"udp-port", "UDP port of the relay (0: any free port).", "port", "5683"},
        {"https-port", "TCP port of the web service (0: any free port).", "port", "8443"},
        {"cert-dir", "Folder of ca.pem, server.pem and server.key; made at first run.", "dir"},
        {"log", "Log file (default: stdout).", "file"},
        {"silent", "Start without answering datagrams."},
        {"config-every", "Hand down a record list with every Nth datagram's reply.", "n"},
        {"config-product", "Product id of the instrument the records are for.", "pid"},
        {"config-id", "Cloud id of the handed-down record.", "id"},
        {"config-uri", "Uri of the handed-down record.", "uri"},
        {"config-param", "Column name of the handed-down record.", "column"},
        {"config-val", "Value of the handed-down record.", "text"},
        {"close-every",
         "Answer every Nth datagram with the config product id (closes its entries).", "n"},
        {"upgrade-every", "Hand down an upgrade notice with every Nth datagram's reply.", "n"},
        {"upgrade-machex", "PC address the upgrade notice is for.", "hex"},
        {"upgrade-version", "Version announced by the upgrade notice.", "version"},
        {"instrument", "Instrument data: PID|name|vessel_no|model[|column=value...] (repeatable).",
         "description"},
        {"any-instrument", "Answer unknown product ids with made-up data."},
        {"forever-url", "Upgrade file address returned by getupfileurl.", "url"},
    });
    if (!p.parse(args)) {
        *error = p.errorText();
        return false;
    }
    if (p.isSet("help")) {
        *error = p.helpText();
        return false;
    }
    SimOptions o;
    if (!portOption(p, "udp-port", &o.udpPort, error) ||
        !portOption(p, "https-port", &o.httpsPort, error) ||
        !countOption(p, "config-every", &o.configEvery, error) ||
        !countOption(p, "close-every", &o.closeEvery, error) ||
        !countOption(p, "upgrade-every", &o.upgradeEvery, error))
        return false;
    if (p.isSet("cert-dir")) o.certDir = p.value("cert-dir");
    if (p.isSet("log")) o.logPath = p.value("log");
    o.silent = p.isSet("silent");
    if (p.isSet("config-product")) o.configProduct = p.value("config-product");
    if (p.isSet("config-id")) {
        bool ok = false;
        o.configId = p.value("config-id").toLongLong(&ok);
        if (!ok || o.configId <= 0) {
            *error = "--config-id: not a positive whole number";
            return false;
        }
    }
    if (p.isSet("config-uri")) o.configUri = p.value("config-uri");
    if (p.isSet("config-param")) o.configParam = p.value("config-param");
    if (p.isSet("config-val")) o.configVal = p.value("config-val");
    if ((o.configEvery > 0 || o.closeEvery > 0) && o.configProduct.isEmpty()) {
        *error = "--config-every and --close-every need --config-product";
        return false;
    }
    if (o.closeEvery > 0 && o.configProduct.toUtf8().size() != 12) {
        *error = "--close-every needs a 12-character --config-product";
        return false;
    }
    if (p.isSet("upgrade-machex")) o.upgradeMachex = p.value("upgrade-machex");
    if (p.isSet("upgrade-version")) o.upgradeVersion = p.value("upgrade-version");
    if (o.upgradeEvery > 0 && o.upgradeMachex.isEmpty()) {
        *error = "--upgrade-every needs --upgrade-machex";
        return false;
    }
    for (const QString& description : p.values("instrument")) {
        SimInstrument inst;
        if (!parseInstrument(description, &inst, error)) return false;
        o.instruments[inst.productId] = inst;
    }
    o.anyInstrument = p.isSet("any-instrument");
    if (p.isSet("forever-url")) o.foreverUrl = p.value("forever-url");
    *out = o;
    return true;
}
