#pragma once

class AppNotifier;
class ExternalMatches;
class Matcher;

// The connections between the account parts and the engine that the main window makes once.
namespace AccountWiring {

// On every "external match" notice (and once now), hands the whole pending list of `matches` to
// the matcher, which adds a matched attempt per song (and so saves and uploads it). The delivered
// files go once the history file on disk holds their matches.
void deliverExternalMatches(ExternalMatches *matches, AppNotifier *notifier, Matcher *matcher);

} // namespace AccountWiring
