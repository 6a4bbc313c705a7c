// The set-up steps of the README's two commands, on a machine that lacks
// what they set up. Copies of the scripts run with stand-ins for the package
// tools, the init system's tools and the test services first in PATH, and
// nothing else in it but the few real tools the scripts use. The package
// step is run the three ways the commands call it: by the run command, as
// the full set-up script, and sourced and called where `set -e` does not
// apply, as the test command's steps are. Every failure must end the step
// with a non-zero status and a line that says what failed, and a step that
// does not end fails its row whatever the row expects.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace {

// The real tools the scripts under test call besides the stand-ins.
const char* const kRealTools[] = {"bash", "cat", "chmod", "cmp", "comm", "dirname", "env", "grep", "head", "ln",
    "mkdir", "mktemp", "mv", "nproc", "rm", "sed", "seq", "sleep", "sort", "tee", "tr"};

// The package lists of the copied scripts: what the programs need, and what
// the tests add.
const char kRunPackages[] = "# a comment\nalpha\nbeta\n\ngamma\ndelta\n";
const char kTestPackages[] = "epsilon\nzeta\n";

// Stand-ins. Each records its call in $STUB_LOG/<name>.log.
const char kDpkgQuery[] = R"(#!/bin/sh
# Like the real one: a line for each package it knows, an error for the
# others, and exit status 1 when any package is not installed.
status=0
for a in "$@"; do
    case "$a" in -*) continue ;; esac
    case " $STUB_MISSING " in
    *" $a "*) echo "dpkg-query: no packages found matching $a" >&2; status=1 ;;
    *) echo "$a:install ok installed" ;;
    esac
done
exit $status
)";
// At install time it asks the policy hook, as dpkg's invoke-rc.d does,
// whether a service may start, and records the answer (101: it may not);
// it enables what STUB_ENABLES names ("system:<unit>", "user:<unit>",
// "sysv:<script>"), as packages do; with STUB_APT_WAITS it then waits, so
// that the test can interrupt the step.
const char kAptGet[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/apt-get.log"
if [ "$1" = install ]; then
    "$PARLANE_POLICY_RC_D" stand-in.service start >/dev/null 2>&1
    echo $? >>"$STUB_LOG/hook.log"
fi
[ "$1" = "$STUB_APT_FAILS" ] && exit 100
[ "$1" = install ] || exit 0
etc=$PARLANE_SYSTEM_CONFIG_DIR
for e in $STUB_ENABLES; do
    name=${e#*:}
    case "$e" in
    system:*) mkdir -p "$etc/systemd/system/multi-user.target.wants"
        ln -s "/lib/systemd/system/$name" "$etc/systemd/system/multi-user.target.wants/$name" ;;
    user:*) mkdir -p "$etc/systemd/user/default.target.wants"
        ln -s "/usr/lib/systemd/user/$name" "$etc/systemd/user/default.target.wants/$name" ;;
    sysv:*) mkdir -p "$etc/rc2.d"; ln -s "../init.d/$name" "$etc/rc2.d/S01$name" ;;
    esac
done
if [ -n "$STUB_APT_WAITS" ]; then
    echo installing >"$STUB_LOG/installing"
    exec sleep 30
