/*
 * Runs each loaded character as a queue of requests (show, hide, speak, think, play, move) taken
 * one at a time. enqueue and startNext pick the next request, first bringing the figure back to
 * rest with backToRest_ when needed, then begin starts it. tick follows animations, mouth shapes,
 * words, thoughts and moves, and finish clears the request and posts startNext again.
 * repaintCharacter turns the pose, mouth and blink into pictures, patching them while in motion
 * and caching whole ones when still, and idle and blink timers run only while alive() holds.
 * CharacterService keeps the characters by lowercased name, the shared audio settings, the
 * screen-lock state, and a separate queue for speech with no character.
 */
#include "character/service/service.h"

#include "character/service/sheets.h"
#include "character/service/listen/key.h"
#include "character/service/listen/listener.h"
#include "character/service/windows.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The voice and the words of one request. Tags before the alternatives apply
// to whichever is said; an alternative may carry tags of its own after them.
VoiceChoice resolveSpeech(const QString &text, QString *shown)
{
    // Outer tags are read first, an alternative is chosen from what remains, and its own tags are
    // read after that. The inner rate and pitch win whenever they are positive. For example, an
    // outer whisper with an inner monotone gives monotone true and whisper false, because each
    // inner style shuts out the other outer one.
    const SpeechText outer = parseSpeechTags(text);
    const SpeechText inner = parseSpeechTags(chooseAlternative(outer.text));
    VoiceChoice v;
    v.rate = inner.rate > 0 ? inner.rate : outer.rate;
    const int hz = inner.pitch > 0 ? inner.pitch : outer.pitch;
    // The value is -1 when neither level names a pitch in Hz.
    v.pitch = hz > 0 ? SpeechEngine::pitchFromHz(hz) : -1;
    v.monotone = inner.monotone || (outer.monotone && !inner.whisper);
    v.whisper = inner.whisper || (outer.whisper && !inner.monotone);
    *shown = inner.text.simplified();
    return v;
}

int randomMs(int from, int to)
{
    // bounded leaves out the upper value, so randomMs(0, 3) gives 0, 1 or 2.
    return int(QRandomGenerator::global()->bounded(from, to));
}

int shiftBits(Qt::KeyboardModifiers m)
{
    // Shift counts 1, Control 2 and Alt 4, so Shift+Alt gives 5.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Which requests a StopAll type list names; empty names them all.
bool stopsKind(const QString &types, int kind)
{
    // A list of only spaces names every kind. The match is a lowercase substring test, so
    // "Speak,Move" stops kinds 3, 4 and 6, and "play" stops every other kind.
    if (types.trimmed().isEmpty())
        return true;
    const QString t = types.toLower();
    switch (kind) {
    case 3: case 4: return t.contains(u"speak");
    case 6: return t.contains(u"move");
    default: return t.contains(u"play");
    }
}

}  // namespace

// ================================================================ character

QString ServiceCharacter::Request::describe() const
{
    // This text is what requestStarted and requestFinished carry, and a Play request adds its
    // animation's name.
    switch (kind) {
    case Show: return QStringLiteral("Show");
    case Hide: return QStringLiteral("Hide");
    case Speak: return QStringLiteral("Speak");
    case Think: return QStringLiteral("Think");
    case Play: return QStringLiteral("Play ") + (animation ? animation->name : QString());
    case Move: return QStringLiteral("MoveTo");
    case None: break;
    }
    return QString();
}

