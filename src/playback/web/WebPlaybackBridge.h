#pragma once

#include <QJsonValue>
#include <QObject>

// The one object the player page can reach through the web channel. Only these two slots are
// published to the page; the device listens to the signals and decides what to accept.
class WebPlaybackBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // A message the page posted to window.webkit.messageHandlers.player.
    void post(const QJsonValue &body) { emit posted(body); }
    // The outcome of a script the device runs: its value when `ok`, else the error's text.
    void settle(int callID, bool ok, const QJsonValue &value) { emit settled(callID, ok, value); }

signals:
    void posted(const QJsonValue &body);
    void settled(int callID, bool ok, const QJsonValue &value);
};
