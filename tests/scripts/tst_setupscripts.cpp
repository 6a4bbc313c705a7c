// The set-up steps of the README's two commands, on a machine that lacks
// what they set up. Copies of the scripts run with stand-ins for the package
// tools, the init system's tools and the test services first in PATH, and
// nothing else in it but the few real tools the scripts use. The package
// step is run the ways the commands call it: by the run command, by the
// test command, as the full set-up script, and sourced and called where
// `set -e` does not apply. Every failure must end the step with a non-zero
// status and a line that says what failed, and a step that does not end, or
// leaves a process running, fails its row whatever the row expects.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The real tools the scripts under test call besides the stand-ins.
const char* const kRealTools[] = {"bash", "cat", "chmod", "cmp", "comm", "dirname", "env", "flock", "grep", "head",
    "ln", "mkdir", "mkfifo", "mktemp", "mv", "nice", "nproc", "od", "perl", "rm", "sed", "seq", "sleep", "sort", "tee",
    "tr"};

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
// "sysv:<script>"), as packages do; with STUB_APT_WAITS it then waits until
// the test creates $STUB_LOG/release (30 s at most), so that the test can
// interrupt the step or start another beside it, and records a signal that
// ends the wait.
const char kAptGet[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/apt-get.log"
if [ "$1" = install ]; then
    : >"$STUB_LOG/install-started"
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
    for s in INT TERM HUP; do trap "echo $s >>$STUB_LOG/apt-signal.log; exit 100" $s; done
    echo installing >"$STUB_LOG/installing"
    i=0
    while [ ! -e "$STUB_LOG/release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
fi
exit 0
)";
// Asks for the password (-v) as a terminal would, and runs the rest as the
// real one does; its log is every call whole. Once apt-get has begun to
// install, the password it cached has run out, as after a long install: it
// refuses every call (-n: it may not ask).
const char kSudo[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/sudo.log"
[ "$1" = -v ] && exit 0
if [ -e "$STUB_LOG/install-started" ]; then
    echo "sudo: a password is required" >&2
    exit 1
fi
[ "$1" = -n ] && shift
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
// changes nothing and fails; with STUB_DISABLE_WAITS it first says so in
// $STUB_LOG/disabling and takes a second.
const char kDisable[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/disable.log"
if [ -n "$STUB_DISABLE_WAITS" ]; then
    echo disabling >"$STUB_LOG/disabling"
    sleep 1
fi
[ -n "$STUB_DISABLE_FAILS" ] && exit 1
scope=system
case "$1" in --global|--user) scope=user; shift ;; esac
shift
for unit in "$@"; do
    case "$unit" in -*) continue ;; esac
    rm -f "$PARLANE_SYSTEM_CONFIG_DIR/systemd/$scope"/*/"$unit"
done
)";
// chmod that first says so in $STUB_LOG/hooking and takes half a second:
// the step is writing its hook.
const char kChmodWaits[] = R"(#!/bin/sh
echo hooking >"$STUB_LOG/hooking"
sleep 0.5
PATH=${PATH#*:} exec chmod "$@"
)";
// update-rc.d <script> disable: its start link becomes a stop link.
const char kUpdateRcD[] = R"(#!/bin/sh
echo "$*" >>"$STUB_LOG/update-rc.d.log"
mv "$PARLANE_SYSTEM_CONFIG_DIR/rc2.d/S01$1" "$PARLANE_SYSTEM_CONFIG_DIR/rc2.d/K01$1"
)";
// rm that cannot remove the policy hook, as on a read-only /usr.
const char kRmSparesHook[] = R"(#!/bin/sh
for last in "$@"; do :; done
if [ "$last" = "$PARLANE_POLICY_RC_D" ]; then
    echo "rm: cannot remove '$last': Read-only file system" >&2
    exit 1
fi
exec "$STUB_REAL_RM" "$@"
)";
// The program the run command starts; one that ends with status 3; and one
// that runs until it is stopped and records the signal that stopped it.
const char kProgram[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/program.log"
)";
const char kProgramEnds[] = R"(#!/bin/sh
echo "started on $DISPLAY" >>"$STUB_LOG/program.log"
exit 3
)";
const char kProgramRuns[] = R"(#!/bin/sh
echo "started on $DISPLAY" >>"$STUB_LOG/program.log"
for s in INT TERM HUP; do trap "echo $s >>$STUB_LOG/program-signal.log; exit 1" $s; done
echo running >"$STUB_LOG/running"
i=0
while [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
)";
// ctest that runs until it is stopped; it records the test services'
// runtime folder.
const char kCtestRuns[] = R"(#!/bin/sh
echo "$PARLANE_TEST_RUNTIME" >>"$STUB_LOG/ctest.log"
echo running >"$STUB_LOG/running"
exec sleep 60
)";
// Test services: an X server that announces its display and waits, one that
// also ignores SIGTERM as a hung one would, and one that dies at once; an
// xdpyinfo that always answers; a sound server that dies at once or runs,
// and a pactl that finds none or finds it; a bus that dies at once.
const char kXvfbRuns[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
echo 99 >&3
exec sleep 60
)";
const char kXvfbHangs[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/Xvfb.log"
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
const char kFails[] = "#!/bin/sh\nexit 1\n";
const char kPulseDies[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/pulseaudio.log"
exit 1
)";
const char kPulseRuns[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/pulseaudio.log"
exec sleep 60
)";
const char kEpmd[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/epmd.log"
exec sleep 60
)";
// The broker as Debian's server script runs it: the script starts the VM,
// passes SIGTERM on to it and waits for it without limit; this VM listens
// on the web-STOMP port of its configuration and ignores SIGTERM (unless
// STUB_VM_STOPS is set).
const char kBroker[] = R"(#!/bin/sh
echo started >>"$STUB_LOG/rabbitmq-server.log"
port=$(sed -n 's/^web_stomp.tcp.port = //p' "$RABBITMQ_CONFIG_FILE")
perl -MIO::Socket::INET -e '$SIG{TERM} = "IGNORE" unless $ENV{STUB_VM_STOPS};
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 5, ReuseAddr => 1)
        or die "listen: $!";
    while (my $c = $s->accept) { close $c }' "$port" &
vm=$!
trap 'kill -TERM $vm' TERM
while kill -0 $vm 2>/dev/null; do wait $vm; done
)";

// A step in a process group of its own, as a terminal runs a command, so
// that a signal reaches all of it as Ctrl-C does; the signals the step
// handles start out at their defaults whatever this test inherited, or with
// SIGINT ignored, as in a command that a script started with `&`. When this
// test ends before the step (stopped with the test command), the step gets
// SIGTERM, as from a closed terminal, and stops what it started: its group
// is no longer the test's.
class StepProcess : public QProcess
{
public:
    explicit StepProcess(bool interruptIgnored)
        : m_interruptIgnored(interruptIgnored)
    {
    }

protected:
    void setupChildProcess() override
    {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(number, SIG_DFL);
        }
        if (m_interruptIgnored) {
            std::signal(SIGINT, SIG_IGN);
        }
    }

private:
    const bool m_interruptIgnored;
};

// `bash <arguments>` in the copied tree, and everything it starts: every
// process of the step carries its mark in its environment, also those in
// process groups or sessions of their own.
struct Step
{
    std::unique_ptr<StepProcess> process;
    pid_t pid = 0;
    QByteArray mark;
    QString out;
    QString err;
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

// The processes that run (zombies do not count) with `mark` in their
// environment.
QList<pid_t> MarkedProcesses(const QByteArray& mark)
{
    QList<pid_t> found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == getpid()) {
            continue;
        }
        const QByteArray stat = ReadBytes("/proc/" + entry + "/stat");
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z") {
            continue;
        }
        if (ReadBytes("/proc/" + entry + "/environ").split('\0').contains(mark)) {
            found << pid;
        }
    }
    return found;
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
    void testCommandPackageStep();
    void packageListFaults_data();
    void packageListFaults();
    void policyHookThereBefore_data();
    void policyHookThereBefore();
    void policyHookLeftBehind();
    void policyHookNotRemoved_data();
    void policyHookNotRemoved();
    void interrupted_data();
    void interrupted();
    void secondSetup_data();
    void secondSetup();
    void lockNotARegularFile_data();
    void lockNotARegularFile();
    void privilegedStepsThroughSudo();
    void servicesEnabledByTheInstall_data();
    void servicesEnabledByTheInstall();
    void testServices_data();
    void testServices();
    void testCommandStopped_data();
    void testCommandStopped();
    void runWithoutDisplay_data();
    void runWithoutDisplay();

private:
    // A stand-in named `name` first in PATH.
    void Stub(const QString& name, const QByteArray& script);
    // Starts `bash <arguments>` in the copied tree with the stand-ins' PATH
    // and `environment` added.
    void Start(Step& step, const QStringList& arguments, const QStringList& environment);
    // Waits for the step and every process it started; returns its exit
    // status, 128 + the signal when a signal ended it, -1 when it did not
    // end or left a process running (what is left is then killed).
    int Finish(Step& step);
    void StartBash(const QStringList& arguments, const QStringList& environment)
    {
        Start(m_step, arguments, environment);
    }
    int RunBash(const QStringList& arguments, const QStringList& environment)
    {
        StartBash(arguments, environment);
        return Finish(m_step);
    }
    // The run command, with its build folder and the program it starts, on
    // the display :99 or without a display.
    void StartRunCommand(Step& step, const QStringList& environment, const QByteArray& program = kProgram,
        bool display = true);
    // The package step sourced and called where `set -e` does not apply:
    // both lists.
    int RunSourcedStep(const QStringList& environment);
    // A set-up killed outright (SIGKILL to all of it) while it installs:
    // its hook stays behind. Forgets what it asked of apt-get.
    void LeaveHookBehind();
    // Waits (10 s at most) for the stand-in that makes $STUB_LOG/<name>.
    bool WaitForStub(const QString& name) const;
    // The hook the set-up writes, taken from the script itself.
    QByteArray OwnPolicyText() const;
    QString Log(const QString& stub) const { return ReadFile(m_logs + '/' + stub + ".log"); }
    QString Policy() const { return m_dir->path() + "/policy-rc.d"; }
    QString Etc() const { return m_dir->path() + "/etc"; }
    QString Build() const { return m_dir->path() + "/build"; }
    bool HookStands() const { return QFileInfo::exists(Policy()) || QFileInfo(Policy()).isSymLink(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    Step m_step;
    int m_steps = 0;
    bool m_interruptIgnored = false;
    QString m_root;
    QString m_stubs;
    QString m_tools;
    QString m_logs;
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
    for (const char* script : {"setup.sh", "run.sh", "test.sh", "test-services.sh", "processes.sh"}) {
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
    if (m_step.process) {
        Finish(m_step);
    }
    m_step = Step();
    m_interruptIgnored = false;
}

void SetupScriptsTest::Stub(const QString& name, const QByteArray& script)
{
    QVERIFY(WriteFile(m_stubs + '/' + name, script, true));
}

void SetupScriptsTest::Start(Step& step, const QStringList& arguments, const QStringList& environment)
{
    step = Step();
    step.process = std::make_unique<StepProcess>(m_interruptIgnored);
    step.mark = "STEP_MARK=" + m_logs.toUtf8() + '/' + QByteArray::number(++m_steps);
    QProcessEnvironment env;
    env.insert("PATH", m_stubs + ':' + m_tools);
    env.insert("HOME", m_dir->path());
    env.insert("TMPDIR", m_dir->path());
    env.insert("STUB_LOG", m_logs);
    env.insert("STUB_REAL_RM", m_tools + "/rm");
    env.insert("PARLANE_POLICY_RC_D", Policy());
    env.insert("PARLANE_SETUP_LOCK", m_dir->path() + "/setup.lock");
    env.insert("PARLANE_SYSTEM_CONFIG_DIR", Etc());
    env.insert("PARLANE_RABBITMQ_SERVER", m_stubs + "/rabbitmq-server");
    env.insert("STEP_MARK", QString::fromUtf8(step.mark.mid(int(qstrlen("STEP_MARK=")))));
    for (const QString& pair : environment) {
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    step.process->setProcessEnvironment(env);
    step.process->setWorkingDirectory(m_root);
    step.process->start(m_tools + "/bash", arguments);
    QVERIFY(step.process->waitForStarted());
    step.pid = pid_t(step.process->processId());
    QVERIFY(step.pid > 0);
}

int SetupScriptsTest::Finish(Step& step)
{
    if (!step.process || step.pid <= 0) {
        return -1;
    }
    const bool ended = step.process->waitForFinished(30000);
    if (ended) {
        // What the step left running (a server it started, a clean-up after
        // a signal) must end by itself too.
        QDeadlineTimer deadline(10000);
        while (!MarkedProcesses(step.mark).isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(20);
        }
    }
    const QList<pid_t> left = MarkedProcesses(step.mark);
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    if (!ended) {
        step.process->waitForFinished();
    }
    step.out = QString::fromUtf8(step.process->readAllStandardOutput());
    step.err = QString::fromUtf8(step.process->readAllStandardError());
    const QProcess::ExitStatus exitStatus = step.process->exitStatus();
    const int exitCode = step.process->exitCode();
    step.process.reset();
    if (!ended || !left.isEmpty()) {
        return -1;
    }
    return exitStatus == QProcess::NormalExit ? exitCode : 128 + exitCode;
}

void SetupScriptsTest::StartRunCommand(
    Step& step, const QStringList& environment, const QByteArray& program, bool display)
{
    QVERIFY(QDir().mkpath(Build() + "/bin"));
    QVERIFY(WriteFile(Build() + "/bin/Parlane", program, true));
    QStringList added{"PARLANE_BUILD_DIR=" + Build()};
    if (display) {
        added << "DISPLAY=:99";
    }
    Start(step, {"scripts/run.sh"}, environment + added);
}

int SetupScriptsTest::RunSourcedStep(const QStringList& environment)
{
    return RunBash({"-c",
                       "set -euo pipefail; source scripts/setup.sh; status=0; "
                       "install_packages \"$setup_run_packages\" \"$setup_test_packages\" || status=$?; "
                       "exit \"$status\""},
        environment);
}

QByteArray SetupScriptsTest::OwnPolicyText() const
{
    QProcess print;
    print.setWorkingDirectory(m_root);
    print.start(m_tools + "/bash", {"-c", "source scripts/setup.sh; printf '%s' \"$setup_policy_text\""});
    print.waitForFinished();
    return print.readAllStandardOutput();
}

bool SetupScriptsTest::WaitForStub(const QString& name) const
{
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(m_logs + '/' + name) && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return QFileInfo::exists(m_logs + '/' + name);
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
    int status = -1;
    if (way == "run") {
        StartRunCommand(m_step, environment);
        status = Finish(m_step);
    } else if (way == "setup") {
        status = RunBash({"scripts/setup.sh", Build(), "parlane_base"}, environment);
    } else {
        status = RunSourcedStep(environment);
    }

    QVERIFY2(status >= 0, "the step did not end");
    QCOMPARE(status == 0, succeeds);
    QCOMPARE(Log("apt-get"), aptCalls);
    if (message.isEmpty()) {
        QVERIFY2(!m_step.err.contains("setup:"), qPrintable(m_step.err));
    } else {
        QVERIFY2(m_step.err.contains(message), qPrintable(m_step.err));
    }
    if (withSudo) {
        // The password once, then the whole step as one root process.
        const QStringList sudo = Log("sudo").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(sudo.size(), 2);
        QCOMPARE(sudo.first(), QString("-v"));
        QVERIFY2(sudo.last().startsWith("-n env --default-signal=INT,TERM,HUP "), qPrintable(sudo.last()));
    }
    // Asked at install time, the hook forbade starting the service (101).
    QCOMPARE(Log("hook"), aptCalls.contains("install") ? QString("101\n") : QString());
    QVERIFY(!HookStands());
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

// The test command itself: both lists are asked for, and the tree is
// configured with the tests and the benchmarks. Its services do not start
// here (the bus dies), which ends it after the builds.
void SetupScriptsTest::testCommandPackageStep()
{
    Stub("dbus-daemon", kBusDies);
    const int status = RunBash({"scripts/test.sh"},
        {"STUB_MISSING=beta zeta", "PARLANE_BUILD_DIR=" + Build(), "PARLANE_SAN_BUILD_DIR=" + Build() + "-san"});

    QVERIFY2(status > 0, "the step did not end, or passed without its services");
    QVERIFY2(m_step.err.contains("test.sh: the step \"test services\" failed"), qPrintable(m_step.err));
    QCOMPARE(Log("apt-get"), QString("update -q\ninstall -y -q --no-install-recommends beta zeta\n"));
    const QStringList cmake = Log("cmake").split('\n', Qt::SkipEmptyParts);
    QVERIFY(!cmake.isEmpty());
    QVERIFY2(cmake.first().contains("-B " + Build() + ' '), qPrintable(cmake.first()));
    QVERIFY2(cmake.first().endsWith("-DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON"), qPrintable(cmake.first()));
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
    const int status = RunBash({"scripts/setup.sh", Build()}, {"STUB_MISSING=beta zeta"});

    QVERIFY(status > 0);
    QVERIFY2(m_step.err.contains(message.arg(path)), qPrintable(m_step.err));
    QCOMPARE(Log("apt-get"), QString());
    QCOMPARE(Log("cmake"), QString());
}

void SetupScriptsTest::policyHookThereBefore_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a file") << QString("file");
    QTest::newRow("a dangling link") << QString("dangling link");
    QTest::newRow("a link to a file of the set-up's own text") << QString("link to own text");
}

// A hook that was there before is the system's: it is neither written nor
// removed, and nothing is written through a link, also not through one to
// a file that holds what the set-up itself writes.
void SetupScriptsTest::policyHookThereBefore()
{
    QFETCH(QString, kind);

    const QString target = m_dir->path() + "/elsewhere/policy-rc.d";
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    const QByteArray system = "#!/bin/sh\n# the system's own\nexit 0\n";
    QByteArray own;
    if (kind == "file") {
        QVERIFY(WriteFile(Policy(), system, true));
    } else {
        QVERIFY(QFile::link(target, Policy()));
    }
    if (kind == "link to own text") {
        own = OwnPolicyText();
        QVERIFY(own.startsWith("#!/bin/sh\n"));
        QVERIFY(WriteFile(target, own, true));
    }
    const int status = RunSourcedStep({"STUB_MISSING=beta"});

    QCOMPARE(status, 0);
    QCOMPARE(Log("apt-get"), QString("update -q\ninstall -y -q --no-install-recommends beta\n"));
    if (kind == "file") {
        QVERIFY(!QFileInfo(Policy()).isSymLink());
        QCOMPARE(ReadBytes(Policy()), system);
    } else {
        QCOMPARE(QFileInfo(Policy()).symLinkTarget(), target);
        QCOMPARE(ReadBytes(target), own);
        QCOMPARE(QFileInfo::exists(target), kind == "link to own text");
    }
}

void SetupScriptsTest::LeaveHookBehind()
{
    StartBash({"scripts/setup.sh", Build()}, {"STUB_MISSING=beta", "STUB_APT_WAITS=1"});
    QVERIFY(WaitForStub("installing"));
    for (const pid_t pid : MarkedProcesses(m_step.mark)) {
        ::kill(pid, SIGKILL);
    }
    Finish(m_step);
    QVERIFY(QFileInfo::exists(Policy()));
    QVERIFY(QFile::remove(m_logs + "/apt-get.log"));
}

// A step that ends without its clean-up (SIGKILL to all of it) leaves its
// hook behind; the next run recognises it as its own and removes it, even
// with nothing to install, and says so.
void SetupScriptsTest::policyHookLeftBehind()
{
    LeaveHookBehind();
    if (QTest::currentTestFailed()) {
        return;
    }

    const int status = RunSourcedStep({});

    QCOMPARE(status, 0);
    QVERIFY2(m_step.out.contains(QString("Removed %1, left behind by an interrupted set-up").arg(Policy())),
        qPrintable(m_step.out));
    QVERIFY(!HookStands());
}

void SetupScriptsTest::policyHookNotRemoved_data()
{
    QTest::addColumn<bool>("leftover");
    QTest::addColumn<QString>("message");

    QTest::newRow("its own") << false << QString("setup: could not remove the policy hook %1");
    QTest::newRow("a leftover") << true << QString("setup: could not remove %1, left behind by an interrupted set-up");
}

// A hook that cannot be removed, the step's own after the install or one
// left behind, fails the step with a line that says so; nothing is built.
void SetupScriptsTest::policyHookNotRemoved()
{
    QFETCH(bool, leftover);
    QFETCH(QString, message);

    if (leftover) {
        LeaveHookBehind();
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    Stub("rm", kRmSparesHook);
    const int status = RunBash({"scripts/setup.sh", Build()}, {"STUB_MISSING=beta"});

    QVERIFY2(status > 0, "the step did not end, or ended as if nothing had happened");
    QVERIFY2(m_step.err.contains(message.arg(Policy())), qPrintable(m_step.err));
    QCOMPARE(Log("apt-get"), QString(leftover ? "" : "update -q\ninstall -y -q --no-install-recommends beta\n"));
    QCOMPARE(Log("cmake"), QString());
}

void SetupScriptsTest::interrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wholeGroup");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("interruptIgnored");

    const struct
    {
        int number;
        const char* name;
    } signals_[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
    for (const auto& s : signals_) {
        for (const bool group : {true, false}) {
            for (const char* moment : {"hooking", "installing", "disabling"}) {
                QTest::addRow("SIG%s to the %s while %s", s.name, group ? "group" : "command alone", moment)
                    << s.number << QString(s.name) << group << QString(moment) << false;
            }
        }
    }
    QTest::newRow("SIGINT ignored at the start, SIGTERM to the command alone while installing") << int(SIGTERM) << QString("TERM") << false << QString("installing") << true;
}

// A signal while the step writes its hook, while the packages install, or
// while the clean-up after them runs (Ctrl-C, a time-out, a closed terminal, `kill` of the command's own
// process) ends the run command with that signal, once the clean-up has
// ended: the hook is gone, the test server the installation enabled is
// disabled, a line says what happened, and nothing is configured, built or
// started afterwards. apt-get is stopped with SIGINT, on which dpkg ends
// the package it unpacks before it stops, also where the command started
// with SIGINT ignored.
void SetupScriptsTest::interrupted()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(bool, wholeGroup);
    QFETCH(QString, moment);
    QFETCH(bool, interruptIgnored);

    m_interruptIgnored = interruptIgnored;
    QStringList environment{"STUB_MISSING=beta", "STUB_ENABLES=system:rabbitmq-server.service"};
    if (moment == "hooking") {
        Stub("chmod", kChmodWaits);
    }
    environment << (moment == "installing" ? "STUB_APT_WAITS=1" : "STUB_DISABLE_WAITS=1");
    StartRunCommand(m_step, environment);
    QVERIFY(WaitForStub(moment));
    // The hook stands, or is being made beside its path.
    QVERIFY(QFileInfo::exists(moment == "hooking" ? Policy() + ".parlane-setup-new" : Policy()));
    ::kill(wholeGroup ? -m_step.pid : m_step.pid, signal);
    const int status = Finish(m_step);

    QCOMPARE(status, 128 + signal);
    QVERIFY2(m_step.err.contains("setup: interrupted (SIG" + name + ") while installing packages"), qPrintable(m_step.err));
    // What the signal ended is no failure of its own.
    QVERIFY2(!m_step.err.contains("could not"), qPrintable(m_step.err));
    // apt-get got what Ctrl-C gives it, whatever the signal was.
    QCOMPARE(Log("apt-signal"), QString(moment == "installing" ? "INT\n" : ""));
    QVERIFY(!HookStands());
    QVERIFY(!QFileInfo::exists(Policy() + ".parlane-setup-new"));
    QVERIFY(!QFileInfo(Etc() + "/systemd/system/multi-user.target.wants/rabbitmq-server.service").isSymLink());
    QCOMPARE(Log("cmake"), QString());
    QCOMPARE(Log("program"), QString());
}

void SetupScriptsTest::secondSetup_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("has packages to install") << QString("beta") << 1 << QString("setup: another set-up is installing packages now (it holds the lock %1), so this one installed nothing (missing: beta): run this command again when the other has ended");
    QTest::newRow("has nothing to install") << QString() << 0 << QString();
}

// A second set-up started while one installs touches nothing of the
// first's: the first's hook stands until the first ends. With packages to
// install the second installs nothing and says why; with none it goes on.
void SetupScriptsTest::secondSetup()
{
    QFETCH(QString, missing);
    QFETCH(int, status);
    QFETCH(QString, message);

    StartBash({"scripts/setup.sh", Build()}, {"STUB_MISSING=zeta", "STUB_APT_WAITS=1"});
    QVERIFY(WaitForStub("installing"));
    const QByteArray hook = ReadBytes(Policy());
    QVERIFY(!hook.isEmpty());

    Step second;
    StartRunCommand(second, {"STUB_MISSING=" + missing});
    QCOMPARE(Finish(second), status);

    if (message.isEmpty()) {
        QVERIFY2(!second.err.contains("setup:"), qPrintable(second.err));
        QCOMPARE(Log("program"), QString("started\n"));
    } else {
        QVERIFY2(second.err.contains(message.arg(m_dir->path() + "/setup.lock")), qPrintable(second.err));
        QCOMPARE(Log("program"), QString());
    }
    QVERIFY2(!second.out.contains("Removed"), qPrintable(second.out));
    QCOMPARE(ReadBytes(Policy()), hook);
    QCOMPARE(Log("apt-get"), QString("update -q\ninstall -y -q --no-install-recommends zeta\n"));

    QVERIFY(WriteFile(m_logs + "/release", ""));
    QCOMPARE(Finish(m_step), 0);
    QVERIFY(!HookStands());
}

void SetupScriptsTest::lockNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a FIFO") << QString("fifo");
    QTest::newRow("a link to a FIFO") << QString("link");
    QTest::newRow("a folder") << QString("folder");
}

// Anything at the lock's path but a regular file of the set-up's own (in a
// folder every user may write to) ends the step at once with a line naming
// the path: a FIFO there would block its opening for ever. Nothing is
// installed, built or started.
void SetupScriptsTest::lockNotARegularFile()
{
    QFETCH(QString, kind);

    const QString lock = m_dir->path() + "/setup.lock";
    const QString fifo = kind == "link" ? m_dir->path() + "/elsewhere.fifo" : lock;
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(lock));
    } else {
        QProcess mkfifo;
        mkfifo.start(m_tools + "/mkfifo", {fifo});
        QVERIFY(mkfifo.waitForFinished() && mkfifo.exitCode() == 0);
    }
    if (kind == "link") {
        QVERIFY(QFile::link(fifo, lock));
    }
    StartRunCommand(m_step, {"STUB_MISSING=beta"});
    const int status = Finish(m_step);

    QVERIFY2(status >= 0, "the step did not end");
    QCOMPARE(status, 1);
    QVERIFY2(m_step.err.contains(QString("setup: the set-up's lock %1 is not a regular file of its own").arg(lock)),
        qPrintable(m_step.err));
    QCOMPARE(Log("apt-get"), QString());
    QCOMPARE(Log("cmake"), QString());
    QCOMPARE(Log("program"), QString());
    QVERIFY(!HookStands());
}

// Not root, with sudo: the whole package step runs as one root process
// through a single sudo, the removal of a hook left behind included; sudo
// asks for the password once, at the start, and may not ask again in the
// step's own process group. Its password has run out once the install has
// begun, and the step's clean-up still disables the test servers the
// install enabled and removes the hook.
void SetupScriptsTest::privilegedStepsThroughSudo()
{
    Stub("sudo", kSudo);
    QVERIFY(WriteFile(Policy(), OwnPolicyText(), true));
    StartRunCommand(m_step,
        {"STUB_UID=1000", "STUB_MISSING=beta",
            "STUB_ENABLES=system:rabbitmq-server.service user:pulseaudio.socket sysv:pulseaudio-enable-autospawn"});
    QCOMPARE(Finish(m_step), 0);

    const QString dir = m_dir->path();
    const QString expected = QString("-v\n"
                                     "-n env --default-signal=INT,TERM,HUP PARLANE_SYSTEM_CONFIG_DIR=<dir>/etc bash -c "
                                     "source \"$1\" && shift && setup_install_step \"$@\" parlane-setup-step "
                                     "<dir>/tree/scripts/setup.sh <dir>/setup.lock <dir>/policy-rc.d beta\n");
    QCOMPARE(Log("sudo").replace(dir, "<dir>"), expected);
    QVERIFY2(m_step.out.contains(QString("Removed %1, left behind by an interrupted set-up").arg(Policy())),
        qPrintable(m_step.out));
    QCOMPARE(Log("disable"), QString("disable --quiet rabbitmq-server.service\n--global disable --quiet pulseaudio.socket\n"));
    QCOMPARE(Log("update-rc.d"), QString("pulseaudio-enable-autospawn disable\n"));
    QCOMPARE(Log("hook"), QString("101\n"));
    QVERIFY(!HookStands());
    QCOMPARE(Log("program"), QString("started\n"));
}

void SetupScriptsTest::servicesEnabledByTheInstall_data()
{
    QTest::addColumn<QString>("disabler");
    QTest::addColumn<bool>("disableFails");

    QTest::newRow("systemctl") << QString("systemctl") << false;
    QTest::newRow("no systemd, deb-systemd-helper") << QString("deb-systemd-helper") << false;
    QTest::newRow("cannot be disabled") << QString("systemctl") << true;
}

// What the installation enabled of the test servers to start at boot or at
// every user's login (the broker with its SysV script, the port mapper's
// service and socket, the sound server's user service and socket and
// Debian's autospawn script) no longer starts there, and one line says
// which. Everything else stays as it was: what was enabled before, a test
// server among it, and what other packages brought with them (a log
// rotation timer, a SysV cron script). When it cannot be disabled, the step
// fails and names it.
void SetupScriptsTest::servicesEnabledByTheInstall()
{
    QFETCH(QString, disabler);
    QFETCH(bool, disableFails);

    if (disabler != "systemctl") {
        QVERIFY(QFile::rename(m_stubs + "/systemctl", m_stubs + '/' + disabler));
    }
    const QDir etc(Etc());
    const QStringList before{"systemd/system/multi-user.target.wants/alpha.service",
        "systemd/system/multi-user.target.wants/epmd.service", "systemd/user/default.target.wants/alpha.socket"};
    for (const QString& link : before) {
        QVERIFY(QDir().mkpath(QFileInfo(etc.filePath(link)).path()));
        QVERIFY(QFile::link("/lib/systemd/system/" + QFileInfo(link).fileName(), etc.filePath(link)));
    }
    QStringList environment{"STUB_MISSING=zeta",
        "STUB_ENABLES=system:rabbitmq-server.service sysv:rabbitmq-server system:epmd.socket user:pulseaudio.service "
        "user:pulseaudio.socket sysv:pulseaudio-enable-autospawn system:logrotate.timer sysv:cron"};
    if (disableFails) {
        environment << "STUB_DISABLE_FAILS=1";
    }
    const int status = RunSourcedStep(environment);

    QVERIFY2(status >= 0, "the step did not end");
    for (const QString& link :
        before + QStringList{"systemd/system/multi-user.target.wants/logrotate.timer", "rc2.d/S01cron"}) {
        QVERIFY2(QFileInfo(etc.filePath(link)).isSymLink(), qPrintable(link));
    }
    QVERIFY(!HookStands());
    if (disableFails) {
        QVERIFY(status > 0);
        QVERIFY2(m_step.err.contains("setup: the packages just installed enabled services that could not be disabled "
                                     "and still start at boot or login: epmd.socket, rabbitmq-server.service, "
                                     "pulseaudio.service (every user's login), pulseaudio.socket (every user's login); "
                                     "turn them off with systemctl disable"),
            qPrintable(m_step.err));
        return;
    }
    QCOMPARE(status, 0);
    QVERIFY2(m_step.out.contains("The packages just installed had enabled services; these no longer start at boot or "
                                 "login: epmd.socket, rabbitmq-server.service, pulseaudio.service (every user's login), "
                                 "pulseaudio.socket (every user's login), pulseaudio-enable-autospawn (SysV)\n"),
        qPrintable(m_step.out));
    for (const char* link : {"systemd/system/multi-user.target.wants/rabbitmq-server.service",
             "systemd/system/multi-user.target.wants/epmd.socket", "systemd/user/default.target.wants/pulseaudio.service",
             "systemd/user/default.target.wants/pulseaudio.socket", "rc2.d/S01rabbitmq-server",
             "rc2.d/S01pulseaudio-enable-autospawn"}) {
        QVERIFY2(!QFileInfo(etc.filePath(link)).isSymLink(), link);
    }
}

void SetupScriptsTest::testServices_data()
{
    QTest::addColumn<bool>("busStarts");
    QTest::addColumn<QByteArray>("xvfb");
    QTest::addColumn<QByteArray>("pulseaudio");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("notStarted");

    QTest::newRow("session bus does not start") << false << QByteArray(kXvfbRuns) << QByteArray(kPulseDies) << QString("The D-Bus session bus did not start") << QStringList{"Xvfb", "pulseaudio", "epmd", "rabbitmq-server"};
    QTest::newRow("X server does not start") << true << QByteArray(kXvfbDies) << QByteArray(kPulseDies) << QString("Xvfb did not start") << QStringList{"pulseaudio", "epmd", "rabbitmq-server"};
    QTest::newRow("sound server does not start") << true << QByteArray(kXvfbHangs) << QByteArray(kPulseDies) << QString("PulseAudio did not start") << QStringList{"epmd", "rabbitmq-server"};
    QTest::newRow("all start") << true << QByteArray(kXvfbRuns) << QByteArray(kPulseRuns) << QString() << QStringList();
}

// The session bus starts first. The first service that does not start ends
// the step, says which it was, and the services after it are not started.
// The stop ends all of what did start, also an X server that ignores
// SIGTERM and a broker whose VM does while its script waits for it.
void SetupScriptsTest::testServices()
{
    QFETCH(bool, busStarts);
    QFETCH(QByteArray, xvfb);
    QFETCH(QByteArray, pulseaudio);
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
    Stub("pulseaudio", pulseaudio);
    Stub("pactl", pulseaudio == kPulseRuns ? kSucceeds : kFails);
    Stub("epmd", kEpmd);
    Stub("rabbitmq-server", kBroker);
    const int status = RunBash({"-c",
                                   "set -euo pipefail; source scripts/test-services.sh; on_exit stop_test_services; "
                                   "status=0; start_test_services || status=$?; exit \"$status\""},
        {});

    // Finish() also waited for every process the step started: a server
    // left running would have failed it (-1).
    QVERIFY2(status >= 0, "the step did not end, or left a server running");
    QCOMPARE(status == 0, message.isEmpty());
    if (!message.isEmpty()) {
        QVERIFY2(m_step.err.contains(message), qPrintable(m_step.err));
    }
    for (const QString& service : notStarted) {
        QVERIFY2(Log(service).isEmpty(), qPrintable(service));
    }
    for (const char* service : {"Xvfb", "pulseaudio", "epmd", "rabbitmq-server"}) {
        if (!notStarted.contains(service)) {
            QCOMPARE(Log(service), QString("started\n"));
        }
    }
}

// Signals sent to a command one after the other: `count` of them, 10 ms
// apart, to its own process or to its group.
struct Signals
{
    int number;
    int count;
    bool wholeGroup;
};
Q_DECLARE_METATYPE(Signals)

namespace {

void AddSignalRows()
{
    QTest::addColumn<Signals>("sent");

    QTest::newRow("SIGHUP twice to its process, as a closed terminal sends it") << Signals{SIGHUP, 2, false};
    QTest::newRow("SIGTERM three times to its process") << Signals{SIGTERM, 3, false};
    QTest::newRow("SIGINT twice to its group") << Signals{SIGINT, 2, true};
}

void Send(pid_t pid, const Signals& sent)
{
    for (int i = 0; i < sent.count; ++i) {
        if (i > 0) {
            usleep(10000);
        }
        ::kill(sent.wholeGroup ? -pid : pid, sent.number);
    }
}

} // namespace

void SetupScriptsTest::testCommandStopped_data()
{
    AddSignalRows();
}

// The test command stopped while its suite runs, by signals in quick
// succession (a closed terminal, an impatient Ctrl-C): its clean-up runs to
// its end whatever follows the first signal. ctest and every test server
// end, the services' runtime folder is gone, the wall times are printed,
// and the command ends with the first signal.
void SetupScriptsTest::testCommandStopped()
{
    QFETCH(Signals, sent);

    const QString bus = QStandardPaths::findExecutable("dbus-daemon");
    QVERIFY2(!bus.isEmpty(), "dbus-daemon");
    QVERIFY(QFile::link(bus, m_tools + "/dbus-daemon"));
    Stub("Xvfb", kXvfbRuns);
    Stub("xdpyinfo", kSucceeds);
    Stub("pulseaudio", kPulseRuns);
    Stub("pactl", kSucceeds);
    Stub("epmd", kEpmd);
    Stub("rabbitmq-server", kBroker);
    Stub("ctest", kCtestRuns);
    StartBash({"scripts/test.sh"}, {"STUB_MISSING=", "STUB_VM_STOPS=1", "PARLANE_SKIP_SANITIZE=1",
                                        "PARLANE_BUILD_DIR=" + Build()});
    QVERIFY(WaitForStub("running"));
    Send(m_step.pid, sent);
    const int status = Finish(m_step);

    QVERIFY2(status >= 0, "the command did not end, or left a process running");
    QCOMPARE(status, 128 + sent.number);
    for (const char* service : {"Xvfb", "pulseaudio", "epmd", "rabbitmq-server"}) {
        QCOMPARE(Log(service), QString("started\n"));
    }
    const QString runtime = Log("ctest").trimmed();
    QVERIFY(runtime.startsWith("/tmp/parlane-test."));
    QVERIFY2(!QFileInfo::exists(runtime), qPrintable(runtime));
    QVERIFY2(m_step.out.contains("Wall time of each phase"), qPrintable(m_step.out));
}

void SetupScriptsTest::runWithoutDisplay_data()
{
    QTest::addColumn<Signals>("sent");

    QTest::newRow("the program ends with status 3") << Signals{0, 0, false};
    QTest::newRow("SIGTERM to its process") << Signals{SIGTERM, 1, false};
    QTest::newRow("SIGHUP twice to its process, as a closed terminal sends it") << Signals{SIGHUP, 2, false};
    QTest::newRow("SIGINT to its group") << Signals{SIGINT, 1, true};
}

// Without a display the run command starts the program on a virtual X
// server of its own, whose cookie only the program gets. However the
// command ends, by the program's end (with its status) or by signals to the
// command or its group, the program and the server end and their folder is
// gone; the program is stopped with SIGTERM.
void SetupScriptsTest::runWithoutDisplay()
{
    QFETCH(Signals, sent);

    Stub("Xvfb", kXvfbRuns);
    Stub("xauth", "#!/bin/sh\necho \"$*\" >>\"$STUB_LOG/xauth.log\"\n");
    StartRunCommand(m_step, {"STUB_MISSING="}, sent.count ? kProgramRuns : kProgramEnds, false);
    if (sent.count) {
        QVERIFY(WaitForStub("running"));
        Send(m_step.pid, sent);
    }
    const int status = Finish(m_step);

    QVERIFY2(status >= 0, "the command did not end, or left a process running");
    QCOMPARE(status, sent.count ? 128 + sent.number : 3);
    QCOMPARE(Log("Xvfb"), QString("started\n"));
    QCOMPARE(Log("program"), QString("started on :99\n"));
    QCOMPARE(Log("program-signal"), QString(sent.count ? "TERM\n" : ""));
    const QStringList xauth = Log("xauth").split('\n', Qt::SkipEmptyParts);
    QCOMPARE(xauth.size(), 2);
    QVERIFY2(xauth.last().contains(" add :99 . "), qPrintable(xauth.last()));
    QCOMPARE(QDir(m_dir->path()).entryList({"parlane-display.*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(SetupScriptsTest)
#include "tst_setupscripts.moc"
