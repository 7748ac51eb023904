// tivra-devserver: answers the cloud API on loopback so that the program and
// its tests run without the real service.
//
//   tivra-devserver --port 0 --data DIR [--test-mode] [--seed-demo]
//                   [--pbkdf2-iterations N] [--max-image-mb N]
//
// Prints "listening on PORT" once ready and stops cleanly on SIGTERM or SIGINT.

#include "Accounts.h"
#include "DevServer.h"
#include "storage/PictureBound.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tivra-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Tivra cloud service"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for the server's data."),
                                  QStringLiteral("dir"));
    QCommandLineOption testOption(QStringLiteral("test-mode"),
                                  QStringLiteral("Serve /__test/ (request log, fault injection)."));
    QCommandLineOption seedOption(QStringLiteral("seed-demo"), QStringLiteral("Create a demo account and library."));
    QCommandLineOption iterationsOption(QStringLiteral("pbkdf2-iterations"),
                                        QStringLiteral("PBKDF2 iterations for new passwords (at least 1000)."),
                                        QStringLiteral("n"), QStringLiteral("200000"));
    QCommandLineOption imageSizeOption(QStringLiteral("max-image-mb"),
                                       QStringLiteral("Largest image upload in MiB."), QStringLiteral("n"),
                                       QString::number(picturebound::kMaxPictureBytes / (1024 * 1024)));
    parser.addOptions({portOption, dataOption, testOption, seedOption, iterationsOption, imageSizeOption});
    parser.process(app);

    if (!parser.isSet(dataOption)) {
        std::fprintf(stderr, "tivra-devserver: --data DIR is required\n");
        return 2;
    }

    devserver::DevServer server(parser.value(dataOption), parser.isSet(testOption));
    QString error;
    if (!server.openStorage(&error)) {
        std::fprintf(stderr, "tivra-devserver: %s\n", qPrintable(error));
        return 1;
    }
    app.setProperty("seedDemo", parser.isSet(seedOption));
    app.setProperty("maxImageMb", parser.value(imageSizeOption).toInt());
    server.accounts().setPbkdf2Iterations(parser.value(iterationsOption).toInt());
    devserver::setupModules(server);

    bool portOk = false;
    const int wanted = parser.value(portOption).toInt(&portOk);
    if (!portOk || wanted < 0 || wanted > 65535) {
        std::fprintf(stderr, "tivra-devserver: bad port\n");
        return 2;
    }
    const quint16 port = server.listen(QHostAddress::LocalHost, static_cast<quint16>(wanted));
    if (port == 0) {
        std::fprintf(stderr, "tivra-devserver: cannot listen on port %d\n", wanted);
        return 1;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] ssize_t got = ::read(s_signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    std::printf("listening on %u\n", port);
    std::fflush(stdout);
    return app.exec();
}