ServiceCharacter::ServiceCharacter(CharacterService *service, const QString &name, PuppetPtr puppet)
    : AgentCharacter(service), service_(service), name_(name), puppet_(std::move(puppet))
{
    // The window is deleted by hand in the destructor. Its clicks, drags, menu requests, moves and
    // coverage changes feed the handlers below.
    window_ = new CharacterWindow(name);
    connect(window_, &CharacterWindow::clicked, this, &ServiceCharacter::raiseClick);
    connect(window_, &CharacterWindow::doubleClicked, this, &ServiceCharacter::raiseDblClick);
    connect(window_, &CharacterWindow::dragCompleted, this, &ServiceCharacter::raiseDragComplete);
    connect(window_, &CharacterWindow::menuRequested, this, &ServiceCharacter::commandMenu);
    connect(window_, &CharacterWindow::moved, this, &ServiceCharacter::windowMoved);
    connect(window_, &CharacterWindow::coveredChanged, this, &ServiceCharacter::updateLife);
    // Never listening to itself: what it says pauses the listening.
    connect(this, &ServiceCharacter::requestStarted, service, &CharacterService::updatePause);
    connect(this, &ServiceCharacter::requestFinished, service, &CharacterService::updatePause);
    balloon_ = new Balloon;
    goWith(balloon_, window_);
    // The player starts with the service's device, volume and output file, and the service's
    // setters later update it in place.
    player_ = new ClipPlayer(this);
    player_->setDeviceId(service->audioDevice());
    player_->setVolume(service->volume());
    player_->setOutputFile(service->outputFile());
    // finished ends a Speak request through speechDone, which ignores it when no Speak request is
    // current.
    connect(player_, &ClipPlayer::finished, this, &ServiceCharacter::speechDone);
    player_->prepare();
    pose_ = puppet_->restPose();

    // Back to rest from wherever the figure is: one short key frame.
    backToRest_.name = QStringLiteral("RestPose");
    backToRest_.internal = true;
    backToRest_.hold = true;
    KeyFrame k;
    k.ms = 220;
    for (int i = 0; i < puppet_->parts.size(); ++i) {
        PartChange all;
        all.value = puppet_->parts[i].rest;
        // 0xff covers every flag from Rot (1) to Op (32), so each value of the rest pose is
        // applied.
        all.set = 0xff;
        k.parts.insert(i, all);
        // Drawing 0 is the one shown at rest.
        k.states.insert(i, 0);
    }
    backToRest_.frames.append(k);

    // One timer paces the figure: it wakes for the next picture that looks
    // different, not on every frame of the clock.
    ticker_ = new QTimer(this);
    // The ticker is single-shot: tick chooses the next wait each time it runs.
    ticker_->setSingleShot(true);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, &ServiceCharacter::tick);
    // The idle life's timers fall on whole seconds, together with the
    // program's other slow timers.
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    idleTimer_->setTimerType(Qt::VeryCoarseTimer);
    // Whenever the figure is not free for idle life, the wait starts again instead of firing
    // anything.
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        if (!alive() || busy() || anim_) {
            scheduleIdle();
            return;
        }
        if (held_) {
            held_ = nullptr;
            // A held pose ends here, 4000 ms after scheduleIdle was called with held_ set. It ends
            // as an idle animation, so the next request simply drops it.
            startAnimation(&backToRest_, true);
            return;
        }
        QVector<const Animation *> idles;
        for (const Animation &a : puppet_->animations)
            if (a.name.startsWith(u"Idle"))
                idles.append(&a);
        // Any animation whose name starts with "Idle" may be picked, each with the same chance.
        if (!idles.isEmpty())
            startAnimation(idles.at(randomMs(0, int(idles.size()))), true);
        else
            scheduleIdle();
    });
    // A blink: the eyes shut, and open again a moment later.
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setSingleShot(true);
    // A blink runs in two phases: when blinking_ is set, shownPose swaps in the closed-eyes
    // drawing, and kBlinkMs later the second phase opens the eyes again. Part 0 is the root, so
    // eyesPart must be above 0, and a Hide request in progress blocks blinks.
    connect(blinkTimer_, &QTimer::timeout, this, [this] {
        if (blinking_) {
            blinking_ = false;
            repaintCharacter();
            scheduleBlink();
            return;
        }
        if (alive() && puppet_->eyesPart > 0 && current_.kind != Request::Hide) {
            blinking_ = true;
            repaintCharacter();
            // A coarse timer is used for the short shut; scheduleBlink switches back to the very
            // coarse one, which keeps only whole-second accuracy, for the long waits.
            blinkTimer_->setTimerType(Qt::CoarseTimer);
            blinkTimer_->start(kBlinkMs);
            return;
        }
        scheduleBlink();
    });
    balloonTimer_ = new QTimer(this);
    balloonTimer_->setSingleShot(true);
    // balloonTimer_ is started by speechDone to take the balloon away after speech.
    connect(balloonTimer_, &QTimer::timeout, balloon_, &QWidget::hide);

    // The character file's voice is used, or the engine's default mode when the file names none;
    // setTTSModeID replaces it later.
    ttsMode_ = puppet_->voice.isEmpty() ? SpeechEngine::defaultModeId() : puppet_->voice;
    // Bottom right of the screen until the host says where.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        // The window is placed 40 pixels in from the right and bottom of the primary screen's free
        // area, measured with the canvas size.
        window_->move(a.right() - puppet_->size.width() - 40, a.bottom() - puppet_->size.height() - 40);
    }
    // The first picture is drawn while the window is still hidden, so it has a frame before the
    // first Show.
    repaintCharacter();
}

ServiceCharacter::~ServiceCharacter()
{
    // The sound goes first, while this character is whole: Qt Multimedia's
    // sink runs the event loop as it closes, and nothing queued or timed for
    // this character may reach it then (its base class would be all that is left).
    ticker_->stop();
    idleTimer_->stop();
    blinkTimer_->stop();
    // Without this, the player stopping could still call speechDone on a character being torn
    // apart.
    player_->disconnect(this);
    player_->stop();
    // Events are cleared both before and after the player's deletion, because closing the sound
    // runs the event loop and may post more.
    QCoreApplication::removePostedEvents(this);
    delete player_;
    player_ = nullptr;
    QCoreApplication::removePostedEvents(this);
    // The balloon and the window go last, once no sound or event can reach this character.
    delete balloon_;
    delete window_;
}

QWidget *ServiceCharacter::window() const { return window_; }

QString ServiceCharacter::balloonText() const
{
    // A hidden balloon reports no text, even if it still holds some.
    return balloon_->isVisible() ? balloon_->text() : QString();
}

// ---------------------------------------------------------------- requests

void ServiceCharacter::Show(bool fast)
{
    // Each public request only builds a Request and queues it, and enqueue starts it at once when
    // nothing else is running.
    Request r;
    r.kind = Request::Show;
    r.fast = fast;
    enqueue(r);
}

void ServiceCharacter::Hide(bool fast)
{
    Request r;
    r.kind = Request::Hide;
    r.fast = fast;
    enqueue(r);
}

void ServiceCharacter::Speak(const QString &text, const QString &url)
{
    Request r;
    r.kind = Request::Speak;
    r.text = text;
    r.url = url;
    enqueue(r);
}

void ServiceCharacter::Think(const QString &text)
{
    Request r;
    r.kind = Request::Think;
    r.text = text;
    enqueue(r);
}

void ServiceCharacter::Play(const QString &animation)
{
    const Animation *a = puppet_->animation(animation);
    // An unknown name throws at call time, so it never reaches the queue.
    if (!a)
        throw AgentError(QStringLiteral("El personaje %1 no tiene la animación %2").arg(name_, animation));
    Request r;
    r.kind = Request::Play;
    r.animation = a;
    enqueue(r);
}

void ServiceCharacter::MoveTo(int x, int y, int speed)
{
    Request r;
    r.kind = Request::Move;
    r.to = QPoint(x, y);
    // speed is taken as the move's length in ms, clamped to 0..60000. For example, -5 becomes 0,
    // and begin then jumps the window straight to the target.
    r.ms = std::clamp(speed, 0, 60000);
    enqueue(r);
}

QStringList ServiceCharacter::AnimationNames() const
{
    return puppet_->animationNames();
}

void ServiceCharacter::enqueue(Request r)
{
    queue_.push_back(std::move(r));
    startNext();
}

