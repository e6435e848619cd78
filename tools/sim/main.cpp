// glimmora-sim: stands in for the outside world of the service, so that it
// can be run and tested without a phone or a watch.

#include "simcommands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <QTextStream>

namespace {
// Returns 2 so that main can pass it straight back as the exit code for a missing or unknown
// command.
int usage()
{
    QTextStream(stderr) << "usage: glimmora-sim COMMAND [options]\n"
                           "  hub     publish a hub account update into the notification-bar object\n"
                           "  watch   play the bridge application and the watch on its command port\n"
                           "  pebble-daemon  play the Linux Pebble daemon and the watch on the session bus\n"
                           "  pebble  tell a playing Pebble daemon: away, back, battery PERCENT, start UUID\n"
                           "  calendar  write a calendar event into the calendar folder\n"
                           "  message   publish a message update (for the VIP watch)\n"
                           "  weather-server  answer weather requests offline with a fixed reply\n"
                           "run 'glimmora-sim COMMAND --help' for the options of a command\n";
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    // The watch draws its frames, which needs fonts; no display is needed.
    std::unique_ptr<QCoreApplication> app;
    // The command is read from the raw argv because the application type must be chosen before any
    // Qt application exists. Only watch and pebble-daemon draw frames, so only they get a
    // QGuiApplication.
    if (argc > 1 && (std::strcmp(argv[1], "watch") == 0 || std::strcmp(argv[1], "pebble-daemon") == 0)) {
        // The last argument 0 keeps a QT_QPA_PLATFORM that is already set; otherwise the offscreen
        // platform is used.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("glimmora-sim"));
    const QStringList args = app->arguments();
    if (args.size() < 2)
        return usage();
    const QString command = args.at(1);
    // The program name and the command are joined as the first element, so each subcommand's
    // parser shows them as its program name. For example, ["glimmora-sim", "hub", "--clear"]
    // becomes ["glimmora-sim hub", "--clear"].
    const QStringList rest = QStringList{args.at(0) + QLatin1Char(' ') + command} + args.mid(2);
    if (command == QLatin1String("hub"))
        return runHub(rest);
    if (command == QLatin1String("watch"))
        return runWatch(rest);
    if (command == QLatin1String("calendar"))
        return runCalendar(rest);
    if (command == QLatin1String("message"))
        return runMessage(rest);
    if (command == QLatin1String("pebble-daemon"))
        return runPebbleDaemon(rest);
    if (command == QLatin1String("pebble"))
        return runPebble(rest);
    if (command == QLatin1String("weather-server"))
        return runWeatherServer(rest);
    // Any command not matched above gets the usage text and exit code 2.
    return usage();
}
