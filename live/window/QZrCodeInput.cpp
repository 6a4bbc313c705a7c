/*
 * Takes a live code digit by digit, has the live service check it and reports the outcome by
 * signal. OnValueChanged and the event filter move the focus along the boxes, and the last digit
 * or Return leads through Submit to VerifyLiveCode. The reply comes back to OnRequestFinish, which
 * heeds only the one held in m_pending. A usable conference hides the window and emits
 * getLiveCodeFinished, a refusal emits inputCodeError, and a failed request shows a toast and
 * empties the boxes.
 */
#include "QZrCodeInput.h"

#include "AppSettings.h"
#include "BoundedJson.h"
#include "LiveEndpoints.h"
#include "QToastWindow.h"
#include "QZrDigitBox.h"
#include "QZrIconButton.h"
#include "QZrLabel.h"

#include <QBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>
#include <optional>

namespace ZRUI {

namespace {

Q_LOGGING_CATEGORY(lcCode, "parlane.live.code")

constexpr QSize kContentSize(330, 230);
constexpr int kToastTime = 3000;
// Compared with "errorCode" in the JSON body, not with the HTTP status.
constexpr int kAccepted = 201;
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kDefaultMaxAnswerBytes = 65536;

int MaxAnswerBytes()
{
    // A setting of zero or less becomes 1. That also keeps the read buffer in BoundReply, one byte
    // larger, from being zero, which Qt takes as unlimited.
    return qMax(1, AppSettings::Int(QStringLiteral("live/max_code_answer_bytes"), kDefaultMaxAnswerBytes));
}

// A check that has not finished in time, or whose answer grows beyond the
// bound, is aborted and so ends as a failed request; nothing larger than the
// bound is kept.
void BoundReply(QNetworkReply* reply)
{
    // The reply is the timer's context, so the pending abort vanishes with a reply deleted
    // earlier.
    QTimer::singleShot(AppSettings::Int(QStringLiteral("live/code_timeout_ms"), kDefaultTimeoutMs), reply,
        [reply] { reply->abort(); });
    const qint64 maxBytes = MaxAnswerBytes();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        // Refuses a declared size before the body arrives. A missing length reads as 0 and passes,
        // so the count of received bytes below is still needed.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            reply->abort();
    });
    // Every arrival is looked at (the progress signal is thinned out and may
    // come only after the whole answer), and the reply holds little more
    // than the bound.
    reply->setReadBufferSize(maxBytes + 1);
    // The one extra byte in the buffer makes this test work: with a bound of 65536 the buffer can
    // hold 65537 bytes, while one of exactly 65536 could never exceed the bound.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            reply->abort();
    });
}

QFont TextFont(int pixels)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QZrCodeInput::QZrCodeInput(QWidget* parent)
    : QZrMainWindow(parent, false, false)
    , m_network(new QNetworkAccessManager(this))
{
    SetContentSize(kContentSize);
    SetCentralWidget(BuildContent());
    setWindowFlags(windowFlags() | Qt::Tool | Qt::SubWindow);
    // One connection on the manager covers the replies to all submissions, aborted ones included.
    connect(m_network, &QNetworkAccessManager::finished, this, &QZrCodeInput::OnRequestFinish);
}

QZrCodeInput::~QZrCodeInput() = default;

QWidget* QZrCodeInput::BuildContent()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignCenter);

    column->addSpacing(20);
    auto* closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 0, 0, 0);
    closeRow->setSpacing(0);
    closeRow->addStretch();
    auto* close = new QZrIconButton(content);
    close->setFixedSize(12, 12);
    close->setScaledContents(true);
    const QPixmap closeNormal(QStringLiteral(":/icons/close.svg"));
    const QPixmap closeHover(QStringLiteral(":/icons/close-hover.svg"));
    close->SetIcons(closeNormal, closeHover, closeHover, closeNormal);
    connect(close, &QZrIconButton::clicked, this, &QZrCodeInput::OnClickClose);
    closeRow->addWidget(close);
    closeRow->addSpacing(20);
    column->addLayout(closeRow);
    column->addSpacing(20);

    const auto addText = [content, column](const QString& text, int pixels, const QColor& color) {
        auto* label = new QZrLabel(content);
        label->setText(text);
        label->setFont(TextFont(pixels));
        label->SetTextColor(color);
        column->addWidget(label, 0, Qt::AlignHCenter);
    };
    addText(QStringLiteral("请输入直播码"), 15, QColor(255, 0, 0));
    column->addSpacing(30);

    auto* digitRow = new QHBoxLayout;
    digitRow->setSpacing(0);
    digitRow->addSpacing(6);
    // A reference to the array's own pointer, so the loop fills m_digits itself.
    for (QZrDigitBox*& box : m_digits) {
        box = new QZrDigitBox(content);
        box->installEventFilter(this);
        // The box has already set itself to -1 in its constructor, so building the row sends no
        // value change here.
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &QZrCodeInput::OnValueChanged);
        digitRow->addWidget(box);
        digitRow->addSpacing(2);
    }
    column->addLayout(digitRow);
    m_digits.front()->setFocus();
    column->addSpacing(40);

    addText(QStringLiteral("？直播码可以在系统下发的短信中找到"), 12, QColor(102, 102, 102));
    column->addStretch();
    return content;
}

QSpinBox* QZrCodeInput::Digit(int index) const
{
    // Null for an index outside 0 to 5.
    return index >= 0 && index < int(m_digits.size()) ? m_digits[size_t(index)] : nullptr;
}

