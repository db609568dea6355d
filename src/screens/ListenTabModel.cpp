/*
 * Holds the listen tab's copy of the matcher's state and answers the view's questions from it. A
 * signal from the matcher leads to refresh(), which copies the state, and then to showState(),
 * which fills the suggestion list and the last attempt's row and emits stateChanged. Without a
 * matcher, preview() fills the same fields and takes the same second step. Texts and flags are
 * worked out from the copied fields on each call, and the geometry is passed on to ListenLayout
 * with the model's own suggestion state added where it is needed.
 */
#include "ListenTabModel.h"

#include "ListenLayout.h"
#include "ListenStatus.h"
#include "ListenToast.h"
#include "Matcher.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Preference = AudioSourceFactory::Preference;

// An index outside the menu counts as automatic, so indexOf(preferenceAt(7)) gives 0.
Preference preferenceAt(int index)
{
    switch (index) {
    case 1:
        return Preference::systemAudio;
    case 2:
        return Preference::microphone;
    default:
        return Preference::automatic;
    }
}

int indexOf(Preference preference)
{
    switch (preference) {
    case Preference::systemAudio:
        return 1;
    case Preference::microphone:
        return 2;
    case Preference::automatic:
        break;
    }
    return 0;
}

} // namespace

ListenTabModel::ListenTabModel(QObject *parent)
    : QObject(parent)
{
    // The limit is set on the list model alone; suggestionCount() reads the attempt's candidates
    // and may be higher.
    m_suggestions.setLimit(ListenLayout::kShownSuggestions);
}

void ListenTabModel::setMatcher(Matcher *matcher)
{
    if (m_matcher == matcher)
        return;
    // Drops every connection from the old matcher to this object, the one for destroyed included,
    // so a late signal from it cannot clear the new matcher's sound.
    if (m_matcher)
        disconnect(m_matcher, nullptr, this, nullptr);
    m_matcher = matcher;
    m_sound.setSound(matcher ? &matcher->liveSound() : nullptr);
    if (matcher) {
        // One list can hold these signals because they share a type; a signal with other
        // parameters needs its own connect. Whichever one fires, refresh() reads the whole state
        // again.
        for (auto signal : { &Matcher::isListeningChanged, &Matcher::isDeepSearchingChanged,
                 &Matcher::attemptsChanged, &Matcher::statusLineChanged, &Matcher::isPausedChanged,
                 &Matcher::activeSourceChanged, &Matcher::currentAttemptIDChanged })
            connect(matcher, signal, this, &ListenTabModel::refresh);
        connect(matcher, &Matcher::preferenceChanged, this, &ListenTabModel::preferenceChanged);
        // The sound belongs to the matcher, so the pointer to it must be given up when the matcher
        // goes.
        connect(matcher, &QObject::destroyed, this, [this] { m_sound.setSound(nullptr); });
    }
    // m_matcher is already replaced here, so handlers that read the preference get the new
    // matcher's value.
    emit matcherChanged();
    emit preferenceChanged();
    refresh();
}

void ListenTabModel::setCatalogue(CatalogueContents *catalogue)
{
    if (m_catalogue == catalogue)
        return;
    if (m_catalogue)
        disconnect(m_catalogue, nullptr, this, nullptr);
    m_catalogue = catalogue;
    if (catalogue)
        connect(catalogue, &CatalogueContents::changed, this, &ListenTabModel::stateChanged);
    emit catalogueChanged();
    // problem() may show the catalogue's notice, so a change of catalogue can change the state.
    emit stateChanged();
}

void ListenTabModel::refresh()
{
    // With no matcher the fields keep what they hold, which leaves a state set by preview() in
    // place.
    if (!m_matcher)
        return;
    m_isListening = m_matcher->isListening();
    m_isPaused = m_matcher->isPaused();
    m_isDeepSearching = m_matcher->isDeepSearching();
    m_statusLine = m_matcher->statusLine();
    m_activeSource = m_matcher->activeSource();
    m_current = m_matcher->currentAttempt();
    // A search that found nothing: whether the catalogue holds any song now (songs may have been
    // added by hand since the last pass) decides what the tab says of it.
    if (m_catalogue && !m_isListening && m_current && m_current->result.kind() == Attempt::Result::Kind::noMatch
        && m_current->id != m_countedFor) {
        // Remembering the id limits this to one recount per finished search, though several
        // matcher signals may each bring refresh() here for the same attempt.
        m_countedFor = m_current->id;
        m_catalogue->refresh();
    }
    showState();
}

void ListenTabModel::showState()
{
    // Candidates are shown only during a run; once it stops the list is emptied, even if the
    // attempt still carries some.
    m_suggestions.setCandidates(m_isListening && m_current && m_current->candidates
            ? *m_current->candidates
            : QList<Candidate>());
    // The row is only shown once the attempt ended (or for a file); a live attempt's row would
    // change with every tick for nothing.
    const bool shows = showsLastAttempt();
    if (shows)
        m_lastAttempt.setAttempt(m_current);
    else if (m_lastAttempt.hasAttempt())
        m_lastAttempt.setAttempt(std::nullopt);
    emit stateChanged();
}

