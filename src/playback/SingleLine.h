#pragma once

#include <QString>

// Text from outside (a catalogue, the web site, a downloaded script) made fit to be one line of a
// prompt or of the log: every line break turned into a blank, so it cannot start lines of its own,
// and cut to at most `maxLength` UTF-16 code units without splitting a character.
QString singleLine(const QString &text, int maxLength);