void QZrCodeInput::ResetDigits()
{
    for (QZrDigitBox* box : m_digits) {
        // Emptying a box is not typing: it must not move the focus.
        const QSignalBlocker blocker(box);
        box->Clear();
    }
    m_digits.front()->setFocus();
}

void QZrCodeInput::OnClickClose()
{
    hide();
}

void QZrCodeInput::showEvent(QShowEvent* event)
{
    QZrMainWindow::showEvent(event);
    // A code typed before the window was hidden does not come back.
    ResetDigits();
}

int QZrCodeInput::IndexOf(QObject* object) const
{
    for (size_t i = 0; i < m_digits.size(); ++i) {
        if (m_digits[i] == object)
            return int(i);
    }
    return -1;
}

void QZrCodeInput::OnValueChanged(int value)
{
    // sender() is set only during a signal. Called directly, this finds no box and does nothing.
    const int index = IndexOf(sender());
    if (index < 0)
        return;
    // Any change in the first five boxes moves the focus on, even emptying one. The last box
    // submits, but not when it was emptied to -1.
    if (index + 1 < int(m_digits.size()))
        m_digits[size_t(index + 1)]->setFocus();
    else if (value != -1)
        Submit();
}

bool QZrCodeInput::eventFilter(QObject* watched, QEvent* event)
{
    const int index = IndexOf(watched);
    if (index < 0)
        return QZrMainWindow::eventFilter(watched, event);
    QZrDigitBox* box = m_digits[size_t(index)];
    if (event->type() == QEvent::FocusIn) {
        // With the old digit selected, the next one replaces it; otherwise a 5 typed after a 3
        // would make 35, which the box refuses.
        box->selectAll();
    } else if (event->type() == QEvent::KeyPress) {
        // Held at the ends: the first box is its own previous one, the last its own next one.
        const int previous = qMax(0, index - 1);
        const int next = qMin(int(m_digits.size()) - 1, index + 1);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Backspace: {
            // In a filled box Backspace empties that box; in an empty one it goes back and empties
            // the box before.
            QZrDigitBox* target = box->text().isEmpty() ? m_digits[size_t(previous)] : box;
            target->Clear();
            // Must follow Clear(), whose value change makes OnValueChanged move the focus to the
            // next box.
            target->setFocus();
            break;
        }
        case Qt::Key_Left:
            m_digits[size_t(previous)]->setFocus();
            break;
        case Qt::Key_Right:
            m_digits[size_t(next)]->setFocus();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Submit();
            break;
        default:
            break;
        }
    }
    // The box handles every event itself as well.
    return false;
}

void QZrCodeInput::Submit()
{
    QString code;
    // Joined as text, so leading zeros survive: 0, 1, 2, 3, 4, 5 gives "012345".
    for (const QZrDigitBox* box : m_digits)
        code += QString::number(box->value());
    VerifyLiveCode(code);
}

void QZrCodeInput::VerifyLiveCode(const QString& code)
{
    const QUrl url = LiveEndpoints::VerifyCodeUrl();
    if (!url.isValid()) {
        ShowNetworkError();
        return;
    }
    QNetworkRequest request(url);
    // What the network library would choose on its own, without its warning.
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The new reply takes m_pending before the old one is aborted. abort() emits finished at once,
    // and OnRequestFinish would otherwise take the old reply for the current one, show a network
    // error and clear the digits.
    QPointer<QNetworkReply> previous = m_pending;
    m_pending = m_network->post(request, QStringLiteral("userConferenceLiveCode=%1").arg(code).toUtf8());
    BoundReply(m_pending);
    // An answer to an older code must not open a conference the operator
    // has typed over.
    if (previous)
        previous->abort();
}

void QZrCodeInput::OnRequestFinish(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Done before the test below, so outdated replies are freed too, and deferred because the
    // reply is still emitting its signal.
    reply->deleteLater();
    if (reply != m_pending)
        return;
    m_pending = nullptr;

    // An aborted reply (too slow, too large) has nothing to read.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || body.isEmpty()) {
        qCWarning(lcCode) << "live-code check failed:" << reply->errorString();
        ShowNetworkError();
        return;
    }
    const std::optional<QJsonObject> parsed = BoundedJson::ParseObject(body, MaxAnswerBytes());
    if (!parsed) {
        qCWarning(lcCode) << "live-code answer is not a JSON object or is refused";
        return;
    }
    const QJsonObject& answer = *parsed;
    // A missing or non-numeric code reads as 0 and so counts as a refusal.
    const int errorCode = answer.value(QStringLiteral("errorCode")).toInt();
    if (errorCode != kAccepted) {
        emit inputCodeError(errorCode);
        return;
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    const double conferenceId = data.value(QStringLiteral("conferenceId")).toDouble();
    const QString connectToken = data.value(QStringLiteral("connectToken")).toString();
    // A missing id reads as 0, which the main window uses for having no conference, so it must not
    // be passed on as a joined one.
    if (!std::isfinite(conferenceId) || conferenceId <= 0.0 || connectToken.isEmpty()) {
        // Nothing to join: the operator is asked for the code again.
        qCWarning(lcCode) << "live-code accepted without a conference id or token";
        emit inputCodeError(errorCode);
        return;
    }
    hide();
    emit getLiveCodeFinished(conferenceId, connectToken, data.value(QStringLiteral("translatorNum")).toInt(),
        data.value(QStringLiteral("translateOrder")).toInt());
}

void QZrCodeInput::ShowNetworkError()
{
    ZRASR::QToastWindow::ShowToast(this, QStringLiteral("网络不可用，请检查网络"), kToastTime);
    ResetDigits();
}

} // namespace ZRUI
