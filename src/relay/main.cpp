/*
 * Runs the relay as a command-line program. main parses the arguments, loads the groups, builds
 * the server from optionsFrom and starts it; a standard exception on that path is logged and ends
 * the process with code 1. The event loop then runs until a quit signal, which stops the server
 * and has quitWhenDrained poll it until its links are gone or time is up. The server is destroyed
 * only after the loop has returned, because the polling callbacks hold a reference to it.
 */
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "core/QuitSignals.h"
#include "relay/RelayServer.h"
#include "relay/RelayTls.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace brindle;

namespace {

// With a check every 50 ms, the limit of 2000 ms allows about 40 checks.
constexpr Millis kShutdownLimit{2000};
constexpr Millis kShutdownCheck{50};

// Quits once every connection has ended, or at the deadline.
void quitWhenDrained(const RelayServer& server, std::int64_t deadlineMs) {
    Clock& clock = SystemClock::instance();
    if (server.linkCount() == 0 || clock.nowMs() >= deadlineMs) {
        QCoreApplication::quit();
        return;
    }
    // Waiting through the clock instead of sleeping leaves the event loop free to finish closing
    // the links between checks. The deadline is a point in time, so it is passed on unchanged.
    clock.schedule(kShutdownCheck, [&server, deadlineMs] { quitWhenDrained(server, deadlineMs); });
}

RelayServerOptions optionsFrom(const QCommandLineParser& args) {
    RelayServerOptions options;
    if (args.isSet(QStringLiteral("listen")) &&
        !options.address.setAddress(args.value(QStringLiteral("listen")))) {
        throw Error(QStringLiteral("not an IP address: ") + args.value(QStringLiteral("listen")));
    }
    if (args.isSet(QStringLiteral("port"))) {
        bool ok = false;
        // ok turns false for text that is no number and for values beyond 16 bits, such as 70000;
        // 0 passes.
        options.port = args.value(QStringLiteral("port")).toUShort(&ok);
        if (!ok) {
            throw Error(QStringLiteral("not a port: ") + args.value(QStringLiteral("port")));
        }
    }
    const bool cert = args.isSet(QStringLiteral("cert"));
    // Unequal means that just one of the two was given; past this check, cert speaks for both.
    if (cert != args.isSet(QStringLiteral("key"))) {
        throw Error(QStringLiteral("--cert and --key go together"));
    }
    if (cert) {
        options.tls = loadServerTls(args.value(QStringLiteral("cert")), args.value(QStringLiteral("key")));
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brindle-relay"));
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("Joins Brindle devices of the same group across networks."));
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("listen"), QStringLiteral("IP address to listen on (default 127.0.0.1)."),
         QStringLiteral("address")},
        {QStringLiteral("port"), QStringLiteral("TCP port (default 49300)."), QStringLiteral("port")},
        {QStringLiteral("groups"),
         QStringLiteral("File naming the device IDs of each group; without it nobody meets."),
         QStringLiteral("file")},
        {QStringLiteral("cert"), QStringLiteral("PEM certificate chain, for wss."), QStringLiteral("file")},
        {QStringLiteral("key"), QStringLiteral("PEM private key of the certificate."),
         QStringLiteral("file")},
    });
    // On --help or an unknown option this prints a message and exits the process itself.
    args.process(app);

    std::unique_ptr<RelayServer> server;
    try {
        const RelayGroups groups = args.isSet(QStringLiteral("groups"))
                                       ? RelayGroups::load(args.value(QStringLiteral("groups")))
                                       : RelayGroups();
        server = std::make_unique<RelayServer>(groups, optionsFrom(args));
        server->start();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("relay start failed: ") + QString::fromUtf8(e.what()));
        return 1;
    }

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [&server](const QString& name) {
        logLine(QStringLiteral("relay stopping (%1)").arg(name));
        server->stop();
        quitWhenDrained(*server, SystemClock::instance().nowMs() + kShutdownLimit.count());
    });
    const int code = app.exec();
    // Destroyed while the application object still exists, and before the closing log line.
    server.reset();
    logLine(QStringLiteral("relay stopped"));
    return code;
}