void ServiceCharacter::startNext()
{
    // The queue waits while a request runs or starting_ is set. When nothing runs and nothing
    // waits, idle life is scheduled again.
    if (current_.kind != Request::None || starting_ || queue_.empty()) {
        if (current_.kind == Request::None && queue_.empty())
            scheduleIdle();
        return;
    }
    current_ = queue_.front();
    queue_.pop_front();
    // Stopping the idle timer keeps an idle animation from starting on top of the request.
    idleTimer_->stop();
    // Out of an idle move or a held pose first, unless this request is the
    // held animation's own way back.
    const bool ownReturn = held_ && current_.kind == Request::Play && current_.animation
                           && current_.animation->name.compare(held_->name + QStringLiteral("Return"),
                                                              Qt::CaseInsensitive) == 0;
    // A running idle animation is dropped in place, so pose_ may be off rest and the test below
    // may send the figure back to rest from there.
    if (anim_ && animIdle_)
        anim_ = nullptr;
    // Speech, thought and moves carry on from an idle pose; the rest start at rest.
    const bool fromAnyPose = current_.kind == Request::Speak || current_.kind == Request::Think
                             || current_.kind == Request::Move;
    // Only the part offsets are compared; a drawing switched away from drawing 0 does not on its
    // own count as off rest.
    const bool atRest = pose_.parts == puppet_->restPose().parts;
    // For example, mid-Idle with a Speak request, the request begins straight away, but a Play
    // request first runs backToRest_ (220 ms) with transitioning_ set, and tick then calls begin.
    // A held pose is always left this way, unless the request plays the held name plus "Return",
    // compared case-insensitively.
    if (visible_ && !ownReturn && (held_ || (!atRest && !fromAnyPose))) {
        held_ = nullptr;
        transitioning_ = true;
        startAnimation(&backToRest_);
        return;
    }
    // A hidden character drops its held pose without animating back.
    held_ = nullptr;
    begin();
}

void ServiceCharacter::begin()
{
    // requestStarted also reaches the service's updatePause, so the listening pauses while the
    // character acts.
    emit requestStarted(current_.describe());
    switch (current_.kind) {
    case Request::Show:
        // Show on a shown character finishes at once. Otherwise the pose is set to rest first, so
        // no leftover pose appears with the window.
        if (visible_) {
            finish();
            return;
        }
        pose_ = puppet_->restPose();
        showWindow();
        // With fast set, or with no "Showing" animation, the request ends as soon as the window is
        // up; otherwise tick finishes it when the animation ends.
        if (const Animation *a = current_.fast ? nullptr : puppet_->animation(QStringLiteral("Showing")))
            startAnimation(a);
        else
            finish();
        return;
    case Request::Hide:
        if (!visible_) {
            finish();
            return;
        }
        balloon_->hide();
        // With a "Hiding" animation, the window is hidden by tick when that animation ends, not
        // here.
        if (const Animation *a = current_.fast ? nullptr : puppet_->animation(QStringLiteral("Hiding")))
            startAnimation(a);
        else {
            hideWindow();
            finish();
        }
        return;
    case Request::Play:
        if (!visible_) {  // nothing to see: a hidden character only skips it
            finish();
            return;
        }
        startAnimation(current_.animation);
        return;
    case Request::Speak:
        beginSpeak();
        return;
    case Request::Think: {
        // The thought lasts 1200 ms plus 55 ms per character, kept within 1800..9000. For example,
        // 20 characters give 2300 ms, 5 characters give 1475 ms raised to 1800, and 200 characters
        // give 12200 ms cut to 9000. tick ends it.
        const QString text = current_.text.simplified();
        if (text.isEmpty()) {
            finish();
            return;
        }
        // shownForSpeech_ makes finish hide the window again when the thought ends.
        if (!visible_) {
            showWindow();
            shownForSpeech_ = true;
        }
        balloonTimer_->stop();
        balloon_->setText(text, true);
        placeBalloon();
        balloon_->show();
        thinkMs_ = std::clamp(int(1200 + 55 * text.size()), 1800, 9000);
        thinkClock_.start();
        ensureTicking();
        return;
    }
    case Request::Move:
        moveFrom_ = window_->pos();
        moveTo_ = current_.to;
        // With no duration, or already at the target, the window moves and the request ends
        // without ticking, so tick never divides by a zero ms.
        if (current_.ms <= 0 || moveFrom_ == moveTo_) {
            window_->move(moveTo_);
            placeBalloon();
            finish();
            return;
        }
        moveClock_.start();
        ensureTicking();
        return;
    case Request::None:
        break;
    }
}

void ServiceCharacter::beginSpeak()
{
    ClipPtr clip;
    QString shown;
    if (!current_.url.isEmpty()) {
        // A WAV read error is only logged, and the clip is still given to the player. The balloon
        // shows the request text as it stands, with no tag parsing.
        clip = readWavClip(current_.url);
        if (!clip->error.isEmpty())
            qWarning("%s", qPrintable(clip->error));
        shown = current_.text.simplified();
    } else {
        VoiceChoice v = resolveSpeech(current_.text, &shown);
        // Text that is empty once tags and whitespace are removed finishes the request without any
        // sound.
        if (shown.isEmpty()) {
            finish();
            return;
        }
        // The voice is looked up from ttsMode_ on each request, so setTTSModeID affects the next
        // phrase.
        v.identifier = service_->engine().voiceForMode(ttsMode_);
        clip = service_->engine().speak(shown, v);
    }
    // The sound first: the window's work below runs while it is being made.
    clip_ = clip;
    // -1 lets the first word found in tick always count as new.
    lastWord_ = -1;
    player_->play(clip);
    if (!visible_) {
        showWindow();
        shownForSpeech_ = true;
    }
    balloonTimer_->stop();
    if (!shown.isEmpty()) {
        balloon_->setText(shown, false);
        placeBalloon();
        balloon_->show();
    } else {
        // A sound with no text shows no balloon.
        balloon_->hide();
    }
    // Speaking runs as an idle animation: startNext may drop it, tick schedules idle life when it
    // ends, and speechDone returns to rest if it loops.
    if (const Animation *a = puppet_->animation(QStringLiteral("Speaking")))
        startAnimation(a, true);
    said_ = shown;
    emit speechStarted(shown);
    // Ticking now lets tick follow mouth shapes and words every kTickMs.
    ensureTicking();
}

