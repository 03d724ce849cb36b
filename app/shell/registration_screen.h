#pragma once

#include <QCoroTask>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace zarn {

class V2PrimaryButton;
class V2TextField;

// "/reg": enrols the terminal with the server address and a registration key.
class RegistrationScreen : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kWrongKey = QStringLiteral("Невірний ключ — перевірте та спробуйте ще раз");

    // True when enrolling at this address would carry the device key, the PINs and the tokens over
    // the network in clear: plain "http" to anything but this machine.
    static bool sendsSecretsInClear(const QString& address);

    explicit RegistrationScreen(QWidget* parent = nullptr);

    bool canSubmit() const;
    bool isBusy() const { return busy_; }
    void submit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The layout follows the width it is given, so the widths it set for the last size must not keep
    // the window from being made narrower.
    QSize minimumSizeHint() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startRegistration(const QString& caFile);
    QCoro::Task<> confirmInClearThenRegister(QString server, QString caFile);
    QCoro::Task<> submitImpl(QString baseUrl, QString key);
    void setBusy(bool busy);
    void refreshButton();
    void restyle();
    void refreshCaField();

    V2TextField* server_ = nullptr;
    // Only for an "https://" server (or one already set): the CA that signed its certificate.
    V2TextField* caFile_ = nullptr;
    V2TextField* key_ = nullptr;
    V2PrimaryButton* ok_ = nullptr;
    QBoxLayout* body_ = nullptr;
    QWidget* branding_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* lead_ = nullptr;
    QLabel* note_ = nullptr;
    bool busy_ = false;
    bool askingAboutHttp_ = false;
};

} // namespace zarn
