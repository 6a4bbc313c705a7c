// parlane_fake_services: every cloud service Parlane and ParlaneLive need, on 127.0.0.1,
// for trying Parlane on one machine and for end-to-end tests.

#include "AppUtils.h"
#include "FakeServices.h"
#include "SignalWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Accepts 0, which stands for any free port, up to 65535. Empty text, signs such as "-1" and
// larger numbers fail, and *port then keeps its value.
bool ParsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

// The version becomes part of a URL path and of the installer's script, so slashes, spaces and
// quotes are refused. "1.2-beta" passes; "-1" and "1/2" don't.
bool IsVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.-]*$"));
    return pattern.match(text).hasMatch();
}

} // namespace

// Reads the options, checks them all before anything is started, then starts the services, prints
// how to reach them and runs the event loop until a signal arrives. Every failure on the way
// returns 1 with a message on standard error.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parlane_fake_services"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the update manifests, the account service, both cloud recognizers, the translation service,\n"
        "the usage log and the live conference service on 127.0.0.1, and writes the settings file (for\n"
        "PARLANE_SETTINGS) that points Parlane and ParlaneLive at them. Stops cleanly on SIGTERM or SIGINT."));
    parser.addHelpOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings-out"),
        QStringLiteral("Write the settings file to <file>; without it the settings are printed."), QStringLiteral("file"));
    const QCommandLineOption logOption(QStringLiteral("log"),
        QStringLiteral("Append the JSON-lines record of every request to <file> (default: standard error)."),
        QStringLiteral("file"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
        QStringLiteral("Once ready, write the ports and process id as shell assignments to <file>."),
        QStringLiteral("file"));
    // The default "0" goes through ParsePort() like a typed value.
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"),
        QStringLiteral("HTTP port (default: any free port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption wsPortOption(QStringLiteral("ws-port"),
        QStringLiteral("WebSocket port of the recognizers and the live service (default: any free port)."), QStringLiteral("port"),
        QStringLiteral("0"));
    const QCommandLineOption audioOption(QStringLiteral("audio-dir"),
        QStringLiteral("Save the stream each recognizer connection receives as <dir>/conn-N-<service>.wav."),
        QStringLiteral("dir"));
    // Has no value name, so it is a plain switch and is read with isSet().
    const QCommandLineOption seedOption(QStringLiteral("seed-login"),
        QStringLiteral("Put the user with the accepted token first in the login history of this environment\n"
                       "(XDG_DATA_HOME, XDG_CONFIG_HOME), so that Parlane signs in automatically."));
    const QCommandLineOption tokenOption(QStringLiteral("token"),
        QStringLiteral("Login token the automatic login accepts."), QStringLiteral("token"),
        QStringLiteral("parlane-fake-login-token"));
    const QCommandLineOption userOption(QStringLiteral("user"),
        QStringLiteral("User name of the account."), QStringLiteral("name"), QStringLiteral("Parlane Tester"));
    const QCommandLineOption versionOption(QStringLiteral("current-version"),
        QStringLiteral("Version the manifest names when no update is offered (default: Parlane's)."),
        QStringLiteral("version"), GetFileVersion());
    const QCommandLineOption offerOption(QStringLiteral("offer-update"),
        QStringLiteral("Publish <version> with a signed installer (a shell script)."), QStringLiteral("version"));
    const QCommandLineOption liveCodeOption(QStringLiteral("live-code"),
        QStringLiteral("Six-digit live code the live service accepts."), QStringLiteral("code"),
        QStringLiteral("123456"));
    // QStringLiteral needs PARLANE_LIVE_VERSION to be a macro that expands to a string literal.
    const QCommandLineOption liveVersionOption(QStringLiteral("live-version"),
        QStringLiteral("Version ParlaneLive's manifest names (default: ParlaneLive's)."), QStringLiteral("version"),
        QStringLiteral(PARLANE_LIVE_VERSION));
    const QCommandLineOption markerOption(QStringLiteral("installer-marker"),
        QStringLiteral("The served installer appends a line with its arguments to <file>."), QStringLiteral("file"));
    parser.addOptions({settingsOption, logOption, portFileOption, httpPortOption, wsPortOption, audioOption,
                       seedOption, tokenOption, userOption, versionOption, offerOption, markerOption,
                       liveCodeOption, liveVersionOption});
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    QTextStream err(stderr);
    // Returns the exit code, so that callers can write "return fail(...)".
    const auto fail = [&err](const QString &message) {
        err << "parlane_fake_services: " << message << '\n';
        err.flush();
        return 1;
    };
    // The program takes options only; a stray word is refused rather than ignored, which catches a
    // value whose option name was forgotten.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    FakeServicesOptions options;
    options.logPath = parser.value(logOption);
    options.portFile = parser.value(portFileOption);
    options.audioFolder = parser.value(audioOption);
    options.seedLogin = parser.isSet(seedOption);
    // A port of 0 is kept as it is here; the number really used is read from services.config()
    // after the start.
    if (!ParsePort(parser.value(httpPortOption), &options.httpPort)
        || !ParsePort(parser.value(wsPortOption), &options.wsPort))
        return fail(QStringLiteral("a port is a number from 0 to 65535"));

    ServiceConfig config;
    // Fills only the random keys; the assignments that follow set the identities and versions and
    // don't overlap with them.
    config.generateSecrets();
    config.loginToken = parser.value(tokenOption);
    config.userName = parser.value(userOption);
    config.userId = QStringLiteral("fake-10001");
    config.currentVersion = parser.value(versionOption);
    // Stays empty without --offer-update, which UpdateService takes as no update.
    config.offeredVersion = parser.value(offerOption);
    config.installerMarker = parser.value(markerOption);
    config.liveCode = parser.value(liveCodeOption);
    config.liveCurrentVersion = parser.value(liveVersionOption);
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    // The ended code has to keep its own meaning, so the accepted code may not be equal to it.
    // Leading zeros count, which is why the code is checked as text and not as a number.
    if (!sixDigits.match(config.liveCode).hasMatch() || config.liveCode == config.endedLiveCode)
        return fail(QStringLiteral("the live code is six digits other than %1 (the code of an ended live)")
                        .arg(config.endedLiveCode));
    if (!IsVersion(config.liveCurrentVersion))
        return fail(QStringLiteral("a version holds only letters, digits, dots and hyphens"));
    // The option has a default, so an empty token can only come from an explicit empty value.
    if (config.loginToken.isEmpty() || config.loginToken.contains(QLatin1Char('\t'))
        || config.loginToken.contains(QLatin1Char('\n')))
        return fail(QStringLiteral("the token must be one non-empty line without tabs"));
    // An empty offered version is valid and means no offer, so it skips the pattern; an empty
    // current version is refused.
    if (!IsVersion(config.currentVersion) || (!config.offeredVersion.isEmpty() && !IsVersion(config.offeredVersion)))
        return fail(QStringLiteral("a version holds only letters, digits, dots and hyphens"));
    // With equal versions the manifest would look the same with and without an offer. The
    // comparison is of text only: "1.0" and "1.00" differ, and an older version may be offered.
    if (config.offeredVersion == config.currentVersion)
        return fail(QStringLiteral("the offered version must differ from the current one"));

    // Without --settings-out the file goes to a private folder and is printed.
    QTemporaryDir settingsFolder;
    // Decides two things: where the file goes, and whether standard output carries its content or
    // a summary.
    const bool printSettings = !parser.isSet(settingsOption);
    // The temporary folder is deleted when main() returns. It is declared before the services, so
    // it outlives them.
    options.settingsPath = printSettings ? settingsFolder.filePath(QStringLiteral("parlane-fake-services.ini"))
                                         : parser.value(settingsOption);

    // Created before the services start, so that a signal during startup no longer kills the
    // process through its default action.
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid())
        return fail(QStringLiteral("cannot watch for signals"));

    // Declared after the watcher and the folder, and therefore destroyed before both.
    FakeServices services(config);
    QString error;
    if (!services.start(options, &error))
        return fail(error);

    QTextStream out(stdout);
    // In this mode only the settings text goes to standard output, so the output can be redirected
    // straight into an INI file.
    if (printSettings) {
        QFile settings(options.settingsPath);
        if (!settings.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read back the settings file"));
        out << QString::fromUtf8(settings.readAll());
    } else {
        // The ports come from the services' config, because the options may still hold 0.
        out << "Parlane fake services on 127.0.0.1: HTTP port " << services.config().httpPort
            << ", WebSocket port " << services.config().wsPort << '\n'
            << "ParlaneLive's live code: " << config.liveCode << '\n'
            << "Settings for PARLANE_SETTINGS: " << options.settingsPath << '\n';
        // The public key is shown as well, for a client that is set up by hand.
        if (!config.offeredVersion.isEmpty())
            out << "Offering version " << config.offeredVersion
                << "; update/public_key=" << services.config().updatePublicKey << '\n';
        if (!services.seededHistory().isEmpty())
            out << "Login history seeded: " << services.seededHistory() << '\n';
    }
    // The stream is buffered and exec() blocks, so without the flush a script reading through a
    // pipe could wait for the whole run.
    out.flush();

    // All three watched signals are treated alike; the number is ignored. This runs in the event
    // loop and not in the signal handler, so ordinary Qt calls are allowed. The services stop
    // first, and then quit() makes exec() return 0.
    QObject::connect(&signalWatcher, &SignalWatcher::received, &app, [&services](int) {
        services.stop();
        QCoreApplication::quit();
    });
    return app.exec();
}