void ServiceCharacter::speechDone()
{
    if (current_.kind != Request::Speak)
        return;
    clip_.reset();
    mouth_ = 0;
    emit mouthMoved(0);
    // The balloon stays 700 ms after the sound. It goes at once when the window was shown only for
    // this phrase, because finish hides the window too.
    balloonTimer_->start(shownForSpeech_ ? 0 : 700);
    // A looping Speaking never ends by itself, so it is replaced by a return to rest.
    if (anim_ && animIdle_ && anim_->loop)
        startAnimation(&backToRest_, true);
    repaintCharacter();
    finish();
}

void ServiceCharacter::finish()
{
    const QString what = current_.describe();
    // The window is hidden only if it was opened for this speech or thought.
    if (shownForSpeech_ && (current_.kind == Request::Speak || current_.kind == Request::Think)) {
        hideWindow();
        shownForSpeech_ = false;
    }
    const bool spoke = current_.kind == Request::Speak;
    // current_ is cleared before the signals, so a handler that queues a request starts it right
    // away. The posted startNext then finds the queue busy and returns.
    current_ = Request();
    emit requestFinished(what);
    if (spoke)
        emit SpeechFinished(std::exchange(said_, QString()));
    // The next request starts from the event loop, so a long queue never
    // nests calls.
    QTimer::singleShot(0, this, &ServiceCharacter::startNext);
}

void ServiceCharacter::StopAll(const QString &types)
{
    // Queued requests of the named kinds are dropped, and the current one is stopped only if its
    // own kind is named.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](const Request &r) { return stopsKind(types, r.kind); }),
                 queue_.end());
    if (current_.kind == Request::None || !stopsKind(types, current_.kind))
        return;
    // Everything the request had under way is reset: sound, mouth, balloon, animation, the pending
    // transition, the held pose, and the pose itself, which goes back to rest.
    const Request stopped = current_;
    player_->stop();
    clip_.reset();
    mouth_ = 0;
    balloonTimer_->stop();
    balloon_->hide();
    anim_ = nullptr;
    transitioning_ = false;
    held_ = nullptr;
    pose_ = puppet_->restPose();
    // A character already on its way out finishes leaving.
    if (stopped.kind == Request::Hide || shownForSpeech_)
        hideWindow();
    shownForSpeech_ = false;
    current_ = Request();
    repaintCharacter();
    // The stopped request reports as finished, just as finish would, and the queue goes on from
    // the event loop.
    emit requestFinished(stopped.describe());
    if (stopped.kind == Request::Speak)
        emit SpeechFinished(std::exchange(said_, QString()));
    QTimer::singleShot(0, this, &ServiceCharacter::startNext);
}

// ---------------------------------------------------------------- animation

void ServiceCharacter::startAnimation(const Animation *a, bool idle)
{
    // animFrom_ is where the figure is now, so poseAt blends the first key frame from any pose.
    // idle chooses what tick does at the end.
    anim_ = a;
    animIdle_ = idle;
    animFrom_ = pose_;
    animClock_.start();
    ensureTicking();
    // Running tick at once puts the first pose on screen without waiting one tick.
    tick();
}

void ServiceCharacter::tick()
{
    bool changed = false;
    bool active = false;
    // Speech, thought and moves are followed on every frame of the clock.
    bool steady = false;
    if (anim_) {
        const Animation *a = anim_;
        const int ms = int(animClock_.elapsed());
        Pose next = puppet_->poseAt(*a, animFrom_, ms);
        // A held key frame gives the same pose tick after tick.
        changed = !(next == pose_);
        pose_ = std::move(next);
        active = true;
        // A looping animation never ends here; any other ends once its full duration has passed.
        if (!a->loop && ms >= a->durationMs()) {
            anim_ = nullptr;
            if (animIdle_) {
                animIdle_ = false;
                scheduleIdle();
            } else if (transitioning_) {
                transitioning_ = false;
                pose_ = puppet_->restPose();
                begin();
            } else if (current_.kind == Request::Hide) {
                hideWindow();
                pose_ = puppet_->restPose();
                finish();
            } else if (current_.kind == Request::Show || current_.kind == Request::Play) {
                if (a->hold)
                    held_ = a;
                finish();
            }
        }
    }
    // While the figure first returns to rest the request has not begun: its
    // clip, clocks and positions are still the last request's.
    const bool begun = !transitioning_;
    if (begun && current_.kind == Request::Speak && clip_) {
        // The mouth shape follows the player's position in the clip and is reported only when it
        // changes.
        const int pos = player_->positionMs();
        const int m = int(clip_->mouthAt(pos));
        if (m != mouth_) {
            mouth_ = m;
            changed = true;
            emit mouthMoved(m);
        }
        SpeechClip::Word w{};
        const int word = clip_->wordAt(pos, &w);
        // Negative word indexes are ignored, so the last highlight stays in place between words.
        if (word != lastWord_ && word >= 0) {
            lastWord_ = word;
            balloon_->setHighlight(w.pos, w.len);
            emit wordSpoken(w.pos, w.len);
        }
        active = steady = true;
    }
    if (begun && current_.kind == Request::Think) {
        active = steady = true;
        if (thinkClock_.elapsed() >= thinkMs_) {
            balloon_->hide();
            finish();
        }
    }
    if (begun && current_.kind == Request::Move) {
        active = steady = true;
        // t is the fraction of the move's time and e is smoothstep, which starts and ends slowly.
        // For example, t 0.25 gives e 0.15625, and t 0.5 gives 0.5.
        const double t = std::min(1.0, double(moveClock_.elapsed()) / current_.ms);
        const double e = t * t * (3 - 2 * t);
        window_->move(moveFrom_ + (moveTo_ - moveFrom_) * e);
        placeBalloon();
        if (t >= 1)
            finish();
    }
    if (changed)
        repaintCharacter();
    // With nothing left to follow the ticker stops; ensureTicking wakes it again.
    if (!active && !anim_) {
        ticker_->stop();
        return;
    }
    // Speech, thought and moves need every tick; a bare animation sleeps until nextChangeMs.
    ticker_->start(steady ? kTickMs : nextChangeMs());
}