fi
exit 0
)";
const char kSudo[] = R"(#!/bin/sh
echo "$1" >>"$STUB_LOG/sudo.log"
exec "$@"
)";
const char kId[] = R"(#!/bin/sh
echo "${STUB_UID:-0}"
)";
const char kCmake[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/cmake.log"
)";
// systemctl's and deb-systemd-helper's disable: the unit's links go, for
// every user's units with --global (--user). With STUB_DISABLE_FAILS it
// changes nothing and fails.
const char kDisable[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/disable.log"
[ -n "$STUB_DISABLE_FAILS" ] && exit 1
scope=system
case "$1" in --global|--user) scope=user; shift ;; esac
shift
for unit in "$@"; do
    case "$unit" in -*) continue ;; esac
    rm -f "$PARLANE_SYSTEM_CONFIG_DIR/systemd/$scope"/*/"$unit"
done
)";
// update-rc.d <script> disable: its start link becomes a stop link.
const char kUpdateRcD[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/update-rc.d.log"
mv "$PARLANE_SYSTEM_CONFIG_DIR/rc2.d/S01$1" "$PARLANE_SYSTEM_CONFIG_DIR/rc2.d/K01$1"
)";
// The program the run command starts.
const char kProgram[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/program.log"
)";
// Test services: an X server that announces its display and waits, ignoring
// SIGTERM as a hung one would, or one that dies at once; an xdpyinfo that
// always answers; a sound server that dies at once and a pactl that finds
// none; a bus that dies at once.
const char kXvfbRuns[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
echo $$ >"$STUB_LOG/Xvfb.pid"
echo 99 >&3
trap '' TERM
exec sleep 60
)";
const char kXvfbDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
echo "Fatal server error: no screens" >&2
exit 1
)";
const char kBusDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/dbus-daemon.log"
echo "Failed to start message bus" >&2
exit 1
)";
const char kSucceeds[] = "#!/bin/sh\nexit 0\n";
const char kPulseDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/pulseaudio.log"
exit 1
)";
const char kFails[] = "#!/bin/sh\nexit 1\n";
const char kEpmd[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/epmd.log"
exec sleep 30
)";

// The step in a process group of its own, as a terminal runs a command, so
// that a signal reaches all of it as Ctrl-C does; the signals the step
// handles start out at their defaults whatever this test inherited.
class StepProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        setpgid(0, 0);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(number, SIG_DFL);
        }
    }
};

bool WriteFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ReadFile(const QString& path)
{
    return QString::fromUtf8(ReadBytes(path));
}

// No process of the group `group` is left.
bool GroupEnded(pid_t group)
{
    return ::kill(-group, 0) == -1 && errno == ESRCH;
}

} // namespace

class SetupScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void packageStep_data();
    void packageStep();
    void packageListFaults_data();
    void packageListFaults();
    void policyHookThereBefore_data();
    void policyHookThereBefore();
    void policyHookLeftBehind();
    void interrupted_data();
    void interrupted();
    void servicesEnabledByTheInstall_data();
    void servicesEnabledByTheInstall();
    void testServices_data();
    void testServices();

private:
    // A stand-in named `name` first in PATH.
    void Stub(const QString& name, const QByteArray& script);
    // Starts `bash <arguments>` in the copied tree with the stand-ins' PATH
    // and `environment` added.
    void StartBash(const QStringList& arguments, const QStringList& environment);
    // Waits for the started step and every process of its group; returns
    // its exit status, 128 + the signal when a signal ended it, -1 when it
    // did not end (it is then killed, with its group).
    int Finish();
    int RunBash(const QStringList& arguments, const QStringList& environment)
    {
        StartBash(arguments, environment);
        return Finish();
    }
    // The package step as the test command calls it: sourced, both lists,
    // where `set -e` does not apply.
    int RunTestCommandStep(const QStringList& environment);
    QString Log(const QString& stub) const { return ReadFile(m_logs + '/' + stub + ".log"); }
    QString Policy() const { return m_dir->path() + "/policy-rc.d"; }
    QString Etc() const { return m_dir->path() + "/etc"; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StepProcess> m_bash;
    // The step's process group: its process id, kept from its start (the
    // process's id reads 0 once it has ended).
    pid_t m_group = 0;
    QString m_root;
    QString m_stubs;
    QString m_tools;
    QString m_logs;
    QString m_stdout;
    QString m_stderr;
};

void SetupScriptsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString base = m_dir->path();
    m_root = base + "/tree";
    m_stubs = base + "/stubs";
    m_tools = base + "/tools";
    m_logs = base + "/logs";
    for (const QString& dir : {m_root + "/scripts", m_stubs, m_tools, m_logs, Etc()}) {
        QVERIFY(QDir().mkpath(dir));
    }
    for (const char* script : {"setup.sh", "run.sh", "test-services.sh", "processes.sh"}) {
        QVERIFY(QFile::copy(QStringLiteral(PARLANE_SCRIPTS_DIR "/") + script, m_root + "/scripts/" + script));
    }
    QVERIFY(WriteFile(m_root + "/scripts/packages.txt", kRunPackages));
    QVERIFY(WriteFile(m_root + "/scripts/packages-test.txt", kTestPackages));
    for (const char* tool : kRealTools) {
        const QString path = QStandardPaths::findExecutable(tool);
        QVERIFY2(!path.isEmpty(), tool);
        QVERIFY(QFile::link(path, m_tools + '/' + tool));
    }
    Stub("dpkg-query", kDpkgQuery);
    Stub("apt-get", kAptGet);
    Stub("id", kId);
    Stub("cmake", kCmake);
    Stub("systemctl", kDisable);
    Stub("update-rc.d", kUpdateRcD);
}

void SetupScriptsTest::cleanup()
{
    if (m_bash && m_bash->state() != QProcess::NotRunning) {
        Finish();
    }
    m_bash.reset();
}

void SetupScriptsTest::Stub(const QString& name, const QByteArray& script)
{
    QVERIFY(WriteFile(m_stubs + '/' + name, script, true));
}

void SetupScriptsTest::StartBash(const QStringList& arguments, const QStringList& environment)
{
    m_bash = std::make_unique<StepProcess>();
    QProcessEnvironment env;
    env.insert("PATH", m_stubs + ':' + m_tools);
    env.insert("HOME", m_dir->path());
    env.insert("TMPDIR", m_dir->path());
    env.insert("STUB_LOG", m_logs);
    env.insert("PARLANE_POLICY_RC_D", Policy());
    env.insert("PARLANE_SYSTEM_CONFIG_DIR", Etc());
    for (const QString& pair : environment) {
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    m_bash->setProcessEnvironment(env);
    m_bash->setWorkingDirectory(m_root);
    m_bash->start(m_tools + "/bash", arguments);
    QVERIFY(m_bash->waitForStarted());
    m_group = pid_t(m_bash->processId());
    QVERIFY(m_group > 0);
}

int SetupScriptsTest::Finish()
{
    const pid_t group = m_group;
    if (group <= 0) {
        return -1;
    }
    const bool ended = m_bash->waitForFinished(30000);
    if (ended) {
        // What the step left running (a server it started, a clean-up after
        // a signal) must end by itself too.
        QDeadlineTimer deadline(10000);
        while (!GroupEnded(group) && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
    }
    const bool groupEnded = GroupEnded(group);
    if (!ended || !groupEnded) {
        ::kill(-group, SIGKILL);
        m_bash->waitForFinished();
    }
    m_stdout = QString::fromUtf8(m_bash->readAllStandardOutput());
    m_stderr = QString::fromUtf8(m_bash->readAllStandardError());
    if (!ended || !groupEnded) {
        return -1;
    }
    return m_bash->exitStatus() == QProcess::NormalExit ? m_bash->exitCode() : 128 + m_bash->exitCode();
}

int SetupScriptsTest::RunTestCommandStep(const QStringList& environment)
{
    return RunBash({"-c",
                       "set -euo pipefail; source scripts/setup.sh; status=0; "
                       "install_packages \"$setup_run_packages\" \"$setup_test_packages\" || status=$?; "
                       "exit \"$status\""},
        environment);
}

void SetupScriptsTest::packageStep_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("withSudo");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("aptCalls");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("configure");

    // The run command installs what is missing of the programs' list only;
    // the others both lists.
    struct Way
    {
        const char* name;
        const char* missing;
        const char* configure;
        const char* configureAllThere;
    };
    const Way ways[] = {{"run", "beta delta", "-DPARLANE_BUILD_BENCH=OFF", "-DPARLANE_BUILD_BENCH=ON"},
        {"setup", "beta delta zeta", "-DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON",
            "-DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON"},
        {"sourced", "beta delta zeta", "", ""}};
    // What apt-get is asked: nothing, only to update, or to update and
    // install what is missing.
    enum class Apt { Nothing, Update, Install };
    struct Case
    {
        const char* name;
        bool missing;
        QStringList environment;
        bool withSudo;
        bool succeeds;
        Apt apt;
        const char* message;
    };
    const Case cases[] = {{"missing from both lists", true, {}, false, true, Apt::Install, ""},
        {"nothing missing", false, {}, false, true, Apt::Nothing, ""},
        {"installer fails", true, {"STUB_APT_FAILS=install"}, false, false, Apt::Install, "setup: apt-get could not install: "},
        {"archive unreachable", true, {"STUB_APT_FAILS=update"}, false, false, Apt::Update, "setup: apt-get update failed: check the network"},
        {"not root, sudo", true, {"STUB_UID=1000"}, true, true, Apt::Install, ""},
        {"not root, no sudo", true, {"STUB_UID=1000"}, false, false, Apt::Nothing, "run this command as root, or install sudo"}};
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            QString calls;
            if (c.apt != Apt::Nothing) {
                calls = "update -q\n";
            }
            if (c.apt == Apt::Install) {
                calls += QString("install -y -q --no-install-recommends %1\n").arg(way.missing);
            }
            QString message = c.message;
            if (message.endsWith(": ")) {
                message += way.missing;
            }
            const QString missing = c.missing ? "beta delta zeta" : "";
            QTest::addRow("%s: %s", way.name, c.name)
                << way.name << c.environment + QStringList{"STUB_MISSING=" + missing} << c.withSudo << c.succeeds
                << calls << message << (c.missing ? way.configure : way.configureAllThere);
        }
    }
}

// Missing packages are installed, exactly those of the lists the command
// needs, and the command goes on; nothing missing asks the installer nothing;
// every failure ends the step with its own message, and nothing is built
// after it. While the packages install, the policy hook forbids starting
// services; afterwards it is gone.
void SetupScriptsTest::packageStep()
{
    QFETCH(QString, way);
    QFETCH(QStringList, environment);
    QFETCH(bool, withSudo);
    QFETCH(bool, succeeds);
    QFETCH(QString, aptCalls);
    QFETCH(QString, message);
    QFETCH(QString, configure);

    if (withSudo) {
        Stub("sudo", kSudo);
    }
    const QString build = m_dir->path() + "/build";
    int status = -1;
    if (way == "run") {
        QVERIFY(QDir().mkpath(build + "/bin"));
        QVERIFY(WriteFile(build + "/bin/Parlane", kProgram, true));
        status = RunBash({"scripts/run.sh"}, environment + QStringList{"PARLANE_BUILD_DIR=" + build, "DISPLAY=:99"});
    } else if (way == "setup") {
        status = RunBash({"scripts/setup.sh", build, "parlane_base"}, environment);
    } else {
        status = RunTestCommandStep(environment);
    }

    QVERIFY2(status >= 0, "the step did not end");
    QCOMPARE(status == 0, succeeds);
    QCOMPARE(Log("apt-get"), aptCalls);
    if (message.isEmpty()) {
        QVERIFY2(!m_stderr.contains("setup:"), qPrintable(m_stderr));
    } else {
        QVERIFY2(m_stderr.contains(message), qPrintable(m_stderr));
    }
    if (withSudo) {
        QCOMPARE(Log("sudo").count("env\n"), aptCalls.count('\n'));
    }
    // Asked at install time, the hook forbade starting the service (101).
    QCOMPARE(Log("hook"), aptCalls.contains("install") ? QString("101\n") : QString());
    QVERIFY(!QFileInfo::exists(Policy()) && !QFileInfo(Policy()).isSymLink());
    if (way != "sourced") {
        // Configured and built after the packages, never after a failure;
        // then the run command starts the program.
        const QStringList cmake = Log("cmake").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(cmake.size(), succeeds ? 2 : 0);
        if (succeeds) {
            QVERIFY2(cmake.first().endsWith(configure), qPrintable(cmake.first()));
        }
        QCOMPARE(Log("program"), QString(way == "run" && succeeds ? "started\n" : ""));
    }
}

void SetupScriptsTest::packageListFaults_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("message");

    QTest::newRow("no names") << QString("packages-test.txt") << QString("setup: the package list %1 names no package");
    QTest::newRow("cannot be read") << QString("packages.txt") << QString("setup: cannot read the package list %1");
}

// A list that names nothing, or cannot be read, is an error naming the
// file: nothing is asked of the installer, nothing is built.
void SetupScriptsTest::packageListFaults()
{
    QFETCH(QString, list);
    QFETCH(QString, message);

    const QString path = m_root + "/scripts/" + list;
    QVERIFY(QFile::remove(path));
    if (list == "packages-test.txt") {
        QVERIFY(WriteFile(path, "# only a comment\n\n"));
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    const int status = RunBash({"scripts/setup.sh", m_dir->path() + "/build"}, {"STUB_MISSING=beta zeta"});

    QVERIFY(status > 0);
    QVERIFY2(m_stderr.contains(message.arg(path)), qPrintable(m_stderr));
    QCOMPARE(Log("apt-get"), QString());
    QCOMPARE(Log("cmake"), QString());
}

void SetupScriptsTest::policyHookThereBefore_data()
{
    QTest::addColumn<bool>("link");

    QTest::newRow("a file") << false;
    QTest::newRow("a dangling link") << true;
}

// A hook that was there before is the system's: it is neither written nor
// removed, and nothing is written through a link.
void SetupScriptsTest::policyHookThereBefore()
{
    QFETCH(bool, link);

    const QString target = m_dir->path() + "/elsewhere/policy-rc.d";
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    const QByteArray system = "#!/bin/sh\n# the system's own\nexit 0\n";
    if (link) {
        QVERIFY(QFile::link(target, Policy()));
    } else {
        QVERIFY(WriteFile(Policy(), system, true));
    }
    const int status = RunTestCommandStep({"STUB_MISSING=beta"});

    QCOMPARE(status, 0);
    QCOMPARE(Log("apt-get"), QString("update -q\ninstall -y -q --no-install-recommends beta\n"));
    if (link) {
        QCOMPARE(QFileInfo(Policy()).symLinkTarget(), target);
        QVERIFY(!QFileInfo::exists(target));
    } else {
        QVERIFY(!QFileInfo(Policy()).isSymLink());
        QCOMPARE(ReadBytes(Policy()), system);
    }
}

// A step that ends without its clean-up (SIGKILL) leaves its hook behind;
// the next run recognises it as its own and removes it, even with nothing
// to install, and says so.
void SetupScriptsTest::policyHookLeftBehind()
{
    StartBash({"scripts/setup.sh", m_dir->path() + "/build"}, {"STUB_MISSING=beta", "STUB_APT_WAITS=1"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_logs + "/installing"), 10000);
    ::kill(-m_group, SIGKILL);
    Finish();
    QVERIFY(QFileInfo::exists(Policy()));

    const int status = RunTestCommandStep({});

    QCOMPARE(status, 0);
    QVERIFY2(m_stdout.contains(QString("Removed %1, left behind by an interrupted set-up").arg(Policy())),
        qPrintable(m_stdout));
    QVERIFY(!QFileInfo::exists(Policy()));
}

void SetupScriptsTest::interrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");

    QTest::newRow("SIGINT") << int(SIGINT) << QString("INT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QString("TERM");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QString("HUP");
}

// A signal to the whole step while packages install (Ctrl-C, a time-out, a
// closed terminal) ends it, says so, and leaves neither the hook nor a
// service the installation enabled.
void SetupScriptsTest::interrupted()
{
    QFETCH(int, signal);
    QFETCH(QString, name);

    StartBash({"scripts/setup.sh", m_dir->path() + "/build"},
        {"STUB_MISSING=beta", "STUB_APT_WAITS=1", "STUB_ENABLES=system:beta.service"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_logs + "/installing"), 10000);
    QVERIFY(QFileInfo::exists(Policy()));
    ::kill(-m_group, signal);
    const int status = Finish();

    QVERIFY2(status > 0, "the step did not end, or ended as if nothing had happened");
    QVERIFY2(m_stderr.contains("setup: interrupted (SIG" + name + ") while installing packages"), qPrintable(m_stderr));
    QVERIFY(!QFileInfo::exists(Policy()));
    QVERIFY(!QFileInfo(Etc() + "/systemd/system/multi-user.target.wants/beta.service").isSymLink());
    QCOMPARE(Log("cmake"), QString());
}

void SetupScriptsTest::servicesEnabledByTheInstall_data()
{
    QTest::addColumn<QString>("disabler");
    QTest::addColumn<bool>("disableFails");

    QTest::newRow("systemctl") << QString("systemctl") << false;
    QTest::newRow("no systemd, deb-systemd-helper") << QString("deb-systemd-helper") << false;
    QTest::newRow("cannot be disabled") << QString("systemctl") << true;
}

// What the installation enabled to start at boot or at every user's login
// (a broker with a SysV script too, a port mapper's socket, a sound server's
// user service and socket, an old SysV-only script) no longer starts there,
// and one line says which; what was enabled before stays as it was. When it
// cannot be disabled, the step fails and names it.
void SetupScriptsTest::servicesEnabledByTheInstall()
{
    QFETCH(QString, disabler);
    QFETCH(bool, disableFails);

    if (disabler != "systemctl") {
        QVERIFY(QFile::rename(m_stubs + "/systemctl", m_stubs + '/' + disabler));
    }
    const QString before = Etc() + "/systemd/system/multi-user.target.wants/alpha.service";
    const QString beforeUser = Etc() + "/systemd/user/default.target.wants/alpha.socket";
    for (const QString& link : {before, beforeUser}) {
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link("/lib/systemd/system/" + QFileInfo(link).fileName(), link));
    }
    QStringList environment{"STUB_MISSING=zeta",
        "STUB_ENABLES=system:rabbitmq-server.service sysv:rabbitmq-server system:epmd.socket user:pulseaudio.service "
        "user:pulseaudio.socket sysv:oldinit"};
    if (disableFails) {
        environment << "STUB_DISABLE_FAILS=1";
    }
    const int status = RunTestCommandStep(environment);

    QVERIFY2(status >= 0, "the step did not end");
    QVERIFY(QFileInfo(before).isSymLink());
    QVERIFY(QFileInfo(beforeUser).isSymLink());
    QVERIFY(!QFileInfo::exists(Policy()));
    if (disableFails) {
        QVERIFY(status > 0);
        QVERIFY2(m_stderr.contains("setup: the packages just installed enabled services that could not be disabled "
                                   "and still start at boot or login: epmd.socket, rabbitmq-server.service, "
                                   "pulseaudio.service (every user's login), pulseaudio.socket (every user's login); "
                                   "turn them off with systemctl disable"),
            qPrintable(m_stderr));
        return;
    }
    QCOMPARE(status, 0);
    QVERIFY2(m_stdout.contains("The packages just installed had enabled services; these no longer start at boot or "
                               "login: epmd.socket, rabbitmq-server.service, pulseaudio.service (every user's login), "
                               "pulseaudio.socket (every user's login), oldinit (SysV)\n"),
        qPrintable(m_stdout));
    const QDir etc(Etc());
    for (const char* link : {"systemd/system/multi-user.target.wants/rabbitmq-server.service",
             "systemd/system/multi-user.target.wants/epmd.socket", "systemd/user/default.target.wants/pulseaudio.service",
             "systemd/user/default.target.wants/pulseaudio.socket", "rc2.d/S01rabbitmq-server", "rc2.d/S01oldinit"}) {
        QVERIFY2(!QFileInfo(etc.filePath(link)).isSymLink(), link);
    }
}

void SetupScriptsTest::testServices_data()
{
    QTest::addColumn<bool>("busStarts");
    QTest::addColumn<QByteArray>("xvfb");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("notStarted");

    QTest::newRow("session bus does not start") << false << QByteArray(kXvfbRuns) << QString("The D-Bus session bus did not start") << QStringList{"Xvfb", "pulseaudio", "epmd"};
    QTest::newRow("X server does not start") << true << QByteArray(kXvfbDies) << QString("Xvfb did not start") << QStringList{"pulseaudio", "epmd"};
    QTest::newRow("sound server does not start") << true << QByteArray(kXvfbRuns) << QString("PulseAudio did not start") << QStringList{"epmd"};
}

// The session bus starts first. The first service that does not start ends
// the step, says which it was, and the services after it are not started;
// the stop ends what did start, also a server that ignores SIGTERM.
void SetupScriptsTest::testServices()
{
    QFETCH(bool, busStarts);
    QFETCH(QByteArray, xvfb);
    QFETCH(QString, message);
    QFETCH(QStringList, notStarted);

    if (busStarts) {
        const QString bus = QStandardPaths::findExecutable("dbus-daemon");
        QVERIFY2(!bus.isEmpty(), "dbus-daemon");
        QVERIFY(QFile::link(bus, m_tools + "/dbus-daemon"));
    } else {
        Stub("dbus-daemon", kBusDies);
    }
    Stub("Xvfb", xvfb);
    Stub("xdpyinfo", kSucceeds);
    Stub("pulseaudio", kPulseDies);
    Stub("pactl", kFails);
    Stub("epmd", kEpmd);
    const int status = RunBash({"-c",
                                   "set -euo pipefail; source scripts/test-services.sh; status=0; "
                                   "start_test_services || status=$?; stop_test_services; exit \"$status\""},
        {});

    // Finish() also waited for every process of the step: a server left
    // running would have failed it (-1).
    QVERIFY2(status > 0, "the step did not end, or did not fail");
    QVERIFY2(m_stderr.contains(message), qPrintable(m_stderr));
    for (const QString& service : notStarted) {
        QVERIFY2(Log(service).isEmpty(), qPrintable(service));
    }
    if (!notStarted.contains("Xvfb")) {
        QCOMPARE(Log("Xvfb"), QString("started\n"));
    }
}

QTEST_GUILESS_MAIN(SetupScriptsTest)
#include "tst_setupscripts.moc"
