/*
 * Turns a raw deep-search status text into the line to show, a fraction and a running flag. shown
 * tests the text against fixed forms in order, and the first that fits decides. Running texts go
 * on to progress, which tries three patterns and works out the fraction from the captured numbers.
 * A text that fits no form is shown as it stands.
 */
#include "DeepSearchDisplay.h"

#include "AttemptStore.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace DeepSearchDisplay {

namespace {

// The numbers captured by the first match of `pattern` anywhere in `text`; groups that did not
// take part or do not read as a number are left out. Digits are ASCII digits: the writers only
// write those.
std::optional<QList<double>> numbers(const QRegularExpression &pattern, const QString &text)
{
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QList<double> values;
    for (int group = 1; group <= pattern.captureCount(); ++group) {
        if (match.capturedStart(group) < 0)
            continue;
        bool ok = false;
        const double value = match.capturedView(group).toDouble(&ok);
        if (ok)
            values.append(value);
    }
    return values;
}

std::optional<double> progress(const QString &status)
{
    static const QRegularExpression variantStage(
        QStringLiteral("Deep search window (\\d+)/(\\d+) \\(\\d+ s\\), (\\d+)/(\\d+)"));
    static const QRegularExpression firstPass(QStringLiteral("^Window (\\d+)/(\\d+)"));
    static const QRegularExpression deepSearch(QStringLiteral("^Deep search (\\d+)/(\\d+):"));

    // This stage fills the second half of the bar: window 2/4 with variant 1/5 gives 0.5 + 0.5 ×
    // (1 + 0.2) / 4 = 0.65.
    if (const auto n = numbers(variantStage, status); n && n->size() == 4) {
        const double w = (*n)[0], windows = (*n)[1], v = (*n)[2], variants = (*n)[3];
        // A zero count must not be divided by; the text then falls through to the other patterns.
        if (windows > 0 && variants > 0)
            return 0.5 + 0.5 * std::min((w - 1 + v / variants) / windows, 1.0);
    }
    // This stage fills the first half, counting the windows before the one named: "Window 3/4"
    // gives 0.5 × 2/4 = 0.25.
    if (const auto n = numbers(firstPass, status); n && n->size() == 2) {
        const double i = (*n)[0], count = (*n)[1];
        if (count > 0)
            return 0.5 * std::min((i - 1) / count, 1.0);
    }
    // Here the fraction covers the whole bar: "Deep search 3/12:" gives 0.25.
    if (const auto n = numbers(deepSearch, status); n && n->size() == 2) {
        const double v = (*n)[0], variants = (*n)[1];
        if (variants > 0)
            return std::min(v / variants, 1.0);
    }
    return std::nullopt;
}

} // namespace

std::optional<Shown> shown(const QString &status)
{
    // Tested first, so a text that mentions a candidate shows no line even when it also begins
    // with one of the forms below.
    if (status.contains(u"candidate"))
        return std::nullopt;
    // Fits kSearchInterruptedStatus, which the repair of a load puts in place of a running status.
    if (status.startsWith(u"Search interrupted"))
        return Shown { QStringLiteral("The search was interrupted"), std::nullopt, false };
    // Must come before the running test: a failure text with a "/" in it would otherwise count as
    // in progress.
    if (status.startsWith(u"Deep search failed"))
        return Shown { QStringLiteral("Deep search could not finish"), std::nullopt, false };
    if (status.startsWith(u"Deep search: no match"))
        return Shown { QStringLiteral("Deep search found no match"), std::nullopt, false };
    if (status.startsWith(u"Deep search matched") || status.startsWith(u"Matched at "))
        return Shown { QStringLiteral("Found by deep search"), std::nullopt, false };
    // isInProgress wants a blank after "Deep search", so the two forms with a colon are named
    // here. The fraction stays absent for texts without numbers.
    if (AttemptStore::isInProgress(status) || status.startsWith(u"Deep search: loading")
        || status.startsWith(u"Deep search: clip"))
        return Shown { QStringLiteral("Deep search in progress…"), progress(status), true };
    return Shown { status, std::nullopt, status.endsWith(u"…") };
}

} // namespace DeepSearchDisplay