int ServiceCharacter::nextChangeMs() const
{
    // Only an animation moves the figure now: the ticks in which nothing
    // would look different are slept through, up to the animation's end,
    // whose pose is always drawn.
    if (!anim_)
        return kTickMs;
    // Steps ahead one kTickMs at a time, up to kLookAheadMs or the animation's end. It returns the
    // first step whose pose differs visibly from the shown picture. If no step does, it returns
    // the time to the end when that is closer, so the final pose is drawn, and otherwise the last
    // step looked at, at least 1 ms.
    const int now = int(animClock_.elapsed());
    const int end = anim_->loop ? std::numeric_limits<int>::max() : anim_->durationMs();
    // This is the same scale drawFrame paints with, so the difference is in device pixels.
    const double scale = drawingScale(std::max(1.0, window_->devicePixelRatioF()));
    int ms = kTickMs;
    for (; ms < kLookAheadMs && now + ms < end; ms += kTickMs) {
        Pose next = puppet_->poseAt(*anim_, animFrom_, now + ms);
        // Mouth and eyes are copied from the shown picture, so only the animation's own changes
        // count here.
        if (puppet_->mouthPart > 0)
            next.states[puppet_->mouthPart] = shown_.states.value(puppet_->mouthPart);
        if (puppet_->eyesPart > 0)
            next.states[puppet_->eyesPart] = shown_.states.value(puppet_->eyesPart);
        if (!shownValid_ || puppet_->difference(shown_, next, scale) >= kVisibleStep)
            return ms;
    }
    return std::clamp(end - now, 1, ms);
}

void ServiceCharacter::ensureTicking()
{
    // A ticker asleep until a later picture wakes now for what came up.
    if (!ticker_->isActive() || ticker_->remainingTime() > kTickMs)
        ticker_->start(kTickMs);
}

void ServiceCharacter::scheduleIdle()
{
    // A held pose waits 4000 ms; otherwise the wait is 7000 to 15999 ms. A timer already running
    // is left alone.
    if (alive() && !idleTimer_->isActive())
        idleTimer_->start(held_ ? 4000 : randomMs(7000, 16000));
}

void ServiceCharacter::scheduleBlink()
{
    if (!alive()) {
        blinkTimer_->stop();
        return;
    }
    // Blinks come 2200 to 5999 ms apart.
    blinkTimer_->setTimerType(Qt::VeryCoarseTimer);
    blinkTimer_->start(randomMs(2200, 6000));
}

Pose ServiceCharacter::shownPose() const
{
    Pose p = pose_;
    // The mouth drawing comes from mouth_, clamped to the five shapes (for example, 7 becomes 4).
    // It applies while a clip exists or the mouth is still open.
    if (puppet_->mouthPart > 0 && (clip_ || mouth_ != 0))
        p.states[puppet_->mouthPart] = puppet_->mouthState[std::clamp(mouth_, 0, 4)];
    if (blinking_ && puppet_->eyesPart > 0)
        p.states[puppet_->eyesPart] = puppet_->eyesClosedState;
    return p;
}

QImage ServiceCharacter::currentFrame() const
{
    return drawFrame(shownPose());
}

