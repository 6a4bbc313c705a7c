#pragma once

#include "QZrMainWindow.h"

#include <QPointer>

#include <array>

class QNetworkAccessManager;
class QNetworkReply;
class QSpinBox;

namespace ZRUI {

class QZrDigitBox;

// The window in which the operator types the six-digit live code. The sixth
// digit (or Return) submits the code to the live service; an accepted code
// hides the window and yields the conference id and connect token, a
// rejected one the service's error code. A network failure is shown here as
// a toast and clears the digits. Only the newest submission's answer counts.
//
// Settings ([live] group): http_base (see LiveEndpoints); code_timeout_ms,
// how long a check may take; max_code_answer_bytes, the largest answer
// read. A check that takes longer or answers more fails like a network
// error.
class QZrCodeInput : public QZrMainWindow
{
    Q_OBJECT

public:
    explicit QZrCodeInput(QWidget* parent = nullptr);
    ~QZrCodeInput() override;

    // Every box empty, the focus in the first.
    void ResetDigits();
    // Posts "userConferenceLiveCode=<code>" to the live service.
    void VerifyLiveCode(const QString& code);

    QSpinBox* Digit(int index) const;

signals:
    // Emitted after the window has hidden itself.
    void getLiveCodeFinished(double code, QString connectToken, int iNumber, int iOrder);
    void inputCodeError(int errorcode);

public slots:
    void OnClickClose();
    void OnRequestFinish(QNetworkReply* reply);
    void OnValueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildContent();
    int IndexOf(QObject* object) const;
    void Submit();
    void ShowNetworkError();

    std::array<QZrDigitBox*, 6> m_digits{};
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_pending;
};

} // namespace ZRUI
