#pragma once

// Pieces shared by the file pipeline and the deep search: awaited hops to the GUI thread, the
// texts of errors and of numbers in status lines and log lines.

#include "LiveAnalyzer.h"
#include "Matcher.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace MatcherSearch {

// Runs `work` on the GUI thread with the matcher and waits until it ran; false when the matcher
// is gone (then nothing ran). On the GUI thread itself it runs at once.
bool hop(const QPointer<Matcher> &matcher, const std::function<void(Matcher &)> &work);
// Posts `work` to the GUI thread without waiting; it runs only if the matcher still exists.
void post(const QPointer<Matcher> &matcher, std::function<void(Matcher &)> work);

// What the user reads of an error: its message.
QString localizedDescription(const std::exception &error);
// Whether `error` is the catalogue's own "damaged" (an index file that fails its checksum).
bool isDamagedCatalogue(const std::exception &error);
// What an attempt says when the catalogue turned out damaged (the application rebuilds it).
QString damagedCatalogueText();
// What the log keeps of an error: its domain, code, message and the library's own explanation.
QString fullDescription(const std::exception &error);

// An error kept for later (the last refused request), in both of its texts.
struct ErrorText {
    QString localized;
    QString full;
};

QString wholeSeconds(double seconds);
QString oneDecimal(double value);

// A new recording name that no file in the folder has yet. Names are made to the second, so two
// recordings begun within one second would otherwise share a file, and the later one would
// replace the earlier attempt's recording.
QString freeRecordingName(const QString &folder);
// Makes a new recording under `name` in `folder` with `create` (which must never replace a file
// and answers whether it made one); while the name tried turns out to be taken (another recording
// took it since it was chosen), tries the next free name. Gives the name used, or nothing.
std::optional<QString> createUnderFreeName(
    const QString &folder, QString name, const std::function<bool(const QString &path)> &create);
double secondsSince(std::chrono::steady_clock::time_point start);

// What a variant's signature is made from: the signature only looks at the first 12 s of the
// rendered audio, which come from the first 12 s x factor of the source; rendering a further
// second keeps the stretcher's look-ahead, and the rest of a long clip or recording is left out.
PcmBufferPtr renderInput(const PcmBufferPtr &audio, const DeepSearch::Variant &variant);

// The signature of each buffer, or the error that making it threw, in the buffers' order; made
// side by side on up to the machine's number of cores (signatures are independent and pure).
struct SignedWindow {
    std::optional<Signature> signature;
    std::exception_ptr error;
};
std::vector<SignedWindow> signAll(const std::function<Signature(const PcmBuffer &)> &sign,
    const std::vector<PcmBufferPtr> &buffers);

// The services a run uses: the ones given, else the standard ones over `sessions`.
LiveAnalyzer::Services completed(
    LiveAnalyzer::Services services, const CatalogueSessionFactory &sessions);

} // namespace MatcherSearch
