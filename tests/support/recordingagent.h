// A recording stand-in of the character service, for checking what host code
// asks of it. Every call is appended to calls() as one readable line.
#pragma once

#include "character/service/agent.h"

#include <QMap>
#include <QStringList>

class RecordingCharacter : public AgentCharacter {
    Q_OBJECT
public:
    // A null log is allowed: calls still change state, but nothing is recorded. RecordingAgent
    // passes its own calls list here, so character lines and agent lines are interleaved in one
    // shared log, in call order.
    RecordingCharacter(const QString &name, QStringList *log, QObject *parent = nullptr)
        : AgentCharacter(parent), name_(name), log_(log) {}

    // Play checks names against this list, and AnimationNames returns it as it stands. A test can
    // remove a name to make that animation missing.
    QStringList animations{QStringLiteral("Greet"), QStringLiteral("Announce"),
                           QStringLiteral("GetAttention"), QStringLiteral("GetAttentionReturn"),
                           QStringLiteral("Decline"), QStringLiteral("GestureRight"),
                           QStringLiteral("Write"), QStringLiteral("WriteReturn"),
                           QStringLiteral("Search"), QStringLiteral("Read"), QStringLiteral("Think"),
                           QStringLiteral("Surprised"), QStringLiteral("Lookright")};
    bool visible = false;
    int top = 0, left = 0, height = 128, width = 128;
    int originalHeight = 128, originalWidth = 128;
    int languageId = 0;
    QString tts, sr;

    QString name() const override { return name_; }
    void Show(bool fast) override { log(QStringLiteral("Show %1").arg(fast)); visible = true; }
    void Hide(bool fast) override { log(QStringLiteral("Hide %1").arg(fast)); visible = false; }
    bool Visible() const override { return visible; }
    void Speak(const QString &text, const QString &url) override
    {
        // A non-empty url takes precedence over the text: the line is "SpeakFile " plus the url,
        // and the text is not recorded.
        log(url.isEmpty() ? QStringLiteral("Speak ") + text : QStringLiteral("SpeakFile ") + url);
    }
    void Think(const QString &text) override { log(QStringLiteral("Think ") + text); }
    void Play(const QString &animation) override
    {
        // An unknown name throws AgentError before anything is logged, so a failed Play leaves no
        // line in the log.
        if (!animations.contains(animation))
            throw AgentError(QStringLiteral("no animation ") + animation);
        log(QStringLiteral("Play ") + animation);
    }
    void StopAll(const QString &types) override { log(QStringLiteral("StopAll ") + types); }
    QStringList AnimationNames() const override { return animations; }
    int Top() const override { return top; }
    void setTop(int y) override { top = y; log(QStringLiteral("Top %1").arg(y)); }
    int Left() const override { return left; }
    void setLeft(int x) override { left = x; log(QStringLiteral("Left %1").arg(x)); }
    // Both coordinates are set directly, not through setLeft and setTop, so one line is logged
    // instead of three. For example, MoveTo(10, 20, 300) logs "MoveTo 10 20 300".
    void MoveTo(int x, int y, int speed) override
    {
        left = x; top = y;
        log(QStringLiteral("MoveTo %1 %2 %3").arg(x).arg(y).arg(speed));
    }
    int Height() const override { return height; }
    void setHeight(int h) override { height = h; log(QStringLiteral("Height %1").arg(h)); }
    int Width() const override { return width; }
    void setWidth(int w) override { width = w; log(QStringLiteral("Width %1").arg(w)); }
    int OriginalHeight() const override { return originalHeight; }
    int OriginalWidth() const override { return originalWidth; }
    int LanguageID() const override { return languageId; }
    void setLanguageID(int id) override { languageId = id; log(QStringLiteral("LanguageID %1").arg(id)); }
    QString TTSModeID() const override { return tts; }
    void setTTSModeID(const QString &id) override { tts = id; log(QStringLiteral("TTSModeID ") + id); }
    QString SRModeID() const override { return sr; }
    void setSRModeID(const QString &id) override { sr = id; log(QStringLiteral("SRModeID ") + id); }
    void CommandsRemoveAll() override { log(QStringLiteral("CommandsRemoveAll")); }
    void CommandsAdd(const QString &name, const QString &caption, const QString &voice,
                     bool enabled, bool visible) override
    {
        log(QStringLiteral("CommandsAdd %1|%2|%3|%4|%5").arg(name, caption, voice).arg(enabled).arg(visible));
    }

private:
    void log(const QString &line) { if (log_) log_->append(line); }
    QString name_;
    QStringList *log_;
};

class RecordingAgent : public Agent {
    Q_OBJECT
public:
    using Agent::Agent;
    QStringList calls;
    // Names whose load fails, as a missing or damaged file would.
    QStringList failingLoads;

    // The Load line is appended before the failure check, so a load that fails still shows in
    // calls.
    void CharactersLoad(const QString &name, const QString &path) override
    {
        calls.append(QStringLiteral("Load %1 %2").arg(name, path));
        // A name listed in failingLoads throws after being logged, and no character is created or
        // stored for it.
        if (failingLoads.contains(name))
            throw AgentError(QStringLiteral("No se puede cargar el personaje ") + path);
        chars_.insert(name, new RecordingCharacter(name, &calls, this));
    }
    void CharactersUnload(const QString &name) override
    {
        // The line is logged even when the name is not loaded and the call then throws.
        calls.append(QStringLiteral("Unload ") + name);
        if (!chars_.contains(name))
            throw AgentError(QStringLiteral("No está cargado ") + name);
        // take removes the entry at once, so CharactersItem and character() stop finding it. The
        // object itself is deleted later, from the event loop.
        chars_.take(name)->deleteLater();
    }
    // Unlike character(), this throws AgentError for a name that is not loaded rather than
    // returning null.
    AgentCharacter *CharactersItem(const QString &name) override
    {
        if (!chars_.contains(name))
            throw AgentError(QStringLiteral("No está cargado ") + name);
        return chars_.value(name);
    }
    // A lookup for tests: it gives the concrete type, logs nothing, and returns null for a name
    // never loaded or already unloaded.
    RecordingCharacter *character(const QString &name) const { return chars_.value(name); }
    void ShowDefaultCharacterProperties(int x, int y) override
    {
        calls.append(QStringLiteral("ShowDefaultCharacterProperties %1 %2").arg(x).arg(y));
    }
    void ShowPropertySheet() override { calls.append(QStringLiteral("ShowPropertySheet")); }
    void ListenOnce() override { calls.append(QStringLiteral("ListenOnce")); }
    // This getter logs nothing. Tests set the modes field directly to choose what it returns.
    QList<TtsModeInfo> TtsModes() const override { return modes; }
    QList<TtsModeInfo> modes;

private:
    // The pointers are keyed by the name given to CharactersLoad. Each character is created with
    // this agent as its QObject parent.
    QMap<QString, RecordingCharacter *> chars_;
};
