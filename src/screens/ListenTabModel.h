#pragma once

#include "Attempt.h"
#include "AttemptRowModel.h"
#include "CandidateListModel.h"
#include "CatalogueContents.h"
#include "LiveSoundView.h"
#include "Matcher.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the listen tab shows of the matcher at every moment of a listen, and the operations of its
// button and menus. Reads the matcher's published state; without a matcher, `preview()` sets the
// same state by hand (previews, tests and screenshots).
class ListenTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Matcher *matcher READ matcher WRITE setMatcher NOTIFY matcherChanged)
    // What the catalogue holds: a no-match against an empty one says why (may be null).
    Q_PROPERTY(CatalogueContents *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY stateChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(bool isDeepSearching READ isDeepSearching NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    // The status line when it reports a problem; else, after a no-match while the catalogue holds
    // no songs, why nothing matched; else empty.
    Q_PROPERTY(QString problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(bool hearsComputerAudio READ hearsComputerAudio NOTIFY stateChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY stateChanged)
    // The hint over the listening bar, or empty.
    Q_PROPERTY(QString toastText READ toastText NOTIFY stateChanged)
    Q_PROPERTY(int suggestionCount READ suggestionCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasSuggestions READ hasSuggestions NOTIFY stateChanged)
    Q_PROPERTY(bool buttonCentered READ buttonCentered NOTIFY stateChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY stateChanged)
    // The in-content button's diameter: 180, or 132 with suggestions.
    Q_PROPERTY(double buttonDiameter READ buttonDiameter NOTIFY stateChanged)
    Q_PROPERTY(bool showsLastAttempt READ showsLastAttempt NOTIFY stateChanged)
    // The content column animates when this changes: "" without a current attempt, "done" once it
    // ended or is a file, "live" while it listens.
    Q_PROPERTY(QString columnPhase READ columnPhase NOTIFY stateChanged)
    Q_PROPERTY(CandidateListModel *suggestions READ suggestions CONSTANT)
    Q_PROPERTY(AttemptRowModel *lastAttempt READ lastAttempt CONSTANT)
    Q_PROPERTY(LiveSoundView *sound READ sound CONSTANT)
    // 0 auto, 1 computer audio, 2 microphone.
    Q_PROPERTY(int preference READ preference WRITE setPreference NOTIFY preferenceChanged)
    Q_PROPERTY(QString sourceTitle READ sourceTitle NOTIFY preferenceChanged)
    Q_PROPERTY(QString sourceSymbol READ sourceSymbol NOTIFY preferenceChanged)

public:
    explicit ListenTabModel(QObject *parent = nullptr);

    Matcher *matcher() const { return m_matcher; }
    void setMatcher(Matcher *matcher);
    CatalogueContents *catalogue() const { return m_catalogue; }
    void setCatalogue(CatalogueContents *catalogue);

    bool isListening() const { return m_isListening; }
    bool isPaused() const { return m_isPaused; }
    bool isDeepSearching() const { return m_isDeepSearching; }
    QString statusLine() const { return m_statusLine; }
    QString problem() const;
    bool hearsComputerAudio() const;
    QString clockText() const;
    QString toastText() const;
    int suggestionCount() const;
    bool hasSuggestions() const;
    bool buttonCentered() const;
    bool pinned() const;
    bool showsLastAttempt() const;
    QString columnPhase() const;
    CandidateListModel *suggestions() { return &m_suggestions; }
    AttemptRowModel *lastAttempt() { return &m_lastAttempt; }
    LiveSoundView *sound() { return &m_sound; }
    int preference() const;
    void setPreference(int preference);
    QString sourceTitle() const;
    QString sourceSymbol() const;

    // The button: stops with no match while listening (the matcher puts its best candidate in its
    // place), else starts.
    Q_INVOKABLE void toggleListening();

    // Layout rules of the tab, for the view.
    Q_INVOKABLE QVariantMap areas(double viewportHeight, double cardsHeight) const;
    double buttonDiameter() const;
    Q_INVOKABLE static double pinnedDiameter(double scroll);
    Q_INVOKABLE static bool isCompact(double diameter);
    Q_INVOKABLE static double pinnedBarOpacity(double scroll);
    // (Views bind to buttonCentered and suggestionCount as well, which these read.)
    // The centred button's offset, kept clear of the toast for `below` points of rows under it.
    Q_INVOKABLE double centredOffset(double viewportHeight, double buttonMidY, double diameter, double below) const;
    Q_INVOKABLE static double rowsShift(double buttonBottom, double rowsTop, double gap, bool buttonInColumn);
    // How far under the centred listening button the backdrop's crown of ticks reaches: the
    // problem line (`lineBlock` points with its spacing) keeps below it where the viewport has
    // room (ListenLayout::crownClearance). 0 when the button is not centred (no crown, or the
    // crown about a button at the top with the suggestion cards under it).
    Q_INVOKABLE double crownClearance(double diameter, double viewportHeight, double buttonMidY, double lineBlock) const;
    Q_INVOKABLE static bool returnsToTop(bool wasListening, bool isListening);
    Q_INVOKABLE static bool revealsLastAttempt(bool wasListening, bool isListening, bool wasSearching, bool isSearching);
    Q_INVOKABLE static double revealOffset(double contentY, double viewportHeight, double rowTop, double rowHeight,
                                           double topInset, double keepTop);
    // The band behind the toolbar and the pinned button: { solid, fade, opacity }.
    Q_INVOKABLE QVariantMap topBand(double listenScroll, double contentScroll, double toolbarHeight) const;
    Q_INVOKABLE static double restingButtonMiddle(double topInset);
    // The scroll value to store, or −1 when the stored one stays.
    Q_INVOKABLE double storedScroll(double measured, double stored) const;

    // Sets the shown state without a matcher: isListening, isPaused, isDeepSearching, statusLine,
    // activeSource ("systemAudio", …) and attempt (an attempt in its JSON form, or absent).
    Q_INVOKABLE bool preview(const QVariantMap &state);
    // Source menu entries: the texts and symbols of the three preferences.
    Q_INVOKABLE static QString entryText(int preference);
    Q_INVOKABLE static QString entrySymbol(int preference);

signals:
    void matcherChanged();
    void catalogueChanged();
    void stateChanged();
    void preferenceChanged();
    // Asked of the owner of the window's players, which the view cannot call itself.
    void startRequested();
    void stopRequested();

private:
    void refresh();
    void showState();

    QPointer<Matcher> m_matcher;
    QPointer<CatalogueContents> m_catalogue;
    // The no-match the catalogue was last counted for: each one counts it once more.
    QUuid m_countedFor;
    bool m_isListening = false;
    bool m_isPaused = false;
    bool m_isDeepSearching = false;
    QString m_statusLine = QStringLiteral("Idle");
    std::optional<AudioSourceKind> m_activeSource;
    std::optional<Attempt> m_current;
    int m_previewPreference = 0;
    CandidateListModel m_suggestions;
    AttemptRowModel m_lastAttempt;
    LiveSoundView m_sound;
};
