#pragma once

#include "AppUpdateModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("AppUpdateModel.h")

// The manual update check's alert: the texts and buttons for each outcome, and the hand-over to
// the modal dialog of the window. Given a model, it becomes that model's alert presenter; the
// dialog shows while `open` holds and reports the chosen button through answer().
class UpdateAlert : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppUpdateModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY contentChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY contentChanged)
    Q_PROPERTY(QString informativeText READ informativeText NOTIFY contentChanged)
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY contentChanged)

public:
    struct Content {
        QString messageText;
        QString informativeText; // empty: none
        QStringList buttons;     // first to last; the first is the default
        bool operator==(const Content &) const = default;
    };

    static Content content(const AppUpdateModel::CheckResult &result);

    explicit UpdateAlert(QObject *parent = nullptr);
    ~UpdateAlert() override;

    AppUpdateModel *model() const { return m_model; }
    void setModel(AppUpdateModel *model);

    bool isOpen() const { return m_open; }
    QString messageText() const { return m_content.messageText; }
    QString informativeText() const { return m_content.informativeText; }
    QStringList buttons() const { return m_content.buttons; }

    // Shows the alert for a result and yields whether the first button was chosen. An alert that
    // is already open answers a second one with "no" at once.
    QCoro::Task<bool> present(AppUpdateModel::CheckResult result);

    // The dialog's answer: the index of the chosen button (-1 when it was closed otherwise).
    Q_INVOKABLE void answer(int index);

signals:
    void modelChanged();
    void contentChanged();
    void answered(int index);

private:
    QPointer<AppUpdateModel> m_model;
    Content m_content;
    bool m_open = false;
    std::optional<int> m_answer;
};