QString ListenTabModel::problem() const
{
    // A problem in the status line comes before the catalogue's notice, which is only asked for
    // after a search without a match.
    if (const std::optional<QString> problem = ListenStatus::problem(m_statusLine))
        return *problem;
    if (m_catalogue && !m_isListening && m_current && m_current->result.kind() == Attempt::Result::Kind::noMatch)
        return m_catalogue->emptyNotice();
    return {};
}

bool ListenTabModel::hearsComputerAudio() const
{
    return m_activeSource == AudioSourceKind::systemAudio;
}

QString ListenTabModel::clockText() const
{
    return ListenToast::clock(m_current ? m_current->secondsListened : 0);
}

QString ListenTabModel::toastText() const
{
    return ListenToast::message(m_current ? m_current->secondsListened : 0, hasSuggestions(), m_isPaused)
        .value_or(QString());
}

int ListenTabModel::suggestionCount() const
{
    return ListenLayout::suggestionCount(m_isListening, m_current);
}

bool ListenTabModel::hasSuggestions() const
{
    return ListenLayout::hasSuggestions(m_isListening, m_current);
}

bool ListenTabModel::buttonCentered() const
{
    return ListenLayout::buttonCentered(m_isListening, m_current);
}

bool ListenTabModel::pinned() const
{
    return ListenLayout::isPinned(suggestionCount());
}

// The source test lets a file's attempt show while its result still says listening, so its
// progress is visible.
bool ListenTabModel::showsLastAttempt() const
{
    return !m_isListening && m_current
        && (!m_current->result.isListening() || m_current->source == AudioSourceKind::file);
}

// Empty without an attempt, "live" while a result is still awaited, otherwise "done". A file
// counts as "done" from its start, as in showsLastAttempt(), but m_isListening plays no part here.
QString ListenTabModel::columnPhase() const
{
    if (!m_current)
        return {};
    return !m_current->result.isListening() || m_current->source == AudioSourceKind::file
        ? QStringLiteral("done")
        : QStringLiteral("live");
}

int ListenTabModel::preference() const
{
    // The matcher's own preference is the one that counts; m_previewPreference stands in only
    // while there is no matcher.
    return m_matcher ? indexOf(m_matcher->preference()) : m_previewPreference;
}

void ListenTabModel::setPreference(int preference)
{
    if (m_matcher) {
        // The matcher announces the change; the next start uses it.
        m_matcher->setPreference(preferenceAt(preference));
        return;
    }
    // The round trip turns an unknown index into 0 before it is compared and stored, so setting 7
    // while 0 is stored emits nothing.
    const int index = indexOf(preferenceAt(preference));
    if (index == m_previewPreference)
        return;
    m_previewPreference = index;
    emit preferenceChanged();
}

QString ListenTabModel::sourceTitle() const
{
    // The pill's short names; the menu entries carry the long ones.
    switch (preferenceAt(preference())) {
    case Preference::systemAudio:
        return QStringLiteral("Computer");
    case Preference::microphone:
        return QStringLiteral("Mic");
    case Preference::automatic:
        break;
    }
    return QStringLiteral("Auto");
}

QString ListenTabModel::sourceSymbol() const
{
    return entrySymbol(preference());
}

QString ListenTabModel::entryText(int preference)
{
    switch (preferenceAt(preference)) {
    case Preference::systemAudio:
        return QStringLiteral("Computer audio");
    case Preference::microphone:
        return QStringLiteral("Microphone");
    case Preference::automatic:
        break;
    }
    return QStringLiteral("Auto");
}

QString ListenTabModel::entrySymbol(int preference)
{
    switch (preferenceAt(preference)) {
    case Preference::systemAudio:
        return QStringLiteral("desktopcomputer");
    case Preference::microphone:
        return QStringLiteral("mic");
    case Preference::automatic:
        break;
    }
    return QStringLiteral("wand.and.sparkles");
}

void ListenTabModel::toggleListening()
{
    if (m_isListening) {
        // The signal goes out before the matcher is told, so directly connected handlers run ahead
        // of the change. Without a matcher the signal is all that happens. m_isListening is not
        // touched here; it follows in refresh() when the matcher reports.
        emit stopRequested();
        if (m_matcher)
            m_matcher->stop(Attempt::Result::noMatch());
    } else {
        emit startRequested();
        if (m_matcher)
            m_matcher->start();
    }
}

QVariantMap ListenTabModel::areas(double viewportHeight, double cardsHeight) const
{
    const ListenLayout::Areas areas = ListenLayout::areas(viewportHeight, cardsHeight);
    return { { QStringLiteral("top"), areas.top }, { QStringLiteral("bottom"), areas.bottom } };
}

