/*
 * Feeds the listening visuals from one LiveSound, either a borrowed one or the view's own. Views
 * register through watch(), and the shared timer then emits frame() as their cue to redraw. On a
 * redraw the backdrop model steps the sound, takes its beat, ages its ripple field and flattens
 * the shapes into number lists. Because that beat flag lives in the shared sound, a beat goes to
 * the first backdrop that asks for it.
 */
#include "LiveSoundView.h"

#include "LevelMeterGeometry.h"
#include "ListeningBackdropGeometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

// Seconds from the Unix epoch to 2001-01-01, the clock of the matcher's sound analysis.
constexpr double kReferenceDateOffset = 978307200.0;
constexpr double kBackdropRadius = 700; // half of the 1400-point frame

} // namespace

LiveSoundView::LiveSoundView(QObject *parent)
    : QObject(parent)
    , m_own(std::make_unique<LiveSound>())
{
    m_clock.setInterval(kFrameInterval);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &LiveSoundView::frame);
}

void LiveSoundView::watch(bool watching)
{
    // A stop without a matching start leaves the count at 0 and returns below without a signal.
    const int watchers = std::max(0, m_watchers + (watching ? 1 : -1));
    if (watchers == m_watchers)
        return;
    m_watchers = watchers;
    // Starting a running QTimer would restart its interval and delay the tick for those already
    // watching, so only the first watcher starts it.
    if (m_watchers > 0 && !m_clock.isActive())
        m_clock.start();
    else if (m_watchers == 0)
        m_clock.stop();
    emit watchersChanged();
}

void LiveSoundView::setSound(LiveSound *sound)
{
    // Null is valid and makes sound() fall back to the view's own model.
    m_sound = sound;
}

double LiveSoundView::now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

void LiveSoundView::step(double seconds)
{
    sound().step(seconds < 0 ? now() : seconds);
}

QVariantList LiveSoundView::meterBars(double width, double height) const
{
    // Repeats the choice made in sound(), which is not const and cannot be called from here.
    const LiveSound &live = m_sound ? *m_sound : *m_own;
    const auto bars = LevelMeterGeometry::bars(live.bands(), live.pulse(), width, height);
    QVariantList flat;
    flat.reserve(int(bars.size()) * 4);
    for (const QRectF &bar : bars)
        flat << bar.x() << bar.y() << bar.width() << bar.height();
    return flat;
}

void LiveSoundView::analyze(const QVariantList &samples, double sampleRate, double seconds)
{
    std::vector<float> values;
    values.reserve(std::size_t(samples.size()));
    for (const QVariant &sample : samples)
        values.push_back(sample.toFloat());
    analyze(values, sampleRate, seconds);
}

void LiveSoundView::analyze(const std::vector<float> &samples, double sampleRate, double seconds)
{
    // The samples go to whichever sound is currently drawn, with the same clock as step() when no
    // time is given.
    sound().analyze(samples, sampleRate, seconds < 0 ? now() : seconds);
}

ListeningBackdropModel::ListeningBackdropModel(QObject *parent)
    : QObject(parent)
{ }

void ListeningBackdropModel::setSound(LiveSoundView *sound)
{
    if (m_sound == sound)
        return;
    m_sound = sound;
    emit soundChanged();
}

void ListeningBackdropModel::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    emit reduceMotionChanged();
}

QVariantMap ListeningBackdropModel::frame(double cx, double cy, double scale, double seconds)
{
    namespace Geometry = ListeningBackdropGeometry;
    const double now = seconds < 0 ? LiveSoundView::now() : seconds;
    // Stands in for this call only, so a backdrop without a sound still gets a full set of shapes.
    LiveSound fallback;
    LiveSound &live = m_sound ? m_sound->sound() : fallback;
    // Stepping comes first so that the beat, level, pulse and bands read below all belong to this
    // frame.
    live.step(now);
    const bool beat = live.beatPending();
    // The beat is taken on every frame, so none carries over to a later one.
    live.setBeatPending(false);
    const double level = live.level();
    const double pulse = live.pulse();
    // With reduced motion no ripples are added or removed here, but those already in the field
    // still fade by age in the loop below. Otherwise the stronger of level and 0.8 × pulse drives
    // them: level 0.3 with pulse 0.5 gives 0.4.
    if (!m_reduceMotion)
        m_engine.field.update(now, std::max(level, 0.8 * pulse), beat);

    QVariantList ripples;
    ripples.reserve(int(m_engine.field.ripples.size()) * 3);
    for (const RippleField::Ripple &ripple : m_engine.field.ripples) {
        const Geometry::RippleStroke stroke
            = Geometry::ripple(ripple, now, m_engine.field.lifetime, kBackdropRadius);
        // Radius and line width are lengths and follow the scale; alpha is an opacity and does
        // not.
        ripples << stroke.radius * scale << stroke.alpha << stroke.lineWidth * scale;
    }

    QVariantList ring;
    ring.reserve(Geometry::kRingPoints * 2);
    // The ring is built about the origin in frame units, then scaled and moved, so the scale never
    // affects the centre.
    for (const QPointF &point : Geometry::ring({}, live.bands(), level, pulse, now, m_reduceMotion))
        ring << cx + point.x() * scale << cy + point.y() * scale;

    QVariantList ticks;
    ticks.reserve(Geometry::kTicks * 4);
    const double rotation = Geometry::tickRotation(now, m_reduceMotion);
    for (int j = 0; j < Geometry::kTicks; ++j) {
        const double angle = (j / double(Geometry::kTicks)) * 2 * std::numbers::pi + rotation;
        // The scale is folded into c and s, so the radii 190 and `outer` stay in frame units.
        const double c = std::cos(angle) * scale;
        const double s = std::sin(angle) * scale;
        const double outer = Geometry::tickOuterRadius(j);
        ticks << cx + c * 190 << cy + s * 190 << cx + c * outer << cy + s * outer;
    }
    emit frameChanged();
    return { { QStringLiteral("ripples"), ripples }, { QStringLiteral("ring"), ring },
        { QStringLiteral("ticks"), ticks }, { QStringLiteral("pulse"), pulse } };
}
