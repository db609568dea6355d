/*
 * Keeps the banner's content in step with the update model. setModel() connects three change
 * signals to refresh(), which recomputes everything through content() and emits contentChanged()
 * only when the result differs. accept() and dismiss() just forward to the model, so the banner
 * changes when the model's signals come back.
 */
#include "UpdateBannerPresenter.h"

UpdateBannerPresenter::Content UpdateBannerPresenter::content(const std::optional<AppUpdateOffer> &offer,
                                                              const std::optional<QString> &progress,
                                                              const std::optional<QString> &problem)
{
    if (progress)
        return {*progress, true, QString(), QString()};
    Content content;
    if (problem)
        content.headline = *problem;
    else if (offer)
        content.headline = QStringLiteral("Murvane ") + offer->version + QStringLiteral(" is available");
    else
        return {};
    // The buttons follow the offer even when the headline is a problem: a problem with a store
    // offer shows the problem's text with "Open Store" and "Not now".
    if (offer) {
        content.acceptTitle = offer->kind == AppUpdateOffer::Kind::store ? QStringLiteral("Open Store") : QStringLiteral("Update");
        content.dismissTitle = QStringLiteral("Not now");
    } else {
        content.dismissTitle = QStringLiteral("OK");
    }
    return content;
}

UpdateBannerPresenter::UpdateBannerPresenter(QObject *parent)
    : QObject(parent)
{
}

void UpdateBannerPresenter::setModel(AppUpdateModel *model)
{
    if (m_model == model)
        return;
    // Otherwise changes in the previous model would still trigger refresh().
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &AppUpdateModel::offerChanged, this, &UpdateBannerPresenter::refresh);
        connect(m_model, &AppUpdateModel::progressChanged, this, &UpdateBannerPresenter::refresh);
        connect(m_model, &AppUpdateModel::problemChanged, this, &UpdateBannerPresenter::refresh);
    }
    emit modelChanged();
    // The new model may already hold an offer, for which no signal will come; a null model empties
    // the banner.
    refresh();
}

void UpdateBannerPresenter::refresh()
{
    const Content next = m_model ? content(m_model->offer(), m_model->progress(), m_model->problem()) : Content{};
    if (next == m_content)
        return;
    m_content = next;
    emit contentChanged();
}

void UpdateBannerPresenter::accept()
{
    // A click that arrives during an install is dropped.
    if (m_model && !m_model->installing())
        m_model->acceptOffer();
}

void UpdateBannerPresenter::dismiss()
{
    if (m_model && !m_model->installing())
        m_model->dismiss();
}
