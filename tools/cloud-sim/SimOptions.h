#pragma once
// Command-line options of the cloud simulator.
// Threading: plain value type.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

struct SimInstrument {
    QString productId;
    QVariantMap body;  // members of the getinfobyid reply body, product_id included
};

struct SimOptions {
    quint16 udpPort = 5683;
    quint16 httpsPort = 8443;
    QString certDir = "cloud-sim-certs";
    QString logPath;  // empty: stdout
    bool silent = false;

    // Every Nth datagram is answered with a record list for configProduct (0: never).
    int configEvery = 0;
    QString configProduct;
    qint64 configId = 1000;
    QString configUri = "p4";
    QString configParam = "pressure_alarm";
    QString configVal = "0.1,1.6";
    // Every Nth datagram is answered with configProduct's 12-character id (0: never).
    int closeEvery = 0;
    // An upgrade notice in every Nth datagram's reply (0: never).
    int upgradeEvery = 0;
    QString upgradeMachex;
    QString upgradeVersion = "2.2.0.0";
    qint64 upgradeId = 9000;

    QMap<QString, SimInstrument> instruments;
    bool anyInstrument = false;  // answer unknown product ids with made-up data
    QString foreverUrl;          // empty: made from the version

    // Parses the arguments; false with `error` set on a bad option.
    static bool parse(const QStringList& args, SimOptions* out, QString* error);
    // "PID|name|vessel_no|model|column=value|..." -> instrument.
    static bool parseInstrument(const QString& description, SimInstrument* out, QString* error);
};
