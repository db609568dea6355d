#pragma once

#include "AppUpdateModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("AppUpdateModel.h")

// The update model as QML sees it (made by the application, never by a view).
struct AppUpdateModelForeign {
    Q_GADGET
    QML_FOREIGN(AppUpdateModel)
    QML_NAMED_ELEMENT(AppUpdateModel)
    QML_UNCREATABLE("The application makes the one update model.")
};

// What the update banner shows, from the update model's offer, progress and problem: the
// install's progress with a spinner and no buttons; else the problem, or "Murvane <version> is
// available", with "Update" (or "Open Store") and "Not now" while there is an offer, "OK" when
// there is none; nothing at all when the model has nothing to say.
class UpdateBannerPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppUpdateModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY contentChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY contentChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY contentChanged)
    Q_PROPERTY(QString acceptTitle READ acceptTitle NOTIFY contentChanged)
    Q_PROPERTY(QString dismissTitle READ dismissTitle NOTIFY contentChanged)

public:
    struct Content {
        QString headline;     // empty: the banner shows nothing
        bool spinning = false;
        QString acceptTitle;  // empty: no accept button
        QString dismissTitle; // empty: no dismiss button
        bool operator==(const Content &) const = default;
    };

    static Content content(const std::optional<AppUpdateOffer> &offer, const std::optional<QString> &progress,
                           const std::optional<QString> &problem);

    explicit UpdateBannerPresenter(QObject *parent = nullptr);

    AppUpdateModel *model() const { return m_model; }
    void setModel(AppUpdateModel *model);

    bool shown() const { return !m_content.headline.isEmpty(); }
    QString headline() const { return m_content.headline; }
    bool spinning() const { return m_content.spinning; }
    QString acceptTitle() const { return m_content.acceptTitle; }
    QString dismissTitle() const { return m_content.dismissTitle; }

    // "Update" or "Open Store": accepts the offer; returns at once.
    Q_INVOKABLE void accept();
    // "Not now" or "OK": clears the offer, then the problem.
    Q_INVOKABLE void dismiss();

signals:
    void modelChanged();
    void contentChanged();

private:
    void refresh();

    QPointer<AppUpdateModel> m_model;
    Content m_content;
};