double ListenTabModel::buttonDiameter() const
{
    return ListenLayout::buttonDiameter(hasSuggestions());
}

double ListenTabModel::pinnedDiameter(double scroll)
{
    return ListenLayout::pinnedDiameter(scroll);
}

bool ListenTabModel::isCompact(double diameter)
{
    return ListenLayout::isCompact(diameter);
}

double ListenTabModel::pinnedBarOpacity(double scroll)
{
    return ListenLayout::pinnedBarOpacity(scroll);
}

double ListenTabModel::centredOffset(double viewportHeight, double buttonMidY, double diameter, double below) const
{
    return ListenLayout::centredOffset(viewportHeight, buttonCentered(), buttonMidY, diameter, below);
}

double ListenTabModel::crownClearance(double diameter, double viewportHeight, double buttonMidY, double lineBlock) const
{
    // The backdrop's ticks matter only around a listening button with no suggestions; in any other
    // state the line under it needs no extra distance.
    return isListening() && buttonCentered()
        ? ListenLayout::crownClearance(diameter, viewportHeight, buttonMidY, lineBlock)
        : 0;
}

double ListenTabModel::rowsShift(double buttonBottom, double rowsTop, double gap, bool buttonInColumn)
{
    return ListenLayout::rowsShift(buttonBottom, rowsTop, gap, buttonInColumn);
}

bool ListenTabModel::returnsToTop(bool wasListening, bool isListening)
{
    return ListenLayout::returnsToTop(wasListening, isListening);
}

bool ListenTabModel::revealsLastAttempt(bool wasListening, bool isListening, bool wasSearching, bool isSearching)
{
    return ListenLayout::revealsLastAttempt(wasListening, isListening, wasSearching, isSearching);
}

double ListenTabModel::revealOffset(double contentY, double viewportHeight, double rowTop, double rowHeight,
                                    double topInset, double keepTop)
{
    return ListenLayout::revealOffset(contentY, viewportHeight, rowTop, rowHeight, topInset, keepTop);
}

QVariantMap ListenTabModel::topBand(double listenScroll, double contentScroll, double toolbarHeight) const
{
    // Whether the button is pinned decides which of the two scrolls counts: listenScroll when it
    // is, contentScroll when it is not.
    const ListenLayout::Band band = ListenLayout::topBand(pinned(), listenScroll, contentScroll, toolbarHeight);
    return { { QStringLiteral("solid"), band.solid }, { QStringLiteral("fade"), band.fade },
        { QStringLiteral("opacity"), band.opacity } };
}

double ListenTabModel::restingButtonMiddle(double topInset)
{
    return ListenLayout::restingButtonMiddle(topInset);
}

double ListenTabModel::storedScroll(double measured, double stored) const
{
    // -1 means the stored value stays. It cannot be mistaken for an offset, as those lie between 0
    // and 100.
    return ListenLayout::storedScroll(measured, suggestionCount(), stored).value_or(-1.0);
}

bool ListenTabModel::preview(const QVariantMap &state)
{
    // A real matcher owns the state, so a preview is refused and nothing is changed.
    if (m_matcher)
        return false;
    m_isListening = state.value(QStringLiteral("isListening")).toBool();
    m_isPaused = state.value(QStringLiteral("isPaused")).toBool();
    m_isDeepSearching = state.value(QStringLiteral("isDeepSearching")).toBool();
    m_statusLine = state.value(QStringLiteral("statusLine"), QStringLiteral("Idle")).toString();
    const QString source = state.value(QStringLiteral("activeSource")).toString();
    // No name means no source, and a name other than the two compared here counts as the
    // microphone.
    m_activeSource = source.isEmpty() ? std::nullopt
        : source == QLatin1String("systemAudio") ? std::optional(AudioSourceKind::systemAudio)
        : source == QLatin1String("file")        ? std::optional(AudioSourceKind::file)
                                                 : std::optional(AudioSourceKind::microphone);
    // Cleared first, so a preview without an attempt does not keep the one from the call before.
    m_current.reset();
    const QVariant attempt = state.value(QStringLiteral("attempt"));
    bool read = true;
    if (attempt.isValid() && !attempt.isNull()) {
        // The attempt may come as JSON text or as a map; both become a JSON object for the same
        // reader.
        const QJsonValue value = attempt.typeId() == QMetaType::QString
            ? QJsonValue(QJsonDocument::fromJson(attempt.toString().toUtf8()).object())
            : QJsonValue(QJsonObject::fromVariantMap(attempt.toMap()));
        m_current = attemptFromJson(value);
        read = m_current.has_value();
    }
    // The other fields are shown even when the attempt could not be read; the return value is what
    // tells the caller. A state with no attempt at all counts as read.
    showState();
    return read;
}