QImage ServiceCharacter::drawFrame(const Pose &pose) const
{
    // The canvas times the current scale, rounded, at least 1 pixel: a 200-wide canvas at scaleX
    // 0.5 gives 100.
    const QSize px(std::max(1, int(std::lround(puppet_->size.width() * scaleX_))),
                   std::max(1, int(std::lround(puppet_->size.height() * scaleY_))));
    // Drawn at the screen's own pixel density, so a scaled desktop stays sharp.
    const double dpr = std::max(1.0, window_->devicePixelRatioF());
    QImage img(QSize(int(std::ceil(px.width() * dpr)), int(std::ceil(px.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        // Drawings are rendered at one uniform scale, the larger of the two, and the painter
        // squashes the other axis. For example, scaleX 1, scaleY 2 and dpr 1 give drawingScale 2
        // and a transform of (0.5, 1).
        p.setTransform(drawing(dpr));
        puppet_->paint(p, pose, drawingScale(dpr));
    }
    img.setDevicePixelRatio(dpr);
    return img;
}

double ServiceCharacter::drawingScale(double dpr) const
{
    return std::max(scaleX_, scaleY_) * dpr;
}

QTransform ServiceCharacter::drawing(double dpr) const
{
    const double s = drawingScale(dpr);
    return QTransform::fromScale(scaleX_ * dpr / s, scaleY_ * dpr / s);
}

void ServiceCharacter::repaintCharacter()
{
    // A hidden window that already holds a frame of the right size skips drawing; otherwise even a
    // hidden window gets a picture, ready for showing.
    if (!visible_ && window_->size() == QSize(Width(), Height()) && !window_->frame().isNull())
        return;
    const Pose pose = shownPose();
    const double dpr = std::max(1.0, window_->devicePixelRatioF());
    const QSize px(std::max(1, int(std::lround(puppet_->size.width() * scaleX_))),
                   std::max(1, int(std::lround(puppet_->size.height() * scaleY_))));
    // The current picture can be patched only if it exists and has the same size and pixel ratio
    // as a new one would.
    const bool sameCanvas = shownValid_ && window_->size() == px && !window_->frame().isNull()
                            && qFuzzyCompare(window_->frame().devicePixelRatio(), dpr);
    // The picture is left alone when nothing has changed.
    if (sameCanvas && pose == shown_)
        return;  // nothing the user could see has changed
    // The first picture of a new canvas is drawn whole.
    if (anim_) {
        // In motion: a new picture once some part has moved far enough to
        // change what is on the screen (slow idle moves are mostly much less
        // than a pixel a tick), drawn again only where it changed. Every
        // picture is new: nothing worth keeping.
        if (!sameCanvas) {
            shown_ = pose;
            shownValid_ = true;
            shownWhole_ = true;
            window_->setFrame(drawFrame(pose));
            return;
        }
        // shown_ is left as it was, so slow drift builds up against the last drawn picture until
        // it crosses kVisibleStep.
        if (puppet_->difference(shown_, pose, drawingScale(dpr)) < kVisibleStep)
            return;
        QImage img = window_->frame();
        const QRect changed = puppet_->repaint(img, shown_, pose, drawing(dpr), drawingScale(dpr));
        shown_ = pose;
        // A patched picture is not taken as whole, so the still branch gives no changed area and
        // sends an empty one.
        shownWhole_ = false;
        window_->setFrame(img, changed);
        return;
    }
    // Standing still: the exact picture, drawn whole once and kept. Only
    // where it differs from a picture drawn whole is shown again.
    const QRect changed = sameCanvas && shownWhole_
                              ? puppet_->changedArea(shown_, pose, drawing(dpr), drawingScale(dpr),
                                                     window_->frame().size())
                              : QRect();
    // changed, computed just above, is only where the pose differs from the last whole picture; it
    // is empty when that picture was patched or the canvas changed.
    shown_ = pose;
    shownValid_ = true;
    shownWhole_ = true;
    // still_ is a most-recently-used list of whole pictures, keyed by pose, scales and pixel
    // ratio. A hit moves to the front, and a miss is drawn, put in front and the list trimmed to
    // kStillPictures, so a blink's two poses are each drawn once.
    for (int i = 0; i < still_.size(); ++i) {
        const Drawn &d = still_.at(i);
        if (d.pose == pose && d.sx == scaleX_ && d.sy == scaleY_ && d.dpr == dpr) {
            still_.move(i, 0);
            window_->setFrame(still_.first().image, changed);
            return;
        }
    }
    still_.prepend({pose, scaleX_, scaleY_, dpr, drawFrame(pose)});
    if (still_.size() > kStillPictures)
        still_.removeLast();
    window_->setFrame(still_.first().image, changed);
}

void ServiceCharacter::showWindow()
{
    // visible_ is set before repainting so the hidden-window skip cannot apply.
    visible_ = true;
    repaintCharacter();
    window_->show();
    if (windowSystem())
        window_->raise();
    // Showing may make the character alive, which starts idle moves and blinks.
    updateLife();
}

void ServiceCharacter::hideWindow()
{
    visible_ = false;
    balloon_->hide();
    window_->hide();
    updateLife();
}

bool ServiceCharacter::alive() const
{
    // Idle life needs all four: shown, turned on, not covered and the screen not locked.
    return visible_ && idleLife_ && !window_->covered() && !service_->screenLocked();
}

bool ServiceCharacter::idleLifeRunning() const
{
    return idleTimer_->isActive() || blinkTimer_->isActive() || (anim_ && animIdle_);
}

void ServiceCharacter::setIdleLife(bool on)
{
    idleLife_ = on;
    updateLife();
}

void ServiceCharacter::updateLife()
{
    // While alive, both timers are made sure to run; scheduleIdle leaves a running idle timer as
    // it is.
    if (alive()) {
        scheduleIdle();
        if (!blinkTimer_->isActive())
            scheduleBlink();
        return;
    }
    idleTimer_->stop();
    blinkTimer_->stop();
    // An idle move or a blink under way ends at rest: drawn as it is, or
    // when the character is seen again.
    bool changed = std::exchange(blinking_, false);
    if (anim_ && animIdle_) {
        anim_ = nullptr;
        animIdle_ = false;
        pose_ = puppet_->restPose();
        changed = true;
    }
    // A hidden window is not drawn now; showWindow's repaint brings the rest pose.
    if (changed && visible_)
        repaintCharacter();
}

void ServiceCharacter::placeBalloon()
{
    const QRect at = companionGeometry(window_);
    // The balloon anchor is in canvas pixels, scaled on each axis to the window's current size.
    const QPoint anchor = at.topLeft()
        + QPoint(int(puppet_->balloonAnchor.x() * scaleX_), int(puppet_->balloonAnchor.y() * scaleY_));
    balloon_->placeNear(anchor, at, ownPlacement());
}

// ---------------------------------------------------------------- geometry

int ServiceCharacter::Top() const { return window_->y(); }
int ServiceCharacter::Left() const { return window_->x(); }

void ServiceCharacter::setTop(int y)
{
    window_->move(window_->x(), y);
    // Any move of the window takes the balloon along.
    placeBalloon();
}

void ServiceCharacter::setLeft(int x)
{
    window_->move(x, window_->y());
    placeBalloon();
}

int ServiceCharacter::Height() const { return int(std::lround(puppet_->size.height() * scaleY_)); }
int ServiceCharacter::Width() const { return int(std::lround(puppet_->size.width() * scaleX_)); }
int ServiceCharacter::OriginalHeight() const { return puppet_->size.height(); }
int ServiceCharacter::OriginalWidth() const { return puppet_->size.width(); }

void ServiceCharacter::setHeight(int h)
{
    // The scale is the requested height over the canvas height, kept within 0.1..8. For example,
    // 600 on a 300-high canvas gives 2.0, and 0 gives 0.1. Cached pictures were made at the old
    // scale, so they are dropped and a whole frame is drawn.
    scaleY_ = std::clamp(double(h) / puppet_->size.height(), 0.1, 8.0);
    still_.clear();
    shownValid_ = false;
    window_->setFrame(currentFrame());
}

void ServiceCharacter::setWidth(int w)
{
    // Same as setHeight, on the width.
    scaleX_ = std::clamp(double(w) / puppet_->size.width(), 0.1, 8.0);
    still_.clear();
    shownValid_ = false;
    window_->setFrame(currentFrame());
}

void ServiceCharacter::setTTSModeID(const QString &id)
{
    // Takes effect from the next phrase spoken.
    ttsMode_ = id.trimmed();
}

// ---------------------------------------------------------------- commands and events

void ServiceCharacter::CommandsRemoveAll()
{
    // Each change to the commands asks the service to update what it listens for.
    commands_.clear();
    service_->updateListening();
}

void ServiceCharacter::CommandsAdd(const QString &name, const QString &caption, const QString &voice,
                                   bool enabled, bool visible)
{
    // Adding a name already present replaces that command in place, keeping its place in the menu.
    for (Command &c : commands_)
        if (c.name == name) {
            c = {name, caption, voice, enabled, visible};
            service_->updateListening();
            return;
        }
    commands_.append({name, caption, voice, enabled, visible});
    service_->updateListening();
}

void ServiceCharacter::raiseClick(int button, Qt::KeyboardModifiers mods, QPoint global)
{
    // shiftBits packs the modifiers as 1, 2 and 4 before they are sent.
    emit service_->Click(name_, button, shiftBits(mods), global.x(), global.y());
}

void ServiceCharacter::raiseDblClick(int button, Qt::KeyboardModifiers mods, QPoint global)
{
    emit service_->DblClick(name_, button, shiftBits(mods), global.x(), global.y());
}

void ServiceCharacter::raiseDragComplete(int button, Qt::KeyboardModifiers mods, QPoint global)
{
    // The balloon is placed again where the drag left the window.
    placeBalloon();
    emit service_->DragComplete(name_, button, shiftBits(mods), global.x(), global.y());
}

void ServiceCharacter::windowMoved()
{
    // The balloon is placed again only when it is shown.
    if (balloon_->isVisible())
        placeBalloon();
}

void ServiceCharacter::commandMenu(QPoint global)
{
    // Commands that are visible and have a caption are listed, the disabled ones greyed out, each
    // action carrying the command's name. An empty menu is not shown.
    QMenu menu;
    for (const Command &c : std::as_const(commands_)) {
        if (!c.visible || c.caption.isEmpty())
            continue;
        QAction *a = menu.addAction(c.caption);
        a->setEnabled(c.enabled);
        a->setData(c.name);
    }
    if (menu.isEmpty())
        return;
    if (QAction *picked = menu.exec(global))
        pickCommand(picked->data().toString());
}

void ServiceCharacter::pickCommand(const QString &name)
{
    AgentUserInput input;
    input.Name = name;
    // A pick from the menu is reported as certain, with confidence 100.
    input.Confidence = 100;
    emit service_->Command(input);
}

// ================================================================ control

CharacterService::CharacterService(QObject *parent) : Agent(parent)
{
    // Audio and listening settings are read from the user's settings file before anything uses
    // them.
    charactersDir_ = defaultCharactersDir();
    loadSettings();
    watchScreenSaver();
}

void CharacterService::watchScreenSaver()
{
    // Whoever keeps the screen saver says so on the session bus: the
    // freedesktop interface (KDE, Xfce and others) and GNOME's own.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The empty service and path accept the signal from any sender on either interface.
    for (const char *iface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        bus.connect(QString(), QString(), QLatin1String(iface), QStringLiteral("ActiveChanged"), this,
                    SLOT(setScreenLocked(bool)));
}

void CharacterService::setScreenLocked(bool locked)
{
    // Only a real change makes each character recheck its idle life.
    if (screenLocked_ == locked)
        return;
    screenLocked_ = locked;
    for (ServiceCharacter *c : std::as_const(characters_))
        c->updateLife();
}

CharacterService::~CharacterService()
{
    // Listening first: the characters going away must not reach it.
    delete key_;
    key_ = nullptr;
    // Closing the microphone runs events (a character may finish a phrase
    // then): the service lets go of the listener before it goes.
    delete std::exchange(listener_, nullptr);
    // The service deletes its characters directly here, rather than with deleteLater.
    for (ServiceCharacter *c : std::as_const(characters_))
        delete c;
    characters_.clear();
    // Speech without a character: its sound too goes while the service is whole.
    if (player_) {
        // The same order as a character's destructor: the sound goes first, with posted events
        // cleared both before and after.
        player_->disconnect(this);
        player_->stop();
        QCoreApplication::removePostedEvents(this);
        delete player_;
        player_ = nullptr;
        QCoreApplication::removePostedEvents(this);
    }
    delete gallery_;
    delete sheet_;
    delete mark_;
}

QString CharacterService::defaultCharactersDir()
{
    const QString bin = QCoreApplication::applicationDirPath();
    // In the build tree the characters sit beside the binary.
    const QString beside = bin + QStringLiteral("/characters");
    // An installed program finds them in ../share/brunavelo/characters, relative to the binary.
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(bin + QStringLiteral("/../share/brunavelo/characters"));
}

SpeechEngine &CharacterService::engine()
{
    // CharactersLoad calls this once early so the engine starts while the character is built.
    return SpeechEngine::instance();
}

void CharacterService::CharactersLoad(const QString &name, const QString &path)
{
    if (name.trimmed().isEmpty())
        throw AgentError(QStringLiteral("Falta el nombre del personaje"));
    // Without a path, the file is the name plus ".acs". A relative path not found from the working
    // directory is looked up in charactersDir_, so "Rana" gives charactersDir_/Rana.acs.
    QString file = path.isEmpty() ? name + QStringLiteral(".acs") : path;
    if (QFileInfo(file).isRelative() && !QFileInfo::exists(file))
        file = QDir(charactersDir_).filePath(file);
    // load throws before anything is unloaded, so a failed load leaves any character already under
    // that name in place.
    PuppetPtr puppet = Puppet::load(file);
    // Start the voice now, while the character is being drawn.
    engine();
    // A character of the same name, ignoring case, is replaced.
    CharactersUnload(name);
    characters_.insert(name.toLower(), new ServiceCharacter(this, name, puppet));
    updateListening();
}

void CharacterService::CharactersUnload(const QString &name)
{
    // Unloading what is not loaded does nothing: after a failed load the
    // host unloads the name that failed.
    ServiceCharacter *c = characters_.take(name.toLower());
    if (!c)
        return;
    // Its requests are stopped and its window hidden at once, while the object itself is deleted
    // later.
    c->StopAll();
    c->window()->hide();
    updateListening();
    // It may be unloaded from inside one of its own events.
    c->deleteLater();
}

AgentCharacter *CharacterService::CharactersItem(const QString &name)
{
    // A name that is not loaded throws instead of returning null.
    ServiceCharacter *c = characters_.value(name.toLower());
    if (!c)
        throw AgentError(QStringLiteral("El personaje %1 no está cargado").arg(name));
    return c;
}

void CharacterService::ShowDefaultCharacterProperties(int x, int y)
{
    // A second call moves and raises the gallery already open.
    if (gallery_) {
        gallery_->move(x, y);
        gallery_->raise();
        gallery_->activateWindow();
        return;
    }
    gallery_ = makeGallery(this, QPoint(x, y));
    gallery_->show();
}

void CharacterService::ShowPropertySheet()
{
    // The sheet is made once and reused.
    if (!sheet_)
        sheet_ = makeAudioSheet(this);
    sheet_->show();
    sheet_->raise();
    sheet_->activateWindow();
}

QList<TtsModeInfo> CharacterService::TtsModes() const
{
    return SpeechEngine::instance().modes();
}

void CharacterService::setAudioOutputFile(const QString &wavPath)
{
    // The previous file is always closed. An empty path just stops the writing, and a failed open
    // throws with none open.
    outputFile_.close();
    if (!wavPath.isEmpty() && !outputFile_.open(wavPath, SpeechClip::kRate))
        throw AgentError(QStringLiteral("No se puede escribir el sonido en %1").arg(wavPath));
    // The new file, or null when none is open, goes to every character's player and to the
    // service's own.
    for (ServiceCharacter *c : std::as_const(characters_))
        c->player_->setOutputFile(outputFile());
    if (player_)
        player_->setOutputFile(outputFile());
}

WavWriter *CharacterService::outputFile()
{
    return outputFile_.isOpen() ? &outputFile_ : nullptr;
}

void CharacterService::loadSettings()
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("brunavelo"),
                QStringLiteral("personajes"));
    // The volume defaults to 100 and is kept within 0..100. "tecla" selects key mode, and any
    // other value listens always. An unknown key falls back to the default one.
    audioDevice_ = s.value(QStringLiteral("audio/dispositivo")).toByteArray();
    volume_ = std::clamp(s.value(QStringLiteral("audio/volumen"), 100).toInt(), 0, 100);
    keyMode_ = s.value(QStringLiteral("audio/escucha")).toString() == u"tecla";
    keyName_ = s.value(QStringLiteral("audio/tecla")).toString();
    if (!listen::ListeningKey::known(keyName_))
        keyName_ = listen::ListeningKey::defaultKey();
}

void CharacterService::saveSettings()
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("brunavelo"),
                QStringLiteral("personajes"));
    s.setValue(QStringLiteral("audio/dispositivo"), audioDevice_);
    s.setValue(QStringLiteral("audio/volumen"), volume_);
    // Key mode is saved as "tecla", and always-listening as "siempre".
    s.setValue(QStringLiteral("audio/escucha"), keyMode_ ? QStringLiteral("tecla") : QStringLiteral("siempre"));
    s.setValue(QStringLiteral("audio/tecla"), keyName_);
}

