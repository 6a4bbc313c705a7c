/*
 * Serves update manifests, the installer and its signature. The config decides what is offered: an
 * empty offeredVersion means the manifest names the current version and downloads get a 404. The
 * installer is a shell script built on demand and signed with this object's key, whose public half
 * the constructor puts into the shared config.
 */
#include "UpdateService.h"

#include "ServiceLog.h"

namespace {

const char kManifestFolder[] = "/apps/update_res/zrASRupdate/";
// ParlaneLive's manifest: it names ParlaneLive's own version, never an update.
const char kLiveManifest[] = "/apps/update_res/zrASRupdate/zrASRLiveupdate.xml";

// A shell word that stays one word whatever the text holds.
QString ShellQuoted(QString text)
{
    // Closes the quote, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    text.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

UpdateService::UpdateService(ServiceConfig &config, ServiceLog &log)
    : m_config(config)
    , m_log(log)
{
    // Must happen before the settings file is written, because that file hands this key to the
    // client.
    m_config.updatePublicKey = QString::fromLatin1(m_signer.publicKey().toBase64());
}

QString UpdateService::installerPath() const
{
    // With version 2.0 offered, the path ends in ParlaneSetup-2.0.run. Without an offer the
    // manifest still needs a URL, so the current version fills the name.
    const QString version = m_config.offeredVersion.isEmpty() ? m_config.currentVersion : m_config.offeredVersion;
    return QStringLiteral("/download/ParlaneSetup-%1.run").arg(version);
}

bool UpdateService::handle(const FakeHttpRequest &request, FakeHttpResponse *response)
{
    const bool offered = !m_config.offeredVersion.isEmpty();

    // Tested before the folder rule below, which this path would also match and which would answer
    // with the other program's version.
    if (request.path == QLatin1String(kLiveManifest)) {
        m_log.write(QStringLiteral("update"), QStringLiteral("manifest"),
                    {{QStringLiteral("path"), request.path}, {QStringLiteral("offered"), false}});
        *response = json(manifest(m_config.liveCurrentVersion));
        response->contentType = "application/xml";
        return true;
    }
    if (request.path.startsWith(QLatin1String(kManifestFolder)) && request.path.endsWith(QLatin1String(".xml"))) {
        m_log.write(QStringLiteral("update"), QStringLiteral("manifest"),
                    {{QStringLiteral("path"), request.path}, {QStringLiteral("offered"), offered}});
        *response = json(manifest(offered ? m_config.offeredVersion : m_config.currentVersion));
        response->contentType = "application/xml";
        return true;
    }

    const QString download = installerPath();
    if (request.path != download && request.path != download + QLatin1String(".sig"))
        return false;

    // The path is one of two exact strings here, and the installer's own name ends in ".run".
    const bool signature = request.path.endsWith(QLatin1String(".sig"));
    m_log.write(QStringLiteral("update"), signature ? QStringLiteral("signature") : QStringLiteral("installer"),
                {{QStringLiteral("path"), request.path}, {QStringLiteral("served"), offered}});
    // The request is logged with "served" false before it is refused.
    if (!offered) {
        *response = json("not found", 404);
        response->contentType = "text/plain";
        return true;
    }
    // The script is rebuilt for each request. The signature fits a separately downloaded installer
    // because the same config gives the same bytes, so offeredVersion and installerMarker must not
    // change during a run.
    const QByteArray body = installer();
    *response = json(signature ? m_signer.sign(body) : body);
    response->contentType = "application/octet-stream";
    return true;
}

QByteArray UpdateService::manifest(const QString &version) const
{
    // Both values are escaped for XML, and the two-argument arg() fills them in one pass, so a
    // "%2" inside the version isn't expanded.
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<update>\n"
                             "  <product name=\"Parlane\">\n"
                             "    <release>\n"
                             "      <curversion>%1</curversion>\n"
                             "      <url>%2</url>\n"
                             "    </release>\n"
                             "  </product>\n"
                             "</update>\n")
                             .arg(version.toHtmlEscaped(), (m_config.httpBase() + installerPath()).toHtmlEscaped());
    return text.toUtf8();
}

// The installer only leaves a trace that it ran, with its arguments.
QByteArray UpdateService::installer() const
{
    QString script = QStringLiteral("#!/bin/sh\n# Parlane %1 installer of the local fake services.\n")
                         .arg(m_config.offeredVersion);
    // For version 2.0 and marker /tmp/m the line is: echo 'installer 2.0 ran:' "$*" >> '/tmp/m'.
    // Without a marker the script just exits with 0.
    if (!m_config.installerMarker.isEmpty())
        script += QStringLiteral("echo %1 \"$*\" >> %2\n")
                      .arg(ShellQuoted(QStringLiteral("installer %1 ran:").arg(m_config.offeredVersion)),
                           ShellQuoted(m_config.installerMarker));
    script += QStringLiteral("exit 0\n");
    return script.toUtf8();
}