void CharacterService::setAudioDevice(const QByteArray &id)
{
    // Each setting is applied to every player, the service's own included, and then saved.
    audioDevice_ = id;
    for (ServiceCharacter *c : std::as_const(characters_))
        c->player_->setDeviceId(id);
    if (player_)
        player_->setDeviceId(id);
    saveSettings();
}

void CharacterService::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
    for (ServiceCharacter *c : std::as_const(characters_))
        c->player_->setVolume(volume_);
    if (player_)
        player_->setVolume(volume_);
    saveSettings();
}

void CharacterService::testVoice(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    // A loaded character says it; without one the voice alone does.
    if (!characters_.isEmpty()) {
        characters_.first()->Speak(text);
        return;
    }
    SpeakWithoutCharacter(text);
}

void CharacterService::SpeakWithoutCharacter(const QString &text, const QString &url)
{
    // The service's player is made on first use; its finished signal plays the next queued phrase
    // and updates the pause.
    if (!player_) {
        player_ = new ClipPlayer(this);
        player_->setDeviceId(audioDevice_);
        player_->setVolume(volume_);
        player_->setOutputFile(outputFile());
        connect(player_, &ClipPlayer::finished, this, &CharacterService::playNextAlone);
        connect(player_, &ClipPlayer::finished, this, &CharacterService::updatePause);
    }
    alone_.push_back({text, url});
    // A phrase starts at once only when nothing is playing; otherwise finished picks it up.
    if (!player_->playing())
        playNextAlone();
    updatePause();
}

void CharacterService::playNextAlone()
{
    // One request after another, in the order asked, as a character would.
    while (!alone_.empty()) {
        // Unreadable WAVs and texts empty after tags are skipped, and the loop goes on until one
        // clip is handed to the player. Text is said in the default mode's voice, not any
        // character's.
        const auto [text, url] = alone_.front();
        alone_.pop_front();
        ClipPtr clip;
        if (!url.isEmpty()) {
            clip = readWavClip(url);
            if (!clip->error.isEmpty()) {
                qWarning("%s", qPrintable(clip->error));
                continue;
            }
        } else {
            QString shown;
            VoiceChoice v = resolveSpeech(text, &shown);
            if (shown.isEmpty())
                continue;
            v.identifier = engine().voiceForMode(SpeechEngine::defaultModeId());
            clip = engine().speak(shown, v);
        }
        player_->play(clip);
        return;
    }
}

std::unique_ptr<Agent> createCharacterService()
{
    // The service is handed over as the Agent the program uses.
    return std::make_unique<CharacterService>();
}
